/*
 * Turns screen, seam and button rectangles into positions for panels, poppers, handles, tails and
 * grips, holding no state between calls. For a popper, the side from choose_popper_side goes to
 * popper_rect, and then with that rectangle to popper_tail; all three need the same side and
 * button. For a seam handle, a stored fraction becomes a centre and then an origin, while
 * attach_fraction_at turns a pointer's height back into a fraction. Most positions end in pin,
 * which favours the lower bound when the space is too small.
 */
#include "dockable_overlay/dock_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace mossvane {

namespace {

// v clamped into [lo, hi], the upper bound raised to lo when smaller.
float pin(float v, float lo, float hi) { return std::clamp(v, lo, std::max(lo, hi)); }

// Used ahead of pin and std::clamp, since NaN fails every comparison and would not be caught by
// the bounds. Infinities are replaced too, so they give the fallback rather than the nearer bound.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

constexpr float kTailHalfBase = 8.0f;
// The base reaches 8 points either side of the centre, so an inset of 16 leaves 8 points between
// the tail and the panel's corner.
constexpr float kTailCornerInset = 16.0f;

}  // namespace

Point clamp_panel_origin(const Rect& screen, float x, float y, float width, float height) {
  constexpr float kMargin = 4.0f;
  // A non-finite coordinate becomes the screen's near edge, which pin then moves in by the margin.
  // On a 1920-wide screen a 100-wide box asked for at 5000 lands at 1920 - 100 - 4 = 1816.
  return Point{pin(finite_or(x, screen.x0), screen.x0 + kMargin, screen.x1 - width - kMargin),
               pin(finite_or(y, screen.y0), screen.y0 + kMargin, screen.y1 - height - kMargin)};
}

Point clamp_fab_position(const Rect& screen, float x, float y) {
  constexpr float kMargin = 8.0f;
  constexpr float kWidth = 68.0f;
  constexpr float kHeight = 30.0f;
  return Point{pin(finite_or(x, screen.x0), screen.x0 + kMargin, screen.x1 - kWidth - kMargin),
               pin(finite_or(y, screen.y0), screen.y0 + kMargin, screen.y1 - kHeight - kMargin)};
}

float ease_out_cubic(float progress) {
  // Infinite progress counts as 0, the start, not as finished. Halfway gives 1 - 0.5³ = 0.875.
  const float p = std::clamp(finite_or(progress, 0.0f), 0.0f, 1.0f);
  const float rest = 1.0f - p;
  return 1.0f - rest * rest * rest;
}

float compact_handle_width(float eased_grow) {
  // Linear and unclamped, so the caller must pass growth already within 0..1, as ease_out_cubic
  // returns it.
  return kSeamHandleCompactWidth + (kSeamHandleWidth - kSeamHandleCompactWidth) * eased_grow;
}

float seam_handle_rounding(float grow) { return std::round(4.0f + 4.0f * grow); }

float bounded_attach_fraction(float fraction, float fallback) {
  return clamp_dock_value(fraction, fallback, 0.05f, 0.95f);
}

float seam_handle_centre_y(const Rect& seam, float fraction, float fallback) {
  return seam.y0 + bounded_attach_fraction(fraction, fallback) * seam.height();
}

Point seam_handle_origin(const Rect& seam, float centre_y, float width, float height) {
  constexpr float kInset = 4.0f;
  // For a seam at x 700 spanning 40..700, a 28 × 40 handle gets x = 673; a centre of 9000 is
  // pinned to y = 700 - 40 - 4 = 656.
  return Point{seam.x0 - width + 1.0f, pin(finite_or(centre_y, seam.y0) - height / 2.0f, seam.y0 + kInset,
                                           seam.y1 - height - kInset)};
}

Rect beside_seam_handles(const Rect& area, const Rect& seam) {
  if (seam.empty()) return area;
  Rect view = area;
  // The inner min only ever narrows the view, and the outer max stops its width going negative
  // when the area starts inside the strip. With the seam at 700 the view ends at 672, one point
  // short of a full handle's left edge at 673.
  view.x1 = std::max(view.x0, std::min(view.x1, seam.x0 - kSeamHandleWidth));
  return view;
}

