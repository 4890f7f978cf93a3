// The Command Center's rows: categories from what each conversation needs,
// activity and title fallbacks, the active campaign's mission rows, and
// both kinds of click.
#include "hub/command_center.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TranscriptItem item(TurnRole role, std::string text = {}) {
  TranscriptItem i;
  i.role = role;
  i.text = std::move(text);
  return i;
}

// The answer reads like an edit whatever the tool's name, so the Read case below shows that such a
// text alone does not make a run count as having edited files.
TranscriptItem tool(std::string name, std::string arguments) {
  TranscriptItem i = item(TurnRole::Tool);
  i.tool = TurnTool{};
  i.tool->name = std::move(name);
  i.tool->raw_arguments = std::move(arguments);
  // A finished call with its answer.
  i.tool->result = "Edited a.c (+1 -1, 10 -> 10 bytes)\n- old\n+ new\n";
  i.tool->ms = 4;
  return i;
}

// The name is built from `q.id` because the parameter `id` has been moved from by then.
Quest mission(std::string id, std::string campaign, std::optional<BoardColumn> column) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.column = column;
  return q;
}

// One session is changed step by step, so each check builds on the state left by those before it.
TEST(CommandCenterRows, CategoriesFollowWhatTheConversationNeeds) {
  AgentPanel panel;
  LiveSession& s = panel.session;
  EXPECT_EQ(build_session_row(panel, "Focused session", s, {}, 0).category, RowCategory::Idle);
  EXPECT_EQ(build_session_row(panel, "Focused session", s, {}, 0).activity, "No active prompt yet");
  EXPECT_FALSE(build_session_row(panel, "Focused session", s, {}, 0).tag) << "no agent, no role";
  s.pinned_agent = Agent{};
  s.pinned_agent->display_name = "Scout one";
  s.pinned_agent->agent_class = AgentClass::Scout;
  EXPECT_EQ(build_session_row(panel, "Focused session", s, {}, 0).tag, "Scout");
  // Without the pinned agent, the following rows take their title from the label again.
  s.pinned_agent.reset();

  // A finished run that edited a file; one that only read files.
  s.transcript = {item(TurnRole::User, "fix it"), tool("Edit", R"({"file_path":"a.c"})"),
                  item(TurnRole::Summary)};
  EXPECT_EQ(build_session_row(panel, "x", s, {}, 0).category, RowCategory::ReadyForReview);
  s.transcript = {item(TurnRole::User, "look"), tool("Read", R"({"file_path":"a.c"})"),
                  item(TurnRole::Summary)};
  EXPECT_EQ(build_session_row(panel, "x", s, {}, 0).category, RowCategory::Idle);
  s.mission_id = "qst_1";
  // The capital letter checks that the status is compared without regard to case. The last run
  // only read a file, so the status alone brings the row to review.
  s.mission_status = "Review";
  s.mission_title = "Fix the parser";
  const SessionRow review = build_session_row(panel, "x", s, {}, 0);
  EXPECT_EQ(review.category, RowCategory::ReadyForReview);
  EXPECT_EQ(review.subtitle, "Fix the parser");
  EXPECT_EQ(review.activity, "look");

  // Running, then asking: a question wins over running.
  s.running = true;
  // Launched at 10 and viewed at 12.5, the run has lasted 2500 ms, shown as "2.5s".
  s.launched_at = 10;
  const SessionRow working = build_session_row(panel, "x", s, {}, 12.5);
  EXPECT_EQ(working.category, RowCategory::Working);
  EXPECT_EQ(working.elapsed, "2.5s");
  // `running` is still true here, so the category can change only because the question is tested
  // first.
  s.pending_ask = PendingAsk{};
  s.pending_ask->question = "Which branch?";
  const SessionRow asking = build_session_row(panel, "x", s, {}, 12.5);
  EXPECT_EQ(asking.category, RowCategory::NeedsInput);
  EXPECT_EQ(asking.activity, "Which branch?");

  // A kickoff of only spaces gives an empty activity, not the fallback.
  LiveSession idle;
  // The kickoff is present, so its prompt is chosen, and trimming then leaves nothing of it.
  idle.pending_kickoff = PendingKickoff{"", "   "};
  EXPECT_EQ(build_session_row(panel, "x", idle, {}, 0).activity, "");
}

