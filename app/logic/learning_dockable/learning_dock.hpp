// The Learning Center's dockable state and rules: open and kept open,
// docked on the agent seam or floating behind its "LRN" button, where its
// handle and button were placed this frame (the guided tours point at
// them), the changes its header and drops ask for (applied at the start of
// the next draw) and the layout and tour it leaves for the host to write
// and start. Also the tour list's filter and headings, and its sizes.
//
// Interface thread only. Plain values; nothing fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

inline constexpr float kLearningDefaultFraction = 0.4f;
inline constexpr float kLearningFabWidth = 56.0f;
inline constexpr float kLearningFabHeight = 30.0f;

struct LearningDock {
  // The search field's text (this run only).
  std::string search;
  // A tour whose "Start tour" or "Replay" was clicked, for the host to start.
  std::optional<std::string> pending_tour;
  // An attached value (and its fraction) to write to the settings.
  std::optional<bool> pending_layout;
  float pending_attach_fraction = 0;
  // The button's top-left corner; none until placed.
  std::optional<Point> fab_pos;
  std::optional<Rect> handle_rect;
  std::optional<Rect> fab_rect;
  float attach_fraction = kLearningDefaultFraction;
  // Docked into the agent seam (the console dock draws it) rather than
  // floating over the window.
  bool attached = true;
  bool open = false;
  bool locked_open = false;
  // A change of presentation asked for by the header's Dock button or a
  // drop on the seam, applied at the start of the next draw.
  std::optional<bool> requested_attached;
  // A button position to write to the settings.
  std::optional<Point> pending_fab_pos;
  // The handle or floating button stays on screen while the panel is
  // closed; raised whenever the panel is opened.
  bool shown = true;
};

// From the settings: the fraction clamped (0.4 when not finite), the button
// position only when both coordinates are finite.
LearningDock build_learning_dock(const Settings& settings);

// The attach fraction as written back: 0.05..0.95, 0.4 when not finite.
float bounded_learning_fraction(float fraction);

// Applies a requested presentation that differs from the current one:
// attached takes it, the panel opens and shows, the layout is queued for
// writing (with the button's position when it becomes detached). The
// request is cleared in every case; true when something changed.
bool apply_learning_attach_request(LearningDock& dock);

// The fraction for a pointer at `y` on the seam from `top` to `bottom`;
// stored only when it moved by more than 0.002.
void set_learning_attach_fraction(LearningDock& dock, float top, float bottom, float y);

// The panel opens (and shows); a second call from the palette closes it.
void open_learning_center(LearningDock& dock);
void toggle_learning_center(LearningDock& dock);

// The end of a drag of the handle or the attach grip: the layout is queued.
void queue_learning_layout(LearningDock& dock);

// The button released over the seam: the fraction follows its centre and
// docking is requested; released elsewhere its position is queued.
void drop_learning_fab(LearningDock& dock, const Rect& fab, const Rect& seam, bool near_seam);

// The floating panel dragged by its title row: the panel hangs off its
// button, so the button moves by the drag (kept on screen) and the panel
// follows; at the drag's end the position is queued like a button drop.
void move_learning_popper(LearningDock& dock, const Rect& screen, Point delta);
void end_learning_popper_move(LearningDock& dock);

// The header's Dock click: undocking a panel whose button was never placed
// puts the button just left of the seam at the attach height. Stored only
// when it differs from the current presentation.
void request_learning_attach(LearningDock& dock, bool attached, const Rect& screen, const Rect& seam,
                             float anchor_y);

// Sizes: the docked panel fully open, the popper as wanted, and the
// button's default corner.
struct PanelSize {
  float width = 0;
  float height = 0;
};
PanelSize learning_docked_size(const Rect& screen, const Rect& seam);
PanelSize learning_popper_size(const Rect& screen);
Point learning_fab_origin(const LearningDock& dock, const Rect& screen);

// A card of the tour list: what the Learning Center shows of a tour.
struct LearningTourCard {
  std::string id;
  std::string title;
  std::string blurb;
  std::string category;
  std::string duration;
  std::size_t steps = 0;
};

// The tours a search lists, in table order: all for an empty (trimmed)
// query, else those whose lower-cased title, blurb or category, or whose
// id, contains the lower-cased query.
std::vector<const LearningTourCard*> filter_learning_tours(const std::vector<LearningTourCard>& tours,
                                                           std::string_view search);

// One row of the list: a category heading (upper case) before the first
// tour of each run of a category, then the card.
struct LearningListRow {
  std::optional<std::string> heading;
  const LearningTourCard* card = nullptr;
};
std::vector<LearningListRow> learning_list_rows(const std::vector<const LearningTourCard*>& listed);

// The card's button: "In progress…" for the active tour, "Replay" for a
// completed one, else "Start tour".
std::string_view learning_card_action(const LearningTourCard& card, const std::vector<std::string>& completed,
                                      const std::optional<std::string>& active);

}  // namespace mossvane
