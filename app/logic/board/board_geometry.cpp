/*
 * Does the board canvas's geometry for links, lanes and toggles, and paces animation repaints.
 * Card groups become lanes one call at a time, with the position kept in the caller's iterator.
 * The resulting lanes feed the toggle hit test, which places each frame through the same pan and
 * zoom transform that blueprint_to_screen offers to callers.
 */
#include "board/board_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/perf.hpp"
#include "board/board_labels.hpp"
#include "board/campaign_rows.hpp"

namespace mossvane {

BoardPoint border_point_toward(const BoardRect& rect, BoardPoint target) {
  const BoardPoint c{(rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f};
  const float dx = std::abs(target.x - c.x);
  const float dy = std::abs(target.y - c.y);
  // Without a direction both scales below would be infinite, and infinity times a zero offset is
  // NaN.
  if (dx < 0.001f && dy < 0.001f) return c;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float sx = dx < 0.001f ? kInf : rect.width() * 0.5f / dx;
  const float sy = dy < 0.001f ? kInf : rect.height() * 0.5f / dy;
  // The smaller scale belongs to the side the ray meets first. For a 100 by 50 rectangle at the
  // origin and target (200, 200), sx is 0.25 and sy 0.125, giving (25, 25).
  const float s = sy < sx ? sy : sx;
  return {c.x + (target.x - c.x) * s, c.y + (target.y - c.y) * s};
}

namespace {

bool overlaps(const BoardRect& a, const BoardRect& b) {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

bool edge_may_be_visible(const BoardRect& a, const BoardRect& b, const BoardRect& view) {
  if (overlaps(a, view) || overlaps(b, view)) return true;
  const float ax = (a.x0 + a.x1) * 0.5f, ay = (a.y0 + a.y1) * 0.5f;
  const float bx = (b.x0 + b.x1) * 0.5f, by = (b.y0 + b.y1) * 0.5f;
  // The box is a coarse test: a diagonal link may pass it yet miss the view, but a straight line
  // between the centres that crosses the view is kept.
  const BoardRect span{std::min(ax, bx) - 8.0f, std::min(ay, by) - 8.0f, std::max(ax, bx) + 8.0f,
                       std::max(ay, by) + 8.0f};
  return overlaps(span, view);
}

std::array<BoardPoint, 3> arrow_head_points(BoardPoint tip, BoardPoint d) {
  // A quarter turn of d. Nothing here normalises d, so it must have unit length or the head scales
  // with it.
  const BoardPoint n{-d.y, d.x};
  const BoardPoint back{tip.x - 5.5f * d.x, tip.y - 5.5f * d.y};
  return {tip, BoardPoint{back.x + 2.475f * n.x, back.y + 2.475f * n.y},
          BoardPoint{back.x - 2.475f * n.x, back.y - 2.475f * n.y}};
}

std::optional<CampaignLane> next_campaign_lane(CampaignLaneIterator& it) {
  static const std::vector<Quest> kNoMissions;
  static const std::set<std::string> kNoLive;
  while (it.groups && it.next < it.groups->size()) {
    // Advancing before the size check keeps a skipped group from being read again.
    const CardGroup& g = (*it.groups)[it.next++];
    if (g.cards < 2) continue;
    CampaignLane lane;
    if (g.key.empty()) {
      lane.label = "Standalone";
      lane.is_standalone = true;
      lane.status = CampaignState::Running;
    } else {
      const Campaign* campaign = nullptr;
      if (it.campaigns) {
        const auto found = it.campaigns->find(g.key);
        if (found != it.campaigns->end()) campaign = found->second;
      }
      // A campaign not found still gets its lane, with a shortened key as label and Running as
      // status.
      lane.label = campaign ? campaign->title : compact_id_label(g.key);
      lane.status = campaign ? campaign->status : CampaignState::Running;
      lane.campaign_id = g.key;
      lane.live = campaign_is_live(g.key, it.missions ? *it.missions : kNoMissions,
                                   it.live_mission_ids ? *it.live_mission_ids : kNoLive);
    }
    lane.mission_count = g.cards;
    lane.done_count = g.done;
    lane.open_count = g.open;
    lane.frame =
        BoardRect{g.bounds.x0 - 34.0f, g.bounds.y0 - 52.0f, g.bounds.x1 + 34.0f, g.bounds.y1 + 52.0f};
    return lane;
  }
  return std::nullopt;
}

// The pan is added after scaling, so it is in screen units and does not grow with the zoom.
BoardRect blueprint_to_screen(const BoardRect& canvas, const BoardRect& r, BoardPoint pan, float zoom) {
  const float cx = (canvas.x0 + canvas.x1) * 0.5f + pan.x;
  const float cy = (canvas.y0 + canvas.y1) * 0.5f + pan.y;
  return {cx + r.x0 * zoom, cy + r.y0 * zoom, cx + r.x1 * zoom, cy + r.y1 * zoom};
}

std::optional<std::string> lane_toggle_at(const BoardRect& canvas, const std::vector<CampaignLane>& lanes,
                                          BoardPoint pointer, BoardPoint pan, float zoom) {
  if (zoom < 0.34f || lanes.empty()) return std::nullopt;
  const float p = clampf(8.0f * zoom, 5.0f, 10.0f);
  const float q = clampf(7.0f * zoom, 4.0f, 9.0f);
  const float header = 2.0f * clampf(14.0f * zoom, 11.0f, 17.0f);
  const float cap = clampf(25.0f * zoom, 15.0f, 30.0f);
  // Walks backwards so that where toggles overlap, the last lane answers.
  for (auto lane = lanes.rbegin(); lane != lanes.rend(); ++lane) {
    if (lane->is_standalone) continue;
    const BoardRect s = blueprint_to_screen(canvas, lane->frame, pan, zoom);
    BoardRect band;
    if (lane->is_collapsed) {
      const BoardRect in{s.x0 + p, s.y0 + p, s.x1 - p, s.y1 - p};
      // Both terms of the min must reach 24 for this band to pass the height limit below.
      band = {in.x0 + 3.0f, in.y0 + 2.0f, in.x1 - 3.0f, in.y0 + std::min(cap, 0.42f * in.height()) - 2.0f};
    } else {
      band = {s.x0 + q, s.y0 + q, s.x1 - q, s.y0 + q + header};
    }
    if (band.width() < 40.0f || band.height() < 20.0f) continue;
    const float side = clampf(band.height(), 20.0f, 26.0f);
    const float left = band.x0 + 4.0f;
    const float top = band.y0 + (band.height() - side) * 0.5f;
    // For an expanded lane at zoom 0.5 the inset is 4 and the side 22, so the hit area spans 5 to
    // 33 across and 1 to 29 down from the frame's corner.
    const BoardRect hit{left - 3.0f, top - 3.0f, left + side + 3.0f, top + side + 3.0f};
    if (pointer.x >= hit.x0 && pointer.x <= hit.x1 && pointer.y >= hit.y0 && pointer.y <= hit.y1) {
      // A lane without an id does not end the search; earlier lanes are still tried.
      if (lane->campaign_id) return lane->campaign_id;
    }
  }
  return std::nullopt;
}

// About 20 frames a second with focus and 8 without.
std::uint32_t animation_repaint_ms(bool window_focused) { return window_focused ? 50 : 125; }

void request_animation_repaint(Waker& waker, bool window_focused, std::string_view reason) {
  perf_count(reason);
  waker.request_repaint_after(animation_repaint_ms(window_focused));
}

}  // namespace mossvane
