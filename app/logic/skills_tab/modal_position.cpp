/*
 * Works out where a window's top-left corner goes: centred at first, clamped while dragged, then
 * raised if its bottom would leave the screen.
 */
#include "skills_tab/modal_position.hpp"

#include <algorithm>

namespace mossvane {

ModalPosition initial_modal_position(float screen_w, float screen_h) {
  return {screen_w * 0.5f - 210.0f, screen_h * 0.5f - 180.0f};
}

ModalPosition drag_modal_position(ModalPosition from, float dx, float dy, float screen_w, float screen_h) {
  // A screen smaller than the margins keeps the window at its top-left edge.
  const float max_x = std::max(0.0f, screen_w - 120.0f);
  const float max_y = std::max(0.0f, screen_h - 60.0f);
  return {std::clamp(from.x + dx, 0.0f, max_x), std::clamp(from.y + dy, 0.0f, max_y)};
}

ModalPosition fit_modal_on_screen(ModalPosition at, float height, float screen_h) {
  const float lowest = screen_h - kModalScreenMargin - height;
  // The second minimum is the floor of the rise: the margin, or the window's own y when it already
  // stands above the margin.
  at.y = std::max(std::min(at.y, lowest), std::min(at.y, kModalScreenMargin));
  return at;
}

}  // namespace mossvane
