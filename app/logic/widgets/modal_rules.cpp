/*
 * Works out where a modal stands, how large it may be and whether it closes, from the values
 * passed in and without keeping state. Sizes and positions go together: modal_position_on_screen
 * takes the size as given, so right and bottom edges fit only when the size was first held by
 * modal_limits_on_screen. All coordinates are relative to the screen rectangle, whose origin need
 * not be zero.
 */
#include "widgets/modal_rules.hpp"

#include <algorithm>

namespace mossvane {

// A 1280 x 720 screen at the origin gives (640 - 210, 360 - 180) = (430, 180).
Point modal_initial_position(const Rect& s) {
  return Point{(s.x0 + s.x1) * 0.5f - 210.0f, (s.y0 + s.y1) * 0.5f - 180.0f};
}

Point modal_dragged_position(Point p, Point d, const Rect& s) {
  // Returning before the clamp leaves a modal that stands outside the drag range where it is until
  // it is really moved.
  if (d.x == 0.0f && d.y == 0.0f) return p;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. On a screen 100 wide, 100 - 120 is below 0, so x is pinned to the left edge.
  return Point{std::clamp(p.x + d.x, s.x0, std::max(s.x0, s.x1 - 120.0f)),
               std::clamp(p.y + d.y, s.y0, std::max(s.y0, s.y1 - 60.0f))};
}

// The close button works even under another modal or an open popup; the backdrop and Escape need
// the modal on top and no popup. Escape is consumed only when it closes the modal.
ModalCloseDecision modal_close_decision(const ModalCloseInput& in) {
  ModalCloseDecision out;
  if (in.close_button) out.close = true;
  if (in.topmost && !in.popup_open) {
    if (in.backdrop_clicked) out.close = true;
    if (in.escape_pressed) {
      out.close = true;
      out.consume_escape = true;
    }
  }
  return out;
}

// Maxima are settled first because the minimum and the defaults are then cut to them. The room is
// at least 1, so a maximum never comes out as 0, which would mean no limit.
ModalSizeLimits modal_limits_on_screen(ModalSizeLimits limits, const Rect& s) {
  const float room_w = std::max(s.width() - 2 * kModalEdgeMargin, 1.0f);
  const float room_h = std::max(s.height() - 2 * kModalEdgeMargin, 1.0f);
  limits.max_width = limits.max_width > 0 ? std::min(limits.max_width, room_w) : room_w;
  limits.max_height = limits.max_height > 0 ? std::min(limits.max_height, room_h) : room_h;
  limits.min_width = std::min(limits.min_width, limits.max_width);
  limits.default_width = std::min(limits.default_width, limits.max_width);
  limits.default_height = std::min(limits.default_height, limits.max_height);
  return limits;
}

// The max is applied last, so the left and top margins win when the modal is too large: 400 wide
// on a 300 wide screen gives 300 - 8 - 400 = -108, raised to 8.
Point modal_position_on_screen(Point at, float width, float height, const Rect& s) {
  const float left = s.x0 + kModalEdgeMargin;
  const float top = s.y0 + kModalEdgeMargin;
  return Point{std::max(std::min(at.x, s.x1 - kModalEdgeMargin - width), left),
               std::max(std::min(at.y, s.y1 - kModalEdgeMargin - height), top)};
}

// The 400 floor can exceed a low screen: a height of 300 gives max(284, 400) = 400, which
// modal_limits_on_screen then cuts down.
ModalSizeLimits settings_window_limits(float h) {
  return ModalSizeLimits{640, 760, std::max(h - 16.0f, 400.0f), 680, 540, false};
}
ModalSizeLimits memory_detail_limits() { return ModalSizeLimits{360, 0, 640, 520, 0, true}; }
ModalSizeLimits mission_detail_limits() { return ModalSizeLimits{360, 0, 600, 440, 0, true}; }
ModalSizeLimits feedback_window_limits(float h) {
  return ModalSizeLimits{0, 640, std::max(h - 16.0f, 400.0f), 600, 0, false};
}

}  // namespace mossvane
