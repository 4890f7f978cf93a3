// The campaign list's order and search, the review count and the clean-up
// count, over board states built as the stores would give them.
#include "board/campaign_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "brain/quest_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// The goal is built from c.title because the parameter has been moved from by then. Searches such
// as "goal of beta" rely on this text.
Campaign campaign(std::string id, std::string title, CampaignState status, std::string created) {
  Campaign c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.goal = "goal of " + c.title;
  c.status = status;
  c.created_at = std::move(created);
  return c;
}

// The name reads q.id, not the moved-from parameter.
Quest mission(std::string id, std::string campaign, QuestStatus status, bool archived = false) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.status = status;
  q.archived = archived;
  return q;
}

// Goes through campaign_rows, so what it returns reflects the switches, the query and the sort
// together.
std::vector<std::string> titles(const BoardState& board) {
  std::vector<std::string> out;
  for (const CampaignRow& row : campaign_rows(board)) out.push_back(row.campaign.title);
  return out;
}

TEST(CampaignRows, LiveFirstThenShippingBlockedPausedRunnableReviewDoneAborted) {
  BoardState board;
  // Stored in nearly the reverse of the expected order. "paused blocked" and "live" carry the
  // oldest date, so they can only come early by rank.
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
  // The blocked mission lifts c7 to {1, 0}, ahead of the plain paused campaign at {1, 1}. The
  // active one makes c9 live once its id is listed as in flight.
  board.missions = {mission("m7", "c7", QuestStatus::Blocked), mission("m9", "c9", QuestStatus::Active)};
  board.live_mission_ids = {"m9"};
  EXPECT_EQ(titles(board), (std::vector<std::string>{"live", "shipping", "paused blocked", "paused",
                                                     "planning", "runnable", "review", "done", "aborted"}));
  // Not live, a running campaign is "ready" and sorts with the runnable ones.
  board.live_mission_ids.clear();
  // With no run in flight c9 falls back to {2, 1}, and shipping at {0, 1} becomes the first row.
  const std::vector<CampaignRow> rows = campaign_rows(board);
  EXPECT_EQ(rows[0].campaign.title, "shipping");
  EXPECT_EQ(campaign_chip_label(CampaignState::Running, false), "ready");
  EXPECT_EQ(campaign_chip_label(CampaignState::Running, true), "running");
  EXPECT_EQ(campaign_chip_label(CampaignState::ReadyForReview, true), "review");
  // The conductor's campaign is live while its step is on its way; with
  // nothing going it waits, says so and offers Resume (it neither pulses
  // nor sorts with the driving ones).
  board.missions.push_back(mission("m4", "c4", QuestStatus::Active));
  // No mission is listed as in flight here, so c4 can be live only through the conductor's step.
  board.driven_campaign = "c4";
  board.conductor_working = true;
  std::vector<CampaignRow> driven = campaign_rows(board);
  // An assertion rather than an expectation, as the checks after it describe this very row.
  ASSERT_EQ(driven.front().campaign.title, "runnable");
  EXPECT_TRUE(driven.front().live);
  EXPECT_EQ(driven.front().display.word, "driving now");
  board.conductor_working = false;
  driven = campaign_rows(board);
  // Without the step on its way c4 returns to {2, 1}, so shipping leads again.
  EXPECT_EQ(driven.front().campaign.title, "shipping");
  const auto stalled =
      std::find_if(driven.begin(), driven.end(), [](const CampaignRow& r) { return r.campaign.id == "c4"; });
  ASSERT_NE(stalled, driven.end());
  EXPECT_FALSE(stalled->live);
  EXPECT_EQ(stalled->display.word, "stalled");
  EXPECT_EQ(stalled->display.control, CampaignControl::Resume);
  // A question of its run waits: neither driving nor a control to press.
  board.asking_campaigns = {"c4"};
  // A run is now in flight as well, which shows that the question outweighs it: the row must still
  // not be live.
  board.live_mission_ids = {"m4"};
  driven = campaign_rows(board);
  const auto asking =
      std::find_if(driven.begin(), driven.end(), [](const CampaignRow& r) { return r.campaign.id == "c4"; });
  ASSERT_NE(asking, driven.end());
  EXPECT_FALSE(asking->live);
  EXPECT_EQ(asking->display.word, "needs your answer");
  EXPECT_EQ(asking->display.control, CampaignControl::None);
}

TEST(CampaignRows, EqualRanksAreNewestFirstThenByTitle) {
  BoardState board;
  // All three rank {2, 0}. "z-title" is the newest and leads despite its title; the other two
  // share a date, so their titles decide, against their stored order.
  board.campaigns = {campaign("a", "b-title", CampaignState::Planning, "2024-01-01"),
                     campaign("b", "a-title", CampaignState::Planning, "2024-01-01"),
                     campaign("c", "z-title", CampaignState::Planning, "2024-02-01")};
  EXPECT_EQ(titles(board), (std::vector<std::string>{"z-title", "a-title", "b-title"}));
}