float dockables_handle_centre_y(const Rect& seam) {
  // The usual result is 30 above the foot. On a seam shorter than 54 points the centre is 24 below
  // the top instead, and under 28 points the limit of 4 above the foot wins.
  return std::min(seam.y1 - 4.0f, std::max(seam.y0 + 24.0f, seam.y1 - 30.0f));
}

Point attach_handle_origin(const Rect& seam, float centre_y, float width, float height) {
  constexpr float kGap = 4.0f;
  const Point o = seam_handle_origin(seam, centre_y, width, height);
  const float above_settings = dockables_handle_centre_y(seam) - kSeamHandleHeight / 2 - kGap - height;
  // On a seam spanning 36..514, fraction 0.9 puts a 40-high handle's top at 446.2; the settings
  // handle is centred at 484, so the limit is 484 - 20 - 4 - 40 = 420 and the handle moves up to
  // it. The outer max comes last, so on a very short seam staying below the seam's top outranks
  // keeping clear of the settings handle.
  return Point{o.x, std::max(std::min(o.y, above_settings), seam.y0 + kGap)};
}

float attach_fraction_at(const Rect& seam, float y, float fallback) {
  // Dividing by at least one point keeps a flat seam from producing infinity or NaN.
  const float raw = (y - seam.y0) / std::max(seam.height(), 1.0f);
  if (!std::isfinite(raw)) return fallback;
  return bounded_attach_fraction(std::clamp(raw, 0.0f, 1.0f), fallback);
}

bool near_agent_seam(const Rect& dragged, const Rect& seam) {
  if (dragged.empty() || seam.empty()) return false;
  const float cx = (dragged.x0 + dragged.x1) * 0.5f;
  const float cy = (dragged.y0 + dragged.y1) * 0.5f;
  // Only the box's centre counts, not its edges, and both limits are inclusive. The seam line is
  // the seam rectangle's left edge, so a box may be up to 56 points to either side of it.
  return cy >= seam.y0 - kSeamSnapOverhang && cy <= seam.y1 + kSeamSnapOverhang &&
         std::fabs(cx - seam.x0) <= kSeamSnapDistance;
}

PopperSide choose_popper_side(const Rect& fab, const Rect& screen, float wanted_width, float wanted_height) {
  constexpr float kMargin = 8.0f;
  constexpr float kGap = 10.0f;
  struct Candidate {
    PopperSide side;
    float room;
    float needed;
    float bias;
  };
  // Room leaves out the 8-point screen margin and need includes the 10-point gap. The small
  // negative bias makes above and below lose to an equally roomy left or right.
  const std::array<Candidate, 4> candidates{{
      {PopperSide::Left, std::max(fab.x0 - screen.x0 - kMargin, 0.0f), wanted_width + kGap, 0.0f},
      {PopperSide::Right, std::max(screen.x1 - fab.x1 - kMargin, 0.0f), wanted_width + kGap, 0.0f},
      {PopperSide::Above, std::max(fab.y0 - screen.y0 - kMargin, 0.0f), wanted_height + kGap, -0.01f},
      {PopperSide::Below, std::max(screen.y1 - fab.y1 - kMargin, 0.0f), wanted_height + kGap, -0.01f},
  }};
  PopperSide best = PopperSide::Left;
  float best_score = -INFINITY;
  for (const Candidate& c : candidates) {
    // The bonus outweighs any difference in room on ordinary screen sizes, so fitting decides
    // first and room second. Half a point of slack absorbs rounding.
    const float fits = c.needed <= c.room + 0.5f ? 10000.0f : 0.0f;
    const float score = c.room + fits + c.bias;
    // With >= the later candidate wins an exact tie, so equal room left and right gives Right. The
    // order of the array is therefore part of the result.
    if (score >= best_score) {
      best = c.side;
      best_score = score;
    }
  }
  return best;
}

