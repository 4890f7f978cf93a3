/*
 * Works out the tour overlay's geometry from plain rectangles, keeping nothing between calls. The
 * spotlight comes first, because the bands, the card's place and the buttons are all derived from
 * it. Bands and placement ask whether it is `visible`, while the buttons ask only whether it was
 * `found`, so a control scrolled off screen still counts as present. The card's width is computed
 * separately and must be passed to the placement.
 */
#include "tour/tour_layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace mossvane {
namespace {

Rect grown(const Rect& r, float by) { return Rect{r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// Both sides must be checked before multiplying: rectangles apart on both axes give two negative
// lengths, whose product would look like a real overlap.
float overlap_area(const Rect& a, const Rect& b) {
  const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0.0f;
}

// Edges that meet count as touching.
bool touches(const Rect& a, const Rect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

float centre_distance(const Rect& a, const Rect& b) {
  const float dx = (a.x0 + a.x1) * 0.5f - (b.x0 + b.x1) * 0.5f;
  const float dy = (a.y0 + a.y1) * 0.5f - (b.y0 + b.y1) * 0.5f;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// The lower bound is applied last and so wins on a narrow screen: 250 wide gives 226, raised to
// 240, while 300 gives 276.
float tour_card_width(float screen_width) { return std::max(240.0f, std::min(340.0f, screen_width - 24.0f)); }

TourSpotlight tour_spotlight(const std::optional<Rect>& control, const Rect& screen) {
  TourSpotlight spot;
  if (!control) return spot;
  spot.found = true;
  const Rect g = grown(*control, kTourSpotlightPad);
  // A control wholly off screen comes out inverted: with x from 900 to 950 on a screen 800 wide,
  // the left edge is 894 and the right 800, hence not visible.
  spot.rect = Rect{std::max(g.x0, screen.x0), std::max(g.y0, screen.y0), std::min(g.x1, screen.x1),
                   std::min(g.y1, screen.y1)};
  spot.visible = !spot.rect.empty();
  return spot;
}

std::vector<Rect> tour_dim_bands(const Rect& screen, const TourSpotlight& spot) {
  if (!spot.visible) return {screen};
  const Rect& s = spot.rect;
  // The side bands span only the spotlight's height, so no corner is covered by two bands and
  // dimmed twice.
  const std::array<Rect, 4> bands = {
      Rect{screen.x0, screen.y0, screen.x1, s.y0},
      Rect{screen.x0, s.y1, screen.x1, screen.y1},
      Rect{screen.x0, s.y0, s.x0, s.y1},
      Rect{s.x1, s.y0, screen.x1, s.y1},
  };
  std::vector<Rect> out;
  for (const Rect& band : bands) {
    if (band.width() >= 0.5f && band.height() >= 0.5f) out.push_back(band);
  }
  return out;
}

TourCardPlace tour_card_place(const Rect& screen, const TourSpotlight& spot, float w) {
  const float h = kTourCardHeight;
  const float min_x = screen.x0 + kTourCardMargin;
  // `std::clamp` needs its low bound no greater than its high one. On a screen 250 wide a 240 card
  // would give -2, so the maximum is raised to 12.
  const float max_x = std::max(min_x, screen.x1 - w - kTourCardMargin);
  const float min_y = screen.y0 + kTourCardMargin;
  const float max_y = std::max(min_y, screen.y1 - h - kTourCardMargin);
  auto clamped = [&](float x, float y) {
    return TourCardPlace{std::clamp(x, min_x, max_x), std::clamp(y, min_y, max_y)};
  };
  if (!spot.visible) return clamped((screen.x0 + screen.x1) * 0.5f - w * 0.5f, screen.y1 - 192.0f);

  const Rect& s = spot.rect;
  const float cx = (s.x0 + s.x1) * 0.5f;
  const float cy = (s.y0 + s.y1) * 0.5f;
  // Listed in order of preference: right, left, below, above. Clamping can push a place back over
  // the control, which is why each is tested afterwards.
  const std::array<TourCardPlace, 4> candidates = {
      clamped(s.x1 + kTourCardGap, cy - h * 0.5f),
      clamped(s.x0 - kTourCardGap - w, cy - h * 0.5f),
      clamped(cx - w * 0.5f, s.y1 + kTourCardGap),
      clamped(cx - w * 0.5f, s.y0 - kTourCardGap - h),
  };
  const Rect keep_clear = grown(s, kTourKeepClear);
  auto box = [&](const TourCardPlace& p) { return Rect{p.x, p.y, p.x + w, p.y + h}; };
  constexpr float kTolerance = 0.5f;
  for (const TourCardPlace& p : candidates) {
    const Rect b = box(p);
    // After clamping this fails only when the card is larger than the space between the margins;
    // the tolerance absorbs float rounding.
    const bool inside = b.x0 >= min_x - kTolerance && b.x1 <= screen.x1 - kTourCardMargin + kTolerance &&
                        b.y0 >= min_y - kTolerance && b.y1 <= screen.y1 - kTourCardMargin + kTolerance;
    if (inside && !touches(b, keep_clear)) return p;
  }
  // Nothing fits clear of the control: the least covering place, the
  // nearer one among places that cover about as much.
  TourCardPlace best = candidates[0];
  float best_overlap = overlap_area(box(best), keep_clear);
  float best_distance = centre_distance(box(best), s);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const Rect b = box(candidates[i]);
    const float overlap = overlap_area(b, keep_clear);
    const float distance = centre_distance(b, s);
    // Overlaps within 1 count as equal and the nearer place wins; a full tie keeps the earlier
    // candidate.
    if (overlap < best_overlap - 1.0f ||
        (std::fabs(overlap - best_overlap) <= 1.0f && distance < best_distance)) {
      best = candidates[i];
      best_overlap = overlap;
      best_distance = distance;
    }
  }
  return best;
}

TourCardButtons tour_card_buttons(std::size_t step_number, std::size_t total, TourTarget target,
                                  TourAdvance advance, const TourSpotlight& spot) {
  TourCardButtons out;
  const bool has_target = target != TourTarget::None;
  const bool missing = has_target && !spot.found;
  // A click step whose control was never recorded may be left by the button, otherwise the
  // operator would be stuck on it.
  const bool next_allowed = advance != TourAdvance::Click || !spot.found;
  out.last_step = step_number >= total;
  out.primary_enabled = out.last_step || next_allowed;
  out.show_missing_note = missing;
  if (missing) {
    out.hover = "Target not visible \xE2\x80\x94 continue without it";
  } else if (next_allowed) {
    out.hover = "Continue";
  } else {
    out.hover = "Click the highlighted control to continue";
  }
  return out;
}

}  // namespace mossvane
