// The rules of the window's floating modals: where a modal opens, how far
// its title strip may drag it, and when it closes (its close button, a
// click on its backdrop, or Escape while it is the topmost modal and no
// popup menu is open; the Escape press is then consumed).
//
// Interface thread; pure. Never fails.
#pragma once

#include "widgets/geometry.hpp"

namespace mossvane {

// Opening position: the screen's centre less (210, 180).
Point modal_initial_position(const Rect& screen);

// Position after a title-strip drag: x limited to [left, max(left, right −
// 120)], y to [top, max(top, bottom − 60)]. A zero delta changes nothing.
Point modal_dragged_position(Point position, Point delta, const Rect& screen);

struct ModalCloseInput {
  bool close_button = false;      // the content's own close control
  bool backdrop_clicked = false;  // a primary click outside the modal
  bool escape_pressed = false;    // Escape went down this frame and nobody took it yet
  bool topmost = true;            // no other modal above this one
  bool popup_open = false;        // a popup menu is open (it takes Escape first)
};
struct ModalCloseDecision {
  bool close = false;
  bool consume_escape = false;  // the modal used the press; nobody else may
};
ModalCloseDecision modal_close_decision(const ModalCloseInput& input);

// Size limits of the hosted modals (h: the screen's height).
struct ModalSizeLimits {
  float min_width = 0;
  float max_width = 0;   // 0: none
  float max_height = 0;  // 0: none
  float default_width = 0;
  float default_height = 0;  // 0: the toolkit's
  bool resizable = true;
  // Reopens where it was left instead of centred (until the program ends).
  bool keeps_position = false;
};
ModalSizeLimits settings_window_limits(float screen_height);

// Space a modal keeps from each edge of the screen.
inline constexpr float kModalEdgeMargin = 8.0f;
// `limits` held to the screen less its margins: a modal is never wider or
// taller than the window it stands in, so its title bar, close cross and
// buttons stay reachable and what does not fit scrolls inside it. A
// minimum larger than the screen gives way to the screen.
ModalSizeLimits modal_limits_on_screen(ModalSizeLimits limits, const Rect& screen);
// Where a modal `width` x `height` asked to stand at `at` is drawn: moved
// left and up until its right and bottom edges are inside the screen's
// margins, never past the left or top margin.
Point modal_position_on_screen(Point at, float width, float height, const Rect& screen);
ModalSizeLimits memory_detail_limits();
ModalSizeLimits mission_detail_limits();
ModalSizeLimits feedback_window_limits(float screen_height);

}  // namespace mossvane
