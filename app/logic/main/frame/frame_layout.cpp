/*
 * Computes the window's bands, column widths and hit zones, and does the small bookkeeping that
 * spans frames. The functions hold no state of their own: the agent column's book, the kept
 * geometry, the pause time and the frame times belong to the caller and are updated through
 * references. The agent column and the effects pause compare each frame with what the previous
 * call stored, so they expect one call per frame.
 */
#include "main/frame/frame_layout.hpp"

#include <algorithm>
#include <cmath>

namespace mossvane {

// A width of 1000 gives 520, 600 gives 240 and 400 gives 120. Callers pass a finite width, since a
// clamp does not remove a NaN.
float sidebar_max_width(float available) { return std::clamp(available - 360.0f, 120.0f, 520.0f); }

float shown_sidebar_width(float preferred, float body, float agent_reserve) {
  const float room = std::isfinite(body) ? body : 0.0f;
  const float reserve = std::isfinite(agent_reserve) ? agent_reserve : kAgentColumnMinWidth;
  // For a body of 800 and a reserve of 380 this leaves 260, so a preferred 300 is shown as 260
  // while the caller's preferred value stays as it was.
  const float beside = std::max(kSidebarMinWidth, room - reserve - kMainAreaMinWidth);
  const float max = std::min(sidebar_max_width(room), beside);
  const float min = std::min(max, kSidebarMinWidth);
  if (!std::isfinite(preferred)) return std::clamp(kSidebarDefaultWidth, min, max);
  return std::clamp(preferred, min, max);
}

float switcher_pill_width(float available) {
  const float room = std::isfinite(available) ? std::max(available, 0.0f) : 0.0f;
  // The 54 subtracted below is the rest of the pair: a room of 300 gives 246, 150 gives 96, and 30
  // gives 0 instead of a negative width.
  const float pill = std::clamp(room - 8.0f, 200.0f, 440.0f);
  // Kept at 120 while the strip has room for that; a narrower strip (a
  // small window with a wide status button) narrows it further, so it is
  // never drawn under the buttons beside it.
  return std::max(std::min(pill, room - 54.0f), std::min(120.0f, std::max(room - 54.0f, 0.0f)));
}

float agent_column_max_width(float window_width) {
  const float w = std::isfinite(window_width) ? std::max(window_width, 1.0f) : 1.0f;
  return std::clamp(w - 360.0f, kAgentColumnMinWidth, 1000.0f);
}

float clamp_agent_ratio(float ratio) {
  if (!std::isfinite(ratio)) return 0.38f;
  return std::clamp(ratio, 0.15f, 0.65f);
}

float agent_column_target_width(float window_width, float ratio) {
  const float w = std::isnormal(window_width) && window_width > 0 ? window_width : 1200.0f;
  return std::clamp(w * clamp_agent_ratio(ratio), kAgentColumnMinWidth, agent_column_max_width(window_width));
}

// The remembered width follows the stored ratio until a drag takes over; when the drag ends, the
// width reached is turned back into a ratio for the caller to store.
AgentColumnFrame agent_column_frame(AgentColumnBook& book, float window_width, float stored_ratio,
                                    std::optional<float> dragged_width) {
  AgentColumnFrame out;
  const float w = std::isfinite(window_width) ? std::max(window_width, 1.0f) : 1.0f;
  out.max_width = agent_column_max_width(w);
  const float target = agent_column_target_width(w, stored_ratio);
  // Differences up to 1.5 count as the same width, so rounding between frames does not reset the
  // column.
  const bool width_changed = !book.last_window_width || std::fabs(*book.last_window_width - w) > 1.5f;
  book.last_window_width = w;
  const bool dragging = dragged_width.has_value();
  // The frame in which a drag ends is left out too: the stored ratio is still the old one there
  // and would pull the column back before the new ratio is taken.
  if (!dragging && !book.dragging_previous &&
      (!book.width || (width_changed && std::fabs(*book.width - target) > 1.5f))) {
    book.width = target;
  }
  if (dragging) book.width = *dragged_width;
  out.width = std::clamp(book.width.value_or(target), kAgentColumnMinWidth, out.max_width);
  // The clamped width is kept, so a drag beyond the limit is not remembered.
  book.width = out.width;
  if (book.dragging_previous && !dragging) {
    const float ratio = clamp_agent_ratio(out.width / w);
    // In a window of 1600, a drag ending at 640 gives 0.40; against a stored 0.38 that is
    // reported, while a change of 0.002 or less is not.
    if (!std::isfinite(stored_ratio) || std::fabs(ratio - stored_ratio) > 0.002f) out.ratio_to_store = ratio;
  }
  book.dragging_previous = dragging;
  return out;
}

FrameBands frame_bands(const Rect& screen, bool native_chrome) {
  FrameBands b;
  float top = screen.y0;
  if (!native_chrome) {
    b.title = Rect{screen.x0, screen.y0, screen.x1, screen.y0 + kTitleBarHeight};
    top = b.title.y1;
  }
  // On a screen too low for both bars the status bar starts where the title ends, so rail and body
  // shrink to no height instead of turning inside out.
  const float status_top = std::max(top, screen.y1 - kStatusBarHeight);
  b.status = Rect{screen.x0, status_top, screen.x1, screen.y1};
  b.rail = Rect{screen.x0, top, std::min(screen.x1, screen.x0 + kRailWidth), status_top};
  b.body = Rect{b.rail.x1, top, screen.x1, status_top};
  return b;
}

// The edge strips stop one zone short of each corner, which leaves the corners to the diagonal
// directions.
std::array<ResizeZone, 8> resize_zones(const Rect& s) {
  const float z = kResizeZone;
  return {{
      {{s.x0, s.y0 + z, s.x0 + z, s.y1 - z}, ResizeDirection::West},
      {{s.x1 - z, s.y0 + z, s.x1, s.y1 - z}, ResizeDirection::East},
      {{s.x0 + z, s.y0, s.x1 - z, s.y0 + z}, ResizeDirection::North},
      {{s.x0 + z, s.y1 - z, s.x1 - z, s.y1}, ResizeDirection::South},
      {{s.x0, s.y0, s.x0 + z, s.y0 + z}, ResizeDirection::NorthWest},
      {{s.x1 - z, s.y0, s.x1, s.y0 + z}, ResizeDirection::NorthEast},
      {{s.x0, s.y1 - z, s.x0 + z, s.y1}, ResizeDirection::SouthWest},
      {{s.x1 - z, s.y1 - z, s.x1, s.y1}, ResizeDirection::SouthEast},
  }};
}

HitAnswer chrome_hit_test(const ChromeRegions& r, float x, float y) {
  if (!r.enabled || r.maximized) return HitAnswer::Normal;
  for (const ResizeZone& zone : resize_zones(r.screen)) {
    if (!zone.rect.contains(x, y)) continue;
    // Relies on HitAnswer listing its resize values in the same order as ResizeDirection: South is
    // 3, and ResizeWest (2) plus 3 is ResizeSouth. A change to one enum must be made in the other.
    return static_cast<HitAnswer>(static_cast<int>(HitAnswer::ResizeWest) + static_cast<int>(zone.direction));
  }
  if (!r.title.contains(x, y)) return HitAnswer::Normal;
  for (const Rect& button : r.buttons) {
    if (button.contains(x, y)) return HitAnswer::Normal;
  }
  return HitAnswer::Draggable;
}

bool geometry_changed(WindowGeometry& kept, const WindowGeometry& now) {
  bool changed = false;
  if (kept.inner && now.inner && !(*kept.inner == *now.inner)) changed = true;
  if (kept.pixels_per_point && now.pixels_per_point &&
      std::fabs(*kept.pixels_per_point - *now.pixels_per_point) > 0.001f) {
    changed = true;
  }
  if (kept.maximized && now.maximized && *kept.maximized != *now.maximized) changed = true;
  // Unknown values are stored as well, so the first known value after an unknown one does not
  // count as a change.
  kept = now;
  return changed;
}

EffectsPause update_effects_pause(WindowGeometry& kept, double& pause_until,
                                  const WindowGeometry& now_geometry, double now, bool reduced_effects,
                                  bool scrolled, double settle_until) {
  EffectsPause out;
  if (geometry_changed(kept, now_geometry)) pause_until = now + 0.35;
  out.paused = now < pause_until || now < settle_until || reduced_effects;
  if (!reduced_effects && scrolled) {
    pause_until = now + 0.2;
    out.paused = true;
    // Slightly longer than the 200 ms pause, so the repaint finds it over and the effects return
    // even when nothing else asks for a frame.
    out.repaint_after_ms = 220;
  }
  return out;
}

void record_frame_time(std::deque<float>& times, float seconds) {
  // Leaving out zero and negative durations keeps the mean positive for the rate computed from it.
  if (!std::isfinite(seconds) || seconds <= 0.0f) return;
  times.push_back(seconds);
  while (times.size() > kFrameTimesKept) times.pop_front();
}

FrameRate frame_rate(const std::deque<float>& times) {
  FrameRate out;
  if (times.empty()) return out;
  double sum = 0;
  float max = 0;
  for (float t : times) {
    sum += t;
    max = std::max(max, t);
  }
  const double mean = sum / static_cast<double>(times.size());
  // The rate is the inverse of the mean duration, not a mean of rates: frames of 10 and 30 ms
  // average 20 ms, which is 50 fps.
  if (mean > 0) out.fps = static_cast<float>(1.0 / mean);
  out.mean_ms = static_cast<float>(mean * 1000.0);
  out.max_ms = max * 1000.0f;
  return out;
}

bool frame_has_operator_input(const FrameInput& input) {
  if (input.any_event) return true;
  // A button held still sends no event but counts as activity.
  for (bool held : input.buttons) {
    if (held) return true;
  }
  return input.wheel_x != 0.0f || input.wheel_y != 0.0f;
}

std::vector<float> scanline_rows(float top, float bottom) {
  std::vector<float> rows;
  // An infinite bottom would keep the loop below from ending. The bottom itself is included: 0 to
  // 9 gives 0, 3, 6 and 9.
  if (!std::isfinite(top) || !std::isfinite(bottom)) return rows;
  for (float y = top; y <= bottom; y += 3.0f) rows.push_back(y);
  return rows;
}

}  // namespace mossvane
