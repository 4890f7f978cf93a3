// Bringing one transcript item into view for another view (the console's
// background tasks know the tool call that started a task, not the
// conversation that holds it): the item is looked up by its tool call id,
// else by a hint its shell or CI-watch call contains, in the foreground
// conversation and then the background ones; older history is unfolded
// when the item sits far back, and the transcript is asked to scroll to
// and highlight it.
//
// Interface thread; pure state changes. A request that matches nothing
// only turns the agent panel on and asks for a repaint.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "hub/hub_state.hpp"
#include "run/live_session.hpp"

namespace mossvane {

struct App;

inline constexpr std::size_t kFocusHintChars = 80;
// With this many drawn groups or more, a target earlier than the newest 60
// unfolds the older history.
inline constexpr std::size_t kFocusUnfoldMinGroups = 77;
inline constexpr std::size_t kFocusRecentGroups = 60;

// The index of the item the request names in `session`, if any.
std::optional<std::size_t> find_focus_target(const LiveSession& session, const FocusItemRequest& request);

// Marks `target` for scrolling and highlighting, unfolding the history
// first when it lies before the newest groups of a long transcript.
void focus_transcript_item(LiveSession& session, std::size_t target);

// A background task's "Open in chat" becomes the pump's focus request (the
// task's tool call id, its command as the hint); none when there is none.
void forward_open_in_chat(App& app);

// The pump's step: takes `focus_item_request` and applies it.
void apply_focus_request(App& app);

}  // namespace mossvane
