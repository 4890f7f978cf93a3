// Rules every dockable overlay (console, learning, debug) shares: where this
// frame's completed primary click landed, whether it lands far enough from
// an open panel and its own controls to close the panel, and the bounding
// of a stored dock value.
//
// Any thread; pure values. Never fails.
#pragma once

#include <array>
#include <optional>

namespace mossvane {

struct OverlayRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  OverlayRect grown(float by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
  friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

using OverlayPoint = std::array<float, 2>;

// What the toolkit saw of the primary button this frame.
struct PrimaryButtonFrame {
  bool released = false;  // it went up this frame
  bool dragged = false;   // it moved past the drag threshold while down
  OverlayPoint position{};
};

// The position of a primary click completed this frame (a release that was
// not the end of a drag); none otherwise.
std::optional<OverlayPoint> primary_click_pos(const PrimaryButtonFrame& button);

// Inside the panel grown by this much, a click keeps it open; inside one of
// its controls grown by the other.
inline constexpr float kClickAwayPanelMargin = 24.0f;
inline constexpr float kClickAwayControlMargin = 6.0f;

// True when an open, unlocked panel should close for the click: it lies
// outside the panel grown by 24 and outside each given control grown by 6.
bool click_away_closes(bool open, bool locked_open, const std::optional<OverlayPoint>& click,
                       const OverlayRect& panel, const std::optional<OverlayRect>& fab,
                       const std::optional<OverlayRect>& handle);

// A stored dock value kept within its bounds: `fallback` when not finite.
float clamp_dock_value(float value, float fallback, float lo, float hi);

}  // namespace mossvane
