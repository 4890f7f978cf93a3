// The campaign list's order and search, the review count and the clean-up
// count, over board states built as the stores would give them.
#include "board/campaign_rows.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

Campaign campaign(std::string id, std::string title, CampaignState status, std::string created) {
  Campaign c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.goal = "goal of " + c.title;
  c.status = status;
  c.created_at = std::move(created);
  return c;
}

Quest mission(std::string id, std::string campaign, QuestStatus status, bool archived = false) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.status = status;
  q.archived = archived;
  return q;
}

std::vector<std::string> titles(const MissionBoardState& board) {
  std::vector<std::string> out;
  for (const CampaignRow& row : campaign_rows(board)) out.push_back(row.campaign.title);
  return out;
}

TEST(CampaignRows, LiveFirstThenShippingBlockedPausedRunnableReviewDoneAborted) {
  MissionBoardState board;
  board.campaigns = {
      campaign("c1", "aborted", CampaignState::Aborted, "2024-01-09"),
      campaign("c2", "done", CampaignState::Done, "2024-01-09"),
      campaign("c3", "review", CampaignState::ReadyForReview, "2024-01-09"),
      campaign("c4", "runnable", CampaignState::Running, "2024-01-09"),
      campaign("c5", "planning", CampaignState::Planning, "2024-01-09"),
      campaign("c6", "paused", CampaignState::Paused, "2024-01-09"),
      campaign("c7", "paused blocked", CampaignState::Paused, "2024-01-01"),
      campaign("c8", "shipping", CampaignState::Promoting, "2024-01-09"),
      campaign("c9", "live", CampaignState::Running, "2024-01-01"),
  };
  board.missions = {mission("m7", "c7", QuestStatus::Blocked), mission("m9", "c9", QuestStatus::Active)};
  board.live_missions = {"m9"};
  EXPECT_EQ(titles(board), (std::vector<std::string>{"live", "shipping", "paused blocked", "paused",
                                                     "planning", "runnable", "review", "done", "aborted"}));
  // Not live, a running campaign is "ready" and sorts with the runnable ones.
  board.live_missions.clear();
  const std::vector<CampaignRow> rows = campaign_rows(board);
  EXPECT_EQ(rows[0].campaign.title, "shipping");
  EXPECT_EQ(campaign_chip_label(CampaignState::Running, false), "ready");
  EXPECT_EQ(campaign_chip_label(CampaignState::Running, true), "running");
  EXPECT_EQ(campaign_chip_label(CampaignState::ReadyForReview, true), "review");
  // The conductor's campaign is live without a mission in flight.
  board.driven_campaign = "c4";
  EXPECT_EQ(titles(board).front(), "runnable");
}

TEST(CampaignRows, EqualRanksAreNewestFirstThenByTitle) {
  MissionBoardState board;
  board.campaigns = {campaign("a", "b-title", CampaignState::Planning, "2024-01-01"),
                     campaign("b", "a-title", CampaignState::Planning, "2024-01-01"),
                     campaign("c", "z-title", CampaignState::Planning, "2024-02-01")};
  EXPECT_EQ(titles(board), (std::vector<std::string>{"z-title", "a-title", "b-title"}));
}

TEST(CampaignRows, QueriesMatchBlockedAndProgressAndTheSwitchesHideStatuses) {
  MissionBoardState board;
  board.campaigns = {campaign("c1", "Alpha", CampaignState::Running, "1"),
                     campaign("c2", "Beta", CampaignState::Running, "2"),
                     campaign("c3", "Unblock the gate", CampaignState::Done, "3")};
  board.missions = {mission("a1", "c1", QuestStatus::Blocked)};
  for (int i = 0; i < 5; ++i) {
    board.missions.push_back(
        mission("b" + std::to_string(i), "c2", i < 3 ? QuestStatus::Completed : QuestStatus::Active));
  }
  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"block", {"Alpha", "Unblock the gate"}},
      {" 3/5 ", {"Beta"}},
      {"READY", {"Alpha", "Beta"}},
      {"goal of beta", {"Beta"}},
      {"c3", {"Unblock the gate"}},
  };
  for (const Case& c : cases) {
    board.campaign_query = c.query;
    EXPECT_EQ(titles(board), c.titles) << c.query;
  }
  board.campaign_query.clear();
  board.campaign_filters[static_cast<std::size_t>(CampaignState::Done)] = false;
  EXPECT_EQ(titles(board), (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST(CampaignRows, TheReviewCountFollowsTheBadgeSwitchAndCleanUpIgnoresArchived) {
  MissionBoardState board;
  for (int i = 0; i < 3; ++i) {
    board.campaigns.push_back(campaign("r" + std::to_string(i), "r", CampaignState::ReadyForReview, "1"));
  }
  board.campaigns.push_back(campaign("x", "x", CampaignState::Running, "1"));
  EXPECT_EQ(review_count(board), 3u);
  board.review_badge_off = true;
  EXPECT_EQ(review_count(board), 0u);

  EXPECT_EQ(cleanup_count(board), 0u);
  board.missions = {mission("1", "", QuestStatus::Completed), mission("2", "", QuestStatus::Failed),
                    mission("3", "", QuestStatus::Completed, true), mission("4", "", QuestStatus::Active)};
  EXPECT_EQ(cleanup_count(board), 2u);
}

TEST(CampaignRows, ThePulseIsATriangleEvery1100MsAndRepaintsFollowFocus) {
  EXPECT_NEAR(campaign_pulse(0.0), 0.0f, 1e-6);
  EXPECT_NEAR(campaign_pulse(0.55), 1.0f, 1e-5);
  EXPECT_NEAR(campaign_pulse(1.1 + 0.275), 0.5f, 1e-5);
  EXPECT_EQ(campaign_repaint_ms(true), 50u);
  EXPECT_EQ(campaign_repaint_ms(false), 125u);
}

TEST(CampaignRows, LiveRowsAreByTitleWithTheAgentOrTheDefaultGlyph) {
  MissionBoardState board;
  board.missions = {mission("m1", "c", QuestStatus::Active), mission("m2", "c", QuestStatus::Active)};
  board.missions[0].name = "Zeta";
  board.missions[1].name = "Alpha";
  board.missions[0].assigned_agent = "agt_1";
  Agent a;
  a.id = "agt_1";
  a.display_name = "Ada";
  board.agent_index["agt_1"] = a;
  EXPECT_TRUE(live_rows(board).empty());
  board.live_missions = {"m1", "m2"};
  const std::vector<LiveRow> rows = live_rows(board);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "Alpha");
  EXPECT_EQ(rows[0].agent_name, "agent");
  EXPECT_EQ(rows[0].glyph, "\xEE\x9D\xA2");
  EXPECT_EQ(rows[1].agent_name, "Ada");
}

}  // namespace
}  // namespace mossvane
