/*
 * Decides whether the Learning Center is docked or floating, where its button sits, how large its
 * panel is and which tours it lists. Dock clicks and drops on the seam only record a request;
 * apply_learning_attach_request later switches the presentation and fills the pending fields.
 * Moves during a drag change the live values, and separate end-of-drag calls copy them to the
 * pending ones. Filtered tours and list rows hold pointers into the caller's tour vector, so it
 * must outlive them unchanged.
 */
#include "learning_dockable/learning_dock.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "dockable_overlay/dock_geometry.hpp"

namespace mossvane {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of UTF-8 text can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed_view(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

float bounded_learning_fraction(float fraction) {
  return bounded_attach_fraction(fraction, kLearningDefaultFraction);
}

LearningDock build_learning_dock(const Settings& settings) {
  LearningDock dock;
  if (const auto& pos = settings.learning_fab_pos;
      pos && std::isfinite((*pos)[0]) && std::isfinite((*pos)[1])) {
    dock.fab_pos = Point{(*pos)[0], (*pos)[1]};
  }
  dock.attach_fraction = bounded_learning_fraction(settings.learning_dock_anchor_y);
  dock.attached = settings.learning_attached;
  return dock;
}

bool apply_learning_attach_request(LearningDock& dock) {
  // Taking the request out before testing it means one that matches the current state is dropped
  // instead of lingering for a later draw.
  const std::optional<bool> requested = std::exchange(dock.requested_attached, std::nullopt);
  if (!requested || *requested == dock.attached) return false;
  dock.attached = *requested;
  dock.open = true;
  dock.shown = true;
  dock.pending_layout = dock.attached;
  dock.pending_attach_fraction = bounded_learning_fraction(dock.attach_fraction);
  // This runs after `attached` has changed, so it tests the new presentation. A Dock click has
  // already given an unplaced button a position in request_learning_attach.
  if (!dock.attached) dock.pending_fab_pos = dock.fab_pos;
  return true;
}

void set_learning_attach_fraction(LearningDock& dock, float top, float bottom, float y) {
  const float f = attach_fraction_at(Rect{0, top, 1, bottom}, y, kLearningDefaultFraction);
  // The comparison is with the stored fraction, not the last pointer position, so a slow drag
  // still registers once its small steps add up to more than 0.002.
  if (std::fabs(f - dock.attach_fraction) > 0.002f) dock.attach_fraction = f;
}

void open_learning_center(LearningDock& dock) {
  dock.open = true;
  dock.shown = true;
}

void toggle_learning_center(LearningDock& dock) {
  if (dock.open) {
    // `shown` is left alone, so closing the panel does not hide its handle or button.
    dock.open = false;
  } else {
    open_learning_center(dock);
  }
}

void queue_learning_layout(LearningDock& dock) {
  dock.pending_layout = dock.attached;
  dock.pending_attach_fraction = bounded_learning_fraction(dock.attach_fraction);
}

void drop_learning_fab(LearningDock& dock, const Rect& fab, const Rect& seam, bool near_seam) {
  if (near_seam) {
    // Written directly, without the dead zone of set_learning_attach_fraction, so the dock height
    // matches the drop exactly. `attached` itself waits for the request to be applied.
    dock.attach_fraction = attach_fraction_at(seam, (fab.y0 + fab.y1) * 0.5f, kLearningDefaultFraction);
    dock.requested_attached = true;
    dock.shown = true;
    return;
  }
  dock.pending_fab_pos = dock.fab_pos;
}

void move_learning_popper(LearningDock& dock, const Rect& screen, Point delta) {
  // Resolving the origin first lets a button that was never placed start its drag from the default
  // corner.
  const Point o = learning_fab_origin(dock, screen);
  dock.fab_pos =
      clamp_panel_origin(screen, o.x + delta.x, o.y + delta.y, kLearningFabWidth, kLearningFabHeight);
}

void end_learning_popper_move(LearningDock& dock) {
  // Without a placed button, a position queued earlier stays as it is.
  if (dock.fab_pos) dock.pending_fab_pos = dock.fab_pos;
}

void request_learning_attach(LearningDock& dock, bool attached, const Rect& screen, const Rect& seam,
                             float anchor_y) {
  if (!attached && !dock.fab_pos) {
    // The button is 56 wide, so 94 leaves a gap of 38 between it and the seam; 15 is half its
    // height and centres it on `anchor_y`.
    dock.fab_pos =
        clamp_panel_origin(screen, seam.x0 - 94.0f, anchor_y - 15.0f, kLearningFabWidth, kLearningFabHeight);
  }
  if (attached != dock.attached) dock.requested_attached = attached;
}

PanelSize learning_docked_size(const Rect& screen, const Rect& seam) {
  // The room left of the seam can narrow the panel below the usual 300, but not below 260. With
  // the screen starting at 0 and the seam at 300, the room is 280 and so is the width.
  const float w = std::min(std::clamp(0.55f * screen.width(), 300.0f, 420.0f),
                           std::max(seam.x0 - screen.x0 - 20.0f, 260.0f));
  const float h =
      std::min(std::clamp(0.55f * seam.height(), 260.0f, 480.0f), std::max(0.65f * screen.height(), 240.0f));
  return PanelSize{w, h};
}

PanelSize learning_popper_size(const Rect& screen) {
  return PanelSize{std::clamp(0.55f * screen.width(), 300.0f, 420.0f),
                   std::clamp(0.55f * screen.height(), 280.0f, 480.0f)};
}

Point learning_fab_origin(const LearningDock& dock, const Rect& screen) {
  if (dock.fab_pos) return *dock.fab_pos;
  // An offset of 72 leaves 16 points to the right of the 56-point button.
  return clamp_panel_origin(screen, screen.x1 - 72.0f, screen.y1 - 144.0f, kLearningFabWidth,
                            kLearningFabHeight);
}

std::vector<const LearningTourCard*> filter_learning_tours(const std::vector<LearningTourCard>& tours,
                                                           std::string_view search) {
  const std::string query = lower_ascii(trimmed_view(search));
  std::vector<const LearningTourCard*> out;
  for (const LearningTourCard& t : tours) {
    if (query.empty() || contains(lower_ascii(t.title), query) || contains(lower_ascii(t.blurb), query) ||
        contains(lower_ascii(t.category), query) || contains(t.id, query)) {
      out.push_back(&t);
    }
  }
  return out;
}

std::vector<LearningListRow> learning_list_rows(const std::vector<const LearningTourCard*>& listed) {
  std::vector<LearningListRow> rows;
  const std::string* previous = nullptr;
  for (const LearningTourCard* card : listed) {
    LearningListRow row;
    // Only the preceding card is compared, so categories A, B, A give three headings; the input
    // must be grouped by category for each to appear once.
    if (!previous || *previous != card->category) row.heading = upper_ascii(card->category);
    previous = &card->category;
    row.card = card;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string_view learning_card_action(const LearningTourCard& card, const std::vector<std::string>& completed,
                                      const std::optional<std::string>& active) {
  // Tested before the completed list, so a finished tour being replayed reads as in progress.
  if (active && *active == card.id) return "In progress\xE2\x80\xA6";
  if (std::find(completed.begin(), completed.end(), card.id) != completed.end()) return "Replay";
  return "Start tour";
}

}  // namespace mossvane
