// The canvas geometry: border points, link culling, the arrow head, lanes
// from card groups and the collapse toggle's hit test.
#include "board/board_geometry.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(BoardGeometry, BorderPointsOfAHundredByFiftyRectangle) {
  const BoardRect r{-50, -25, 50, 25};
  const std::pair<BoardPoint, BoardPoint> rows[] = {
      {{200, 0}, {50, 0}}, {{0, 200}, {0, 25}},  {{200, 200}, {25, 25}},
      {{0, 0}, {0, 0}},    {{-10, 0}, {-50, 0}},  // a target inside still reaches the border
  };
  for (const auto& [target, expected] : rows) {
    const BoardPoint p = border_point_toward(r, target);
    EXPECT_FLOAT_EQ(p.x, expected.x) << target.x << "," << target.y;
    EXPECT_FLOAT_EQ(p.y, expected.y) << target.x << "," << target.y;
  }
}

TEST(BoardGeometry, LinksAcrossTheViewStayAndLinksBesideItGo) {
  const BoardRect view{0, 0, 100, 100};
  // One card left, one right: the line between them crosses the view.
  EXPECT_TRUE(edge_may_be_visible({-300, 40, -200, 60}, {300, 40, 400, 60}, view));
  // Both left, centres more than 8 beyond the left edge.
  EXPECT_FALSE(edge_may_be_visible({-300, 40, -200, 60}, {-100, 0, -20, 20}, view));
  // Touching the view counts.
  EXPECT_TRUE(edge_may_be_visible({-50, 0, 0, 10}, {-300, 0, -200, 10}, view));
  // Centres within 8 of the edge still keep the link.
  EXPECT_TRUE(edge_may_be_visible({-14, 40, -0.5f, 60}, {-14, 60, -0.5f, 80}, view));
}

TEST(BoardGeometry, TheArrowHeadIsFiveAndAHalfLongAndFourNinetyFiveWide) {
  const auto p = arrow_head_points({10, 0}, {1, 0});
  EXPECT_FLOAT_EQ(p[0].x, 10);
  EXPECT_FLOAT_EQ(p[1].x, 4.5f);
  EXPECT_FLOAT_EQ(p[1].y, 2.475f);
  EXPECT_FLOAT_EQ(p[2].y, -2.475f);
}

TEST(BoardGeometry, LanesSkipSingleCardsGrowTheUnionAndNameMissingCampaignsByCompactId) {
  Campaign known;
  known.id = "cmp_known";
  known.title = "Known";
  known.status = CampaignState::Paused;
  std::map<std::string, const Campaign*> by_id{{known.id, &known}};
  Quest live;
  live.id = "m_live";
  live.campaign_id = "cmp_known";
  std::vector<Quest> missions{live};
  std::set<std::string> live_ids{"m_live"};
  const std::vector<CardGroup> groups{
      {"", {0, 0, 196, 88}, 2, 0, 2},
      {"cmp_4f2a9c1e-77", {0, 0, 446, 88}, 2, 1, 1},
      {"cmp_known", {10, 10, 20, 20}, 3, 0, 3},
      {"cmp_single", {0, 0, 196, 88}, 1, 0, 1},
  };
  CampaignLaneIterator it{&groups, 0, &by_id, &missions, &live_ids};
  std::vector<CampaignLane> lanes;
  while (auto lane = next_campaign_lane(it)) lanes.push_back(*lane);
  ASSERT_EQ(lanes.size(), 3u);
  EXPECT_EQ(lanes[0].label, "Standalone");
  EXPECT_TRUE(lanes[0].is_standalone);
  EXPECT_FALSE(lanes[0].campaign_id);
  EXPECT_EQ(lanes[1].label, "cmp_4f2a9c");
  EXPECT_EQ(lanes[1].status, CampaignState::Running);
  EXPECT_FLOAT_EQ(lanes[1].frame.width(), 446 + 68);
  EXPECT_FLOAT_EQ(lanes[1].frame.height(), 88 + 104);
  EXPECT_EQ(lanes[1].done_count, 1u);
  EXPECT_EQ(lanes[2].label, "Known");
  EXPECT_EQ(lanes[2].status, CampaignState::Paused);
  EXPECT_TRUE(lanes[2].live);
  EXPECT_FALSE(lanes[1].live);
}

TEST(BoardGeometry, TheToggleSitsFourPointsIntoTheHeaderAndLaterLanesWin) {
  const BoardRect canvas{0, 0, 1000, 800};  // centre (500, 400)
  CampaignLane a;
  a.campaign_id = "a";
  a.frame = {-500, -400, 0, 0};  // on screen (0, 0) .. (500, 400) at zoom 1
  CampaignLane b = a;
  b.campaign_id = "b";
  // At zoom 1 the header is 28 high below a 7 inset: the square is 26, from
  // x 11 to 37 and y 8 to 34, grown by 3 for the hit.
  EXPECT_EQ(lane_toggle_at(canvas, {a}, {9, 6}, {0, 0}, 1.0f), "a");
  EXPECT_EQ(lane_toggle_at(canvas, {a}, {39, 36}, {0, 0}, 1.0f), "a");
  EXPECT_FALSE(lane_toggle_at(canvas, {a}, {41, 20}, {0, 0}, 1.0f));
  EXPECT_EQ(lane_toggle_at(canvas, {a, b}, {20, 20}, {0, 0}, 1.0f), "b");
  EXPECT_FALSE(lane_toggle_at(canvas, {a}, {20, 20}, {0, 0}, 0.33f));
  CampaignLane standalone = a;
  standalone.is_standalone = true;
  EXPECT_FALSE(lane_toggle_at(canvas, {standalone}, {20, 20}, {0, 0}, 1.0f));
  // Narrower than 40 points after the inset: no toggle.
  CampaignLane narrow = a;
  narrow.frame = {-500, -400, -450, 0};
  EXPECT_FALSE(lane_toggle_at(canvas, {narrow}, {12, 20}, {0, 0}, 1.0f));
  // A collapsed node: inset 8, band from y 10 to 8 + min(25, 0.42 × 384) − 2.
  CampaignLane node = a;
  node.is_collapsed = true;
  EXPECT_EQ(lane_toggle_at(canvas, {node}, {15 + 2, 10 + 2}, {0, 0}, 1.0f), "a");
  EXPECT_FALSE(lane_toggle_at(canvas, {node}, {15, 40}, {0, 0}, 1.0f));
}

class CountingWaker : public Waker {
 public:
  void request_repaint(std::source_location = {}) override {}
  void request_repaint_after(std::uint32_t ms, std::source_location = {}) override { last = ms; }
  std::uint32_t last = 0;
};

TEST(BoardGeometry, AnimationRepaintsFollowTheWindowFocus) {
  CountingWaker waker;
  request_animation_repaint(waker, true, "blueprint.live");
  EXPECT_EQ(waker.last, 50u);
  request_animation_repaint(waker, false, "blueprint.live");
  EXPECT_EQ(waker.last, 125u);
}

}  // namespace
}  // namespace mossvane
