// Where the dockable tools sit: a box kept on screen, the seam handle's
// place and width, whether a dragged floating button is close enough to
// the agent seam to dock, which side of its button a popper opens on and
// its rectangle there, a docked panel's top at its attach point, the
// pointer tails, the resize grips' strips and a popper's growth out of its
// button.
//
// Any thread; pure functions of plain rectangles. Never fails: every clamp
// raises its upper bound to the lower one, and values that are not finite
// are replaced by the caller's default before use.
#pragma once

#include <cstdint>
#include <optional>

#include "dockable_overlay/click_away.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// The side of its floating button a popper opens on.
enum class PopperSide : std::uint8_t { Left = 0, Right = 1, Above = 2, Below = 3 };
// The panel edge a resize grip serves.
enum class GripEdge : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

inline constexpr float kSeamHandleWidth = 28.0f;
inline constexpr float kSeamHandleCompactWidth = 14.0f;
inline constexpr float kSeamHandleHeight = 40.0f;
// Seconds the open animation and a compact handle's growth take.
inline constexpr double kOpenAnimSeconds = 0.22;
inline constexpr double kHandleGrowSeconds = 0.16;
// A docked panel's right edge stands this far left of the seam.
inline constexpr float kDockSeamGap = 38.0f;

// The top-left corner of a `width` × `height` box moved into the screen
// with 4 points of margin; a box larger than the screen is pinned 4 points
// from its top-left corner.
Point clamp_panel_origin(const Rect& screen, float x, float y, float width, float height);
// The same for the 68 × 30 floating button with 8 points of margin.
Point clamp_fab_position(const Rect& screen, float x, float y);

// 1 − (1 − p)³ with p clamped to 0..1.
float ease_out_cubic(float progress);

// A compact handle's width for its eased growth (14 to 28 points).
float compact_handle_width(float eased_grow);
// Corner radius of a handle's left corners: 4 + 4 × grow, whole points.
float seam_handle_rounding(float grow);

// The attach fraction within 0.05..0.95 (`fallback` when not finite).
float bounded_attach_fraction(float fraction, float fallback);
// Seam top + fraction × seam height, the fraction bounded as above.
float seam_handle_centre_y(const Rect& seam, float fraction, float fallback);
// The handle hangs just left of the seam line (overlapping it by one
// point), its centre at `centre_y`, kept 4 points inside the seam's span.
Point seam_handle_origin(const Rect& seam, float centre_y, float width, float height);
// What the main area's view may draw in: `area` less the strip at its right
// where the seam handles hang, as wide as a full handle (a compact one
// grows to it under the pointer), so no handle stands over the view's text.
// The whole area when there is no seam (the agent panel hidden).
Rect beside_seam_handles(const Rect& area, const Rect& seam);
// The Dockables settings handle's centre: 30 points above the seam's foot.
float dockables_handle_centre_y(const Rect& seam);
// An attach-point handle's origin: as `seam_handle_origin`, but on a seam
// too short for both it stops above the Dockables settings handle, so the
// two are never drawn over each other and a click reaches the one it shows.
Point attach_handle_origin(const Rect& seam, float centre_y, float width, float height);
// The attach fraction a pointer (or a dropped button's centre) at `y`
// gives: within 0..1 of the span, then 0.05..0.95 (`fallback` when the
// division gives no finite number).
float attach_fraction_at(const Rect& seam, float y, float fallback);

// True when the dragged box's vertical centre lies within the seam's span
// grown by 28 and its horizontal centre within 56 points of the seam line.
// False when either rectangle is empty.
bool near_agent_seam(const Rect& dragged, const Rect& seam);
inline constexpr float kSeamSnapDistance = 56.0f;
inline constexpr float kSeamSnapOverhang = 28.0f;

// The side with the most room that fits the wanted size; a fitting side
// beats one that does not; left and right win ties over above and below.
PopperSide choose_popper_side(const Rect& fab, const Rect& screen, float wanted_width, float wanted_height);
// The popper's rectangle on that side of the button, 10 points away,
// shrunk to the room there (never below 80) and kept 8 points inside the
// screen.
Rect popper_rect(const Rect& fab, const Rect& screen, PopperSide side, float wanted_width,
                 float wanted_height);

struct DockTop {
  float top = 0;
  float anchor_y = 0;
};
// A docked panel of `height` whose attach point sits at 72 % of its height,
// kept within the seam's span.
DockTop dock_top_at_anchor(float seam_top, float seam_bottom, float fraction, float height);

// A tail: the triangle from its base on the panel's edge to its tip, and
// the short segment along the base that hides the panel's outline there.
struct Tail {
  Point base_a;
  Point base_b;
  Point tip;
  Point cover_a;
  Point cover_b;
};
// On the popper's edge facing the button, centred on the button's centre
// on that axis (16 points inside the corners).
Tail popper_tail(const Rect& popper, const Rect& fab, PopperSide side, float length);
// On a right edge at `right_x`, pointing right.
Tail tail_right(float right_x, float centre_y, float length);
// `centre` kept 16 points inside [lo, hi] (pinned to lo when too small).
float tail_centre(float centre, float lo, float hi);

// The strip a resize grip takes over a panel's edge.
Rect grip_strip(const Rect& panel, GripEdge edge);
// The line a grip paints, one point inside its strip on the panel's side.
struct Segment {
  Point a;
  Point b;
};
Segment grip_line(const Rect& strip, GripEdge edge);

// The rectangle between `from` and `to` at eased progress `t`, each corner
// separately, never under 48 wide or high.
Rect grow_rect(const Rect& from, const Rect& to, float t);
// The popper's opacity while it grows: max(eased, 0.15).
float growing_opacity(float eased);

inline OverlayRect overlay_rect(const Rect& r) { return OverlayRect{r.x0, r.y0, r.x1, r.y1}; }
inline std::optional<OverlayRect> overlay_rect(const std::optional<Rect>& r) {
  if (!r) return std::nullopt;
  return overlay_rect(*r);
}

}  // namespace mossvane
