// The blueprint canvas's geometry: where a link meets a card, which links
// can be skipped, the arrow head, the campaign lanes built from the card
// groups, the hit test of a lane's collapse toggle, and the pacing of
// repaints while something on the board animates.
//
// A canvas point p is drawn at the centre of the canvas's screen rectangle,
// plus the pan, plus p × zoom.
//
// Pure functions; any thread (the repaint pacing calls the thread-safe
// waker). Nothing fails.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/waker.hpp"
#include "board/board_state.hpp"

namespace mossvane {

// The point where the ray from the rectangle's centre toward `target`
// crosses the rectangle's border; the centre for a target at the centre.
BoardPoint border_point_toward(const BoardRect& rect, BoardPoint target);

// Either card overlaps the view (touching counts), else the box spanned by
// their centres, grown by 8, does.
bool edge_may_be_visible(const BoardRect& a, const BoardRect& b, const BoardRect& view);

// The arrow head's corners: the tip, then tip − 5.5 d ± 2.475 n with
// n = (−d.y, d.x).
std::array<BoardPoint, 3> arrow_head_points(BoardPoint tip, BoardPoint direction);

// One accumulated group of cards: its key (a campaign id, or empty for the
// missions without campaign), the union of its card rectangles and its
// counts.
struct CardGroup {
  std::string key;
  BoardRect bounds;
  std::uint64_t cards = 0;
  std::uint64_t done = 0;
  std::uint64_t open = 0;
};

// Walks the card groups in key order and yields their lanes.
struct CampaignLaneIterator {
  const std::vector<CardGroup>* groups = nullptr;
  std::size_t next = 0;
  const std::map<std::string, const Campaign*>* campaigns = nullptr;
  const std::vector<Quest>* missions = nullptr;
  const std::set<std::string>* live_mission_ids = nullptr;
};
// Groups of fewer than 2 cards give no lane; the lane's frame is the
// group's bounds grown by 34 left and right and by 52 above and below.
std::optional<CampaignLane> next_campaign_lane(CampaignLaneIterator& lanes);

// The campaign whose collapse toggle lies under the pointer (later lanes
// win; standalone lanes never hit); none below zoom 0.34.
std::optional<std::string> lane_toggle_at(const BoardRect& canvas, const std::vector<CampaignLane>& lanes,
                                          BoardPoint pointer, BoardPoint pan, float zoom);

// The canvas rectangle of a blueprint rectangle on screen.
BoardRect blueprint_to_screen(const BoardRect& canvas, const BoardRect& r, BoardPoint pan, float zoom);

// Counts `reason` as a wake-up and asks for the next frame in 50 ms with
// the window focused, 125 ms without.
void request_animation_repaint(Waker& waker, bool window_focused, std::string_view reason);
std::uint32_t animation_repaint_ms(bool window_focused);

}  // namespace mossvane