TEST(CampaignRows, QueriesMatchBlockedAndProgressAndTheSwitchesHideStatuses) {
  BoardState board;
  board.campaigns = {campaign("c1", "Alpha", CampaignState::Running, "1"),
                     campaign("c2", "Beta", CampaignState::Running, "2"),
                     campaign("c3", "Unblock the gate", CampaignState::Done, "3")};
  board.missions = {mission("a1", "c1", QuestStatus::Blocked)};
  // Gives c2 three completed missions out of five, the "3/5" searched for below.
  for (int i = 0; i < 5; ++i) {
    board.missions.push_back(
        mission("b" + std::to_string(i), "c2", i < 3 ? QuestStatus::Completed : QuestStatus::Active));
  }
  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  // "block" finds Alpha through its blocked mission and the third campaign through its title. "
  // 3/5 " must be trimmed and "READY" lowered before they match. Alpha precedes the newer Beta
  // because a blocked mission ranks it {1, 0} against {2, 1}.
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
  // Cleared first, so that the switch alone explains the missing row.
  board.campaign_query.clear();
  board.campaign_status_filters[static_cast<std::size_t>(CampaignState::Done)] = false;
  EXPECT_EQ(titles(board), (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST(CampaignRows, TheReviewCountFollowsTheBadgeSwitchAndCleanUpIgnoresArchived) {
  BoardState board;
  for (int i = 0; i < 3; ++i) {
    board.campaigns.push_back(campaign("r" + std::to_string(i), "r", CampaignState::ReadyForReview, "1"));
  }
  // A running campaign that must not add to the three in review.
  board.campaigns.push_back(campaign("x", "x", CampaignState::Running, "1"));
  EXPECT_EQ(review_count(board), 3u);
  board.review_badge_off = true;
  EXPECT_EQ(review_count(board), 0u);

  // No missions yet, so there is nothing to clean up.
  EXPECT_EQ(cleanup_count(board), 0u);
  // The first two count, as one completed and one failed mission. The third is completed but
  // archived, and the fourth is still active.
  board.missions = {mission("1", "", QuestStatus::Completed), mission("2", "", QuestStatus::Failed),
                    mission("3", "", QuestStatus::Completed, true), mission("4", "", QuestStatus::Active)};
  EXPECT_EQ(cleanup_count(board), 2u);
}

TEST(CampaignRows, ThePulseIsATriangleEvery1100MsAndRepaintsFollowFocus) {
  EXPECT_NEAR(campaign_pulse(0.0), 0.0f, 1e-6);
  // Half of the 1.1 s period is the peak.
  EXPECT_NEAR(campaign_pulse(0.55), 1.0f, 1e-5);
  // A quarter of the way into the second period, which shows that the wave repeats: the phase is
  // 0.25 and the value 0.5.
  EXPECT_NEAR(campaign_pulse(1.1 + 0.275), 0.5f, 1e-5);
  EXPECT_EQ(campaign_repaint_ms(true), 50u);
  EXPECT_EQ(campaign_repaint_ms(false), 125u);
}

TEST(CampaignRows, LiveRowsAreByTitleWithTheAgentOrTheDefaultGlyph) {
  BoardState board;
  // Renamed below to "Zeta" and "Alpha", so the expected title order is the reverse of the stored
  // one.
  board.missions = {mission("m1", "c", QuestStatus::Active), mission("m2", "c", QuestStatus::Active)};
  board.missions[0].name = "Zeta";
  board.missions[1].name = "Alpha";
  board.missions[0].assigned_agent = "agt_1";
  Agent a;
  a.id = "agt_1";
  a.display_name = "Ada";
  board.roster["agt_1"] = a;
  // Both missions are active, yet without ids in flight there are no rows.
  EXPECT_TRUE(live_rows(board).empty());
  board.live_mission_ids = {"m1", "m2"};
  const std::vector<LiveRow> rows = live_rows(board);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "Alpha");
  // Alpha's mission has no agent assigned, so it shows the default name and glyph; Zeta's takes
  // its name from the roster.
  EXPECT_EQ(rows[0].agent_name, "agent");
  EXPECT_EQ(rows[0].glyph, "\xEE\x9D\xA2");
  EXPECT_EQ(rows[1].agent_name, "Ada");
}

TEST(CampaignRows, LiveRowsTellTheirStatusByWordAndColour) {
  const struct {
    QuestStatus status;
    std::string_view word;
    Rgba colour;
  } cases[] = {{QuestStatus::Active, "running", rgb(90, 209, 230)},
               {QuestStatus::Completed, "done", rgb(57, 217, 138)},
               {QuestStatus::Failed, "failed", rgb(208, 87, 87)},
               {QuestStatus::Blocked, "blocked", rgb(255, 180, 84)}};
  // Calls live_swarm_status directly, because live_rows would drop the completed and failed
  // missions before they got a word.
  for (const auto& c : cases) {
    EXPECT_EQ(live_swarm_status(c.status).first, c.word);
    EXPECT_EQ(live_swarm_status(c.status).second, c.colour) << c.word;
  }
  // A blocked mission an agent still drives is swarm work; a finished one is not.
  BoardState board;
  // Both missions are listed as in flight, so the status alone decides which one gets a row.
  board.missions = {mission("m1", "c", QuestStatus::Blocked), mission("m2", "c", QuestStatus::Completed)};
  board.live_mission_ids = {"m1", "m2"};
  const std::vector<LiveRow> rows = live_rows(board);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].mission_id, "m1");
}