Rect popper_rect(const Rect& fab, const Rect& screen, PopperSide side, float wanted_width,
                 float wanted_height) {
  constexpr float kGap = 10.0f;
  // The 10-point gap plus the 8-point screen edge, matching what choose_popper_side sets aside;
  // change them together.
  constexpr float kRoomMargin = 18.0f;
  constexpr float kFloor = 80.0f;
  constexpr float kEdge = 8.0f;
  const float avail_w = std::max(screen.width() - 16.0f, 120.0f);
  const float avail_h = std::max(screen.height() - 16.0f, 100.0f);
  // The lower bound is itself capped at the available width, because std::clamp needs lo <= hi. On
  // a screen 150 wide, avail_w is 134 and both bounds become 134.
  float w = std::clamp(finite_or(wanted_width, avail_w), std::min(avail_w, 200.0f), avail_w);
  float h = std::clamp(finite_or(wanted_height, avail_h), std::min(avail_h, 140.0f), avail_h);
  switch (side) {
    case PopperSide::Left:
      // A button at x 58 leaves 58 - 18 = 40 points, so the floor makes the popper 80 wide. Its x
      // is then 58 - 10 - 80 = -32, which the final pin moves to 8, where it overlaps the button.
      w = std::min(w, std::max(fab.x0 - screen.x0 - kRoomMargin, kFloor));
      break;
    case PopperSide::Right:
      w = std::min(w, std::max(screen.x1 - fab.x1 - kRoomMargin, kFloor));
      break;
    case PopperSide::Above:
      h = std::min(h, std::max(fab.y0 - screen.y0 - kRoomMargin, kFloor));
      break;
    case PopperSide::Below:
      h = std::min(h, std::max(screen.y1 - fab.y1 - kRoomMargin, kFloor));
      break;
  }
  const float fab_cx = (fab.x0 + fab.x1) * 0.5f;
  const float fab_cy = (fab.y0 + fab.y1) * 0.5f;
  float x = 0;
  float y = 0;
  switch (side) {
    case PopperSide::Left:
      x = fab.x0 - kGap - w;
      y = fab_cy - 0.55f * h;
      break;
    case PopperSide::Right:
      x = fab.x1 + kGap;
      y = fab_cy - 0.55f * h;
      break;
    case PopperSide::Above:
      x = fab_cx - w / 2.0f;
      y = fab.y0 - kGap - h;
      break;
    case PopperSide::Below:
      x = fab_cx - w / 2.0f;
      y = fab.y1 + kGap;
      break;
  }
  // Must follow the sizing, since the upper bounds depend on the final w and h.
  x = pin(x, screen.x0 + kEdge, screen.x1 - w - kEdge);
  y = pin(y, screen.y0 + kEdge, screen.y1 - h - kEdge);
  return Rect{x, y, x + w, y + h};
}

DockTop dock_top_at_anchor(float seam_top, float seam_bottom, float fraction, float height) {
  // Clamps to the full 0..1, not to the 0.05..0.95 of bounded_attach_fraction.
  const float f = std::clamp(finite_or(fraction, 0.0f), 0.0f, 1.0f);
  const float anchor = seam_top + (seam_bottom - seam_top) * f;
  // On a seam of 40..700, fraction 0.5 and height 300 give anchor 370 and top 370 - 216 = 154. The
  // anchor is returned as computed even when the top was pinned, so it may then sit elsewhere than
  // 72 % down the panel.
  return DockTop{pin(anchor - 0.72f * height, seam_top, seam_bottom - height), anchor};
}

float tail_centre(float centre, float lo, float hi) {
  // On a span shorter than 32 points the result is lo + 16, whatever the centre.
  return pin(finite_or(centre, lo), lo + kTailCornerInset, hi - kTailCornerInset);
}

namespace {

// A tail on a vertical edge at x, pointing `dir` (+1 right, −1 left).
Tail vertical_edge_tail(float x, float cy, float length, float dir) {
  // The base starts slightly inside the panel so that no gap shows between the two shapes. The
  // cover stops 0.75 short of each base corner, leaving the outline whole where the tail's sides
  // meet it.
  constexpr float kPush = 0.25f;
  constexpr float kInset = 0.75f;
  Tail t;
  t.base_a = Point{x - dir * kPush, cy - kTailHalfBase};
  t.base_b = Point{x - dir * kPush, cy + kTailHalfBase};
  t.tip = Point{x + dir * length, cy};
  t.cover_a = Point{x, cy - kTailHalfBase + kInset};
  t.cover_b = Point{x, cy + kTailHalfBase - kInset};
  return t;
}

// A tail on a horizontal edge at y, pointing `dir` (+1 down, −1 up).
Tail horizontal_edge_tail(float y, float cx, float length, float dir) {
  constexpr float kPush = 0.75f;
  constexpr float kInset = 0.75f;
  Tail t;
  t.base_a = Point{cx - kTailHalfBase, y - dir * kPush};
  t.base_b = Point{cx + kTailHalfBase, y - dir * kPush};
  t.tip = Point{cx, y + dir * (length - 3.0f)};
  t.cover_a = Point{cx - kTailHalfBase + kInset, y};
  t.cover_b = Point{cx + kTailHalfBase - kInset, y};
  return t;
}

}  // namespace

