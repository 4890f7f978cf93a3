// The window's side of guided tours: opening views by name (what tour
// steps, agent requests and extensions ask for), starting a catalogue tour
// with the Learning Center closed, the controls the window itself
// registers as tour targets, the account manager's step that moves on when
// the manager closes, and the end of each frame's tour work (queued views
// opened, a finished catalogue tour recorded in the settings).
//
// Interface thread. Settings go through the settings store (written off
// this thread); nothing here fails.
#pragma once

#include <string>
#include <string_view>

#include "main/app.hpp"
#include "tour/tour.hpp"

namespace mossvane {

// Shows the sidebar, then switches to the named view; every name (an
// unknown one too) saves the current tab as the setting "tab".
void open_view_by_name(App& app, std::string_view name);
// Opens every queued view in order and empties the queue.
void open_queued_views(App& app);

// Starts a catalogue tour: the Learning Center closes and the first step's
// view opens. An unknown id or a tour without steps changes nothing.
void start_guided_tour(App& app, const std::string& id);

// Points the pump's tour seam at `start_guided_tour`.
void install_tour_hooks(App& app);

// A converted rectangle (x0, y0, x1, y1) of a panel field.
inline Rect rect_from(const std::array<float, 4>& r) { return Rect{r[0], r[1], r[2], r[3]}; }

// The targets the window registers just before the overlay: the agent
// column, the composer, the profile menu's Account Manager entry, the
// account manager window, the Learning Center and the profile button.
void register_window_tour_targets(App& app, const Rect& agent_column);

// The frame's tab strip starts every frame's registrations afresh: only
// controls drawn in this frame stay spotlit.
void forget_tour_targets(App& app);

// Right after the account manager was drawn: when it closed this frame on a
// step that points at it and is not left only by the card's button, the
// tour moves on. True when it did.
bool advance_tour_after_account_manager(App& app);

// The end of the tour's frame work: the queued views open, then a finished
// catalogue tour's id is added once to `completed_tour_ids`. True when a
// record was taken (the frame repaints).
bool finish_tour_frame(App& app);

}  // namespace mossvane