TEST(BoardListModel, StampsAreAbsentWithoutFilesAndFollowTheModificationTime) {
  testing::TempDir dir;
  EXPECT_FALSE(quest_store_stamp(dir.path()));
  EXPECT_FALSE(campaign_store_stamp(dir.path()));
  // Two absent stamps compare equal, so a store that does not exist yet does not look like a
  // change.
  EXPECT_EQ(quest_store_stamp(dir.path()), quest_store_stamp(dir.path()));
  // An output stream does not create directories, so the folder has to exist before the file is
  // written.
  std::filesystem::create_directories(quests_file_path(dir.path()).parent_path());
  { std::ofstream(campaigns_file_path(dir.path())) << "[]"; }
  // The stream above is a temporary and is closed by now, so writing it cannot move the time after
  // this stamp is taken.
  const auto first = campaign_store_stamp(dir.path());
  ASSERT_TRUE(first);
  // Sets the time five seconds ahead instead of writing again, as two quick writes could get the
  // same time on a file system with coarse stamps.
  std::filesystem::last_write_time(
      campaigns_file_path(dir.path()),
      std::filesystem::last_write_time(campaigns_file_path(dir.path())) + std::chrono::seconds(5));
  EXPECT_NE(campaign_store_stamp(dir.path()), first);
}

TEST(BoardListModel, TheMissionFilterLowerCasesTheFieldsAndSkipsAMissingNextAction) {
  Quest q;
  q.name = "Gate Check";
  // The literal is split because a hex escape takes every hex digit after it: joined up, the B and
  // E of "BER" would be read as part of \x9C. The lower-case query below is split for the same
  // reason.
  q.description =
      "\xC3\x9C"
      "BER build";  // Ü
  EXPECT_TRUE(mission_matches_filter(q, ""));
  EXPECT_TRUE(mission_matches_filter(q, "gate"));
  EXPECT_TRUE(mission_matches_filter(q,
                                     "\xC3\xBC"
                                     "ber"));
  // The next action is not set yet, so this word is nowhere in the mission; the last check sets it
  // and finds a word from it.
  EXPECT_FALSE(mission_matches_filter(q, "deploy"));
  q.next_action = "Deploy TONIGHT";
  EXPECT_TRUE(mission_matches_filter(q, "tonight"));
}

TEST(BoardListModel, RowsMatchProgressAndBlockedAndAnEmptyCampaignIsZeroOfZero) {
  std::vector<Campaign> campaigns{campaign("c1", "Alpha", CampaignState::Running, "1"),
                                  campaign("c2", "Beta", CampaignState::Running, "2"),
                                  campaign("c3", "Empty", CampaignState::Planning, "3")};
  std::vector<Quest> missions;
  // The first three of seven are completed, hence "3/7"; a3 to a6 stay active.
  for (int i = 0; i < 7; ++i)
    missions.push_back(
        mission("a" + std::to_string(i), "c1", i < 3 ? QuestStatus::Completed : QuestStatus::Active));
  missions.push_back(mission("b0", "c2", QuestStatus::Blocked));
  const std::set<std::string> live;
  // Drives the iterator without a board, so the query must already be trimmed and lower case, and
  // the titles come in stored order, unsorted.
  auto kept = [&](std::string q) {
    CampaignRowIterator it;
    it.campaigns = &campaigns;
    it.missions = &missions;
    it.live_mission_ids = &live;
    it.query = std::move(q);
    std::vector<std::string> out;
    while (auto row = next_campaign_row(it)) out.push_back(row->campaign.title);
    return out;
  };
  EXPECT_EQ(kept("3/7"), (std::vector<std::string>{"Alpha"}));
  // Beta's title and goal do not contain the word; its one blocked mission makes the match.
  EXPECT_EQ(kept("block"), (std::vector<std::string>{"Beta"}));
  // Beta has a mission and reads "0/1", so only the campaign without missions matches.
  EXPECT_EQ(kept("0/0"), (std::vector<std::string>{"Empty"}));
  // The third campaign is in Planning and is therefore found by "planning" instead.
  EXPECT_EQ(kept("ready"), (std::vector<std::string>{"Alpha", "Beta"}));
  const CampaignDisplayCounts n = campaign_mission_counts(missions, "c3");
  // The counts are unsigned, so a sum of zero means that each of them is zero.
  EXPECT_EQ(n.total + n.done + n.blocked, 0u);
  // The id in flight belongs to c1; a campaign without missions cannot be live through it.
  EXPECT_FALSE(campaign_is_live("c3", missions, {"a0"}));
  // A completed mission in flight does not make its campaign live.
  EXPECT_FALSE(campaign_is_live("c1", missions, {"a0"}));
  // a5 is one of the active missions of c1, unlike a0 in the check before.
  EXPECT_TRUE(campaign_is_live("c1", missions, {"a5"}));
}