Tail popper_tail(const Rect& popper, const Rect& fab, PopperSide side, float length) {
  const float fab_cx = (fab.x0 + fab.x1) * 0.5f;
  const float fab_cy = (fab.y0 + fab.y1) * 0.5f;
  // The side says where the popper lies from the button, so the tail sits on the opposite edge: a
  // popper on the Left carries it on its right edge, pointing right.
  switch (side) {
    case PopperSide::Left:
      return vertical_edge_tail(popper.x1, tail_centre(fab_cy, popper.y0, popper.y1), length, 1.0f);
    case PopperSide::Right:
      return vertical_edge_tail(popper.x0, tail_centre(fab_cy, popper.y0, popper.y1), length, -1.0f);
    case PopperSide::Above:
      return horizontal_edge_tail(popper.y1, tail_centre(fab_cx, popper.x0, popper.x1), length, 1.0f);
    case PopperSide::Below:
      return horizontal_edge_tail(popper.y0, tail_centre(fab_cx, popper.x0, popper.x1), length, -1.0f);
  }
  return vertical_edge_tail(popper.x1, fab_cy, length, 1.0f);
}

Tail tail_right(float right_x, float centre_y, float length) {
  return vertical_edge_tail(right_x, centre_y, length, 1.0f);
}

Rect grip_strip(const Rect& p, GripEdge edge) {
  switch (edge) {
    case GripEdge::Top:
      return Rect{p.x0 + 10.0f, p.y0 - 8.0f, p.x1 - 10.0f, p.y0 + 2.0f};
    case GripEdge::Bottom:
      return Rect{p.x0 + 10.0f, p.y1 - 2.0f, p.x1 - 10.0f, p.y1 + 8.0f};
    case GripEdge::Left:
      return Rect{p.x0 - 8.0f, p.y0 + 14.0f, p.x0 + 2.0f, p.y1 - 8.0f};
    case GripEdge::Right:
      return Rect{p.x1 - 2.0f, p.y0 + 14.0f, p.x1 + 8.0f, p.y1 - 8.0f};
  }
  return p;
}

Segment grip_line(const Rect& s, GripEdge edge) {
  switch (edge) {
    case GripEdge::Top:
      // Expects a strip made by grip_strip for the same edge. That strip reaches 2 points into the
      // panel, so a panel top at 100 gives a strip of 92..102 and a line at 101.
      return Segment{{s.x0, s.y1 - 1.0f}, {s.x1, s.y1 - 1.0f}};
    case GripEdge::Bottom:
      return Segment{{s.x0, s.y0 + 1.0f}, {s.x1, s.y0 + 1.0f}};
    case GripEdge::Left:
      return Segment{{s.x1 - 1.0f, s.y0}, {s.x1 - 1.0f, s.y1}};
    case GripEdge::Right:
      return Segment{{s.x0 + 1.0f, s.y0}, {s.x0 + 1.0f, s.y1}};
  }
  return Segment{};
}

Rect grow_rect(const Rect& from, const Rect& to, float t) {
  // Non-finite progress jumps to the final rectangle.
  const float k = std::clamp(finite_or(t, 1.0f), 0.0f, 1.0f);
  auto mix = [k](float a, float b) { return a + (b - a) * k; };
  Rect r{mix(from.x0, to.x0), mix(from.y0, to.y0), mix(from.x1, to.x1), mix(from.y1, to.y1)};
  constexpr float kMin = 48.0f;
  // The minimum is applied after mixing and extends right and down from the top-left corner, so it
  // also holds at t = 1 and can exceed a target smaller than 48.
  if (r.width() < kMin) r.x1 = r.x0 + kMin;
  if (r.height() < kMin) r.y1 = r.y0 + kMin;
  return r;
}

float growing_opacity(float eased) { return std::max(eased, 0.15f); }

}  // namespace mossvane