TEST(CommandCenterRows, ListsTheActiveCampaignsLiveMissions) {
  AgentPanel panel;
  panel.active_campaign = "cmp_a";
  // Only the key matters to the rows; the 7 is not read.
  panel.inflight_missions["qst_fly"] = 7;
  panel.merge_queue.push_back(PendingMerge{"qst_merge", "m", {}, {}});
  Agent lead;
  lead.id = "agt_lead";
  lead.display_name = "Ada";
  panel.roster_cache.push_back(lead);
  // The first number of the pair is the level, which the row of Ada's mission shows as 4.
  panel.agent_stats["agt_lead"] = {4, 0.5f};
  // Of the five, qst_done is neither live nor in review and qst_other belongs to another campaign,
  // so three rows follow the focused one, in the order given here.
  std::vector<Quest> quests = {mission("qst_review", "cmp_a", BoardColumn::Review),
                               mission("qst_merge", "cmp_a", BoardColumn::InProgress),
                               mission("qst_fly", "cmp_a", BoardColumn::Assigned),
                               mission("qst_done", "cmp_a", BoardColumn::Done),
                               mission("qst_other", "cmp_b", BoardColumn::Review)};
  // Index 2 is qst_fly, which becomes `rows[3]` because the focused session comes first.
  quests[2].assigned_agent = "agt_lead";
  quests[2].next_action = "  run the tests  ";

  const std::vector<SessionRow> rows = build_command_center_rows(panel, &quests, 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].title, "Focused session");
  // This mission has neither an assigned agent nor a conversation bound to it, so the title falls
  // back to the generic one.
  EXPECT_EQ(rows[1].title, "Campaign worker");
  EXPECT_EQ(rows[1].subtitle, "Review");
  EXPECT_EQ(rows[1].category, RowCategory::ReadyForReview);
  EXPECT_EQ(rows[2].subtitle, "pending merge-back");
  EXPECT_EQ(rows[2].category, RowCategory::Working);
  EXPECT_EQ(rows[3].title, "Ada");
  EXPECT_EQ(rows[3].level, std::optional<std::uint32_t>(4));
  EXPECT_EQ(rows[3].activity, "run the tests");
  EXPECT_EQ(rows[3].target, (RowTarget{RowTarget::Kind::Mission, 0, "qst_fly"}));

  // The campaign is still active, but without quest records only the foreground conversation is
  // listed.
  EXPECT_EQ(build_command_center_rows(panel, nullptr, 0).size(), 1u);
}

TEST(CommandCenterClicks, AFleetCardSwapsAndAMissionCardOpensTheBoard) {
  AgentPanel panel;
  panel.session.mission_session_id = "front";
  for (const char* key : {"bg0", "bg1"}) {
    panel.background_sessions.emplace_back();
    panel.background_sessions.back().mission_session_id = key;
    // A count above zero makes the reset on coming to the front visible.
    panel.background_sessions.back().unseen_events = 3;
  }
  panel.session.foreground->store(true);
  // Clicking index 1 makes bg1 and front trade places, so the old foreground conversation lands in
  // slot 1 and bg0 keeps slot 0.
  apply_command_center_click(panel, RowTarget{RowTarget::Kind::Fleet, 1, {}});
  EXPECT_EQ(panel.session.mission_session_id, "bg1");
  EXPECT_TRUE(panel.session.foreground->load());
  EXPECT_EQ(panel.session.unseen_events, 0u);
  EXPECT_EQ(panel.background_sessions[1].mission_session_id, "front");
  EXPECT_FALSE(panel.background_sessions[1].foreground->load());

  // With two background conversations, index 9 is out of range and the foreground must stay as it
  // was.
  apply_command_center_click(panel, RowTarget{RowTarget::Kind::Fleet, 9, {}});
  EXPECT_EQ(panel.session.mission_session_id, "bg1");

  panel.command_center_open = true;
  apply_command_center_click(panel, RowTarget{RowTarget::Kind::Mission, 0, "qst_7"});
  EXPECT_FALSE(panel.command_center_open);
  ASSERT_TRUE(panel.board_request);
  // The request is confirmed present above, and `std::get` throws if it holds a different kind of
  // request.
  EXPECT_EQ(std::get<board_request::OpenMission>(*panel.board_request).id, "qst_7");
}

}  // namespace
}  // namespace mossvane
