// Where the add-capability window may stand: moved by its title bar's drag
// and kept reachable, at least 120 points across and 60 down on screen.
// Pure; any thread.
#pragma once

namespace mossvane {

struct ModalPosition {
  float x = 0;
  float y = 0;
  bool operator==(const ModalPosition&) const = default;
};

// The first position: the screen's centre less (210, 180).
ModalPosition initial_modal_position(float screen_w, float screen_h);
// `from` moved by (dx, dy), then clamped to the screen.
ModalPosition drag_modal_position(ModalPosition from, float dx, float dy, float screen_w, float screen_h);

// Space kept between the window and the screen's top and bottom edges.
inline constexpr float kModalScreenMargin = 8.0f;
// Where a window `height` tall asked to stand at `at` is drawn: raised until
// its bottom is inside the screen, never above the top margin. A window
// taller than the screen is held to `screen_h` less both margins and
// scrolls.
ModalPosition fit_modal_on_screen(ModalPosition at, float height, float screen_h);

}  // namespace mossvane