TEST(BoardListModel, RanksAndChipsByStateLiveAndBlocked) {
  struct Row {
    CampaignState state;
    std::uint64_t blocked;
    bool live;
    std::pair<unsigned, unsigned> rank;
  } rows[] = {
      {CampaignState::Running, 0, true, {0, 0}},        {CampaignState::Promoting, 0, false, {0, 1}},
      {CampaignState::Done, 1, false, {1, 0}},          {CampaignState::Paused, 0, false, {1, 1}},
      {CampaignState::Planning, 0, false, {2, 0}},      {CampaignState::Running, 0, false, {2, 1}},
      {CampaignState::ReadyForReview, 0, true, {3, 0}}, {CampaignState::Done, 0, false, {4, 0}},
      {CampaignState::Aborted, 0, false, {5, 0}},
  };
  // Two rows show which test wins: Done with a blocked mission ranks {1, 0}, and ReadyForReview
  // stays at {3, 0} although it is flagged live.
  for (const Row& r : rows) EXPECT_EQ(campaign_list_rank(r.state, r.blocked, r.live), r.rank);
  EXPECT_EQ(campaign_status_chip(CampaignState::Paused, true).first, "running");
  EXPECT_EQ(campaign_status_chip(CampaignState::Paused, false).second, rgb(255, 180, 84));
  // An aborted campaign ignores the live flag and keeps its own colour.
  EXPECT_EQ(campaign_status_chip(CampaignState::Aborted, true).second, rgb(208, 87, 87));
}

// One campaign, one state word wherever it is shown: before its start the
// list's row, the board's box (and the chat's card, which the host gives
// the same word) say planning; while its run's question waits they and the
// Live swarm's row of its mission say it needs the operator's answer,
// whatever runs; a running one says running.
TEST(CampaignRows, EveryViewTakesTheSameStateWordFromTheRow) {
  struct Case {
    const char* name;
    CampaignState status;
    bool in_flight;
    bool asking;
    std::string_view word;
  };
  const std::vector<Case> cases = {
      {"before start", CampaignState::Planning, false, false, "planning"},
      {"driven", CampaignState::Running, true, false, "running"},
      {"a question waits while its run is in flight", CampaignState::Running, true, true, kNeedsYourAnswer},
      {"a question waits before any run", CampaignState::Running, false, true, kNeedsYourAnswer},
      {"ready for review", CampaignState::ReadyForReview, false, false, "review"},
      {"a question of a finished campaign no longer counts", CampaignState::Done, false, true, "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardState board;
    board.campaigns = {campaign("c", "C", c.status, "2026-01-01T00:00:00Z")};
    // Two active missions but at most one in flight, so the live strip must show exactly one row.
    board.missions = {mission("m1", "c", QuestStatus::Active), mission("m2", "c", QuestStatus::Active)};
    if (c.in_flight) board.live_mission_ids = {"m1"};
    if (c.asking) board.asking_campaigns = {"c"};
    CampaignRowIterator it = board_campaign_rows(board);
    // The board holds one campaign, so a single call yields the row under test.
    const std::optional<CampaignRow> row = next_campaign_row(it);
    ASSERT_TRUE(row);
    // The row keeps the raw flag even for the done campaign; it is campaign_state_chip that lets
    // the finished state win.
    EXPECT_EQ(row->asking, c.asking);
    // The list's chip and the board's box.
    EXPECT_EQ(campaign_state_chip(row->campaign.status, row->live, row->asking).first, c.word);
    // The Live swarm's row of the mission in flight says the same.
    if (c.in_flight) {
      const std::vector<LiveRow> live = live_rows(board);
      ASSERT_EQ(live.size(), 1u);
      EXPECT_EQ(live_swarm_status(live[0].status, live[0].asking).first,
                c.asking ? kNeedsYourAnswer : std::string_view("running"));
    }
  }
}

}  // namespace
}  // namespace mossvane
