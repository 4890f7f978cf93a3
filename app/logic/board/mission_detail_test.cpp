// What the mission detail shows, from boards shaped like a real workspace:
// when the goal repeats the name, which buttons each column and claim
// offers, the last eight events newest first, prerequisites by name or by
// their own id, a blank next action, an agent gone from the roster, the
// experience sums, and "Show on board" revealing a hidden card.
#include "board/mission_detail.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "base/time.hpp"
#include "board/board_model.hpp"
#include "roster/roster.hpp"

namespace mossvane {
namespace {

// Timestamps are relative to the running clock, because the code under test compares expiry with
// the present. Negative hours lie in the past.
std::string in_hours(int hours) {
  return format_rfc3339_millis(std::chrono::system_clock::now() + std::chrono::hours(hours));
}

Quest mission(std::string id, std::string name, BoardColumn column) {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.column = column;
  q.created_at = "2026-03-02T09:15:00.000Z";
  q.todos = {TodoItem{"reproduce", TodoStatus::Done}, TodoItem{"fix", TodoStatus::InProgress},
             TodoItem{"test", TodoStatus::Pending}};
  if (column == BoardColumn::Done) q.status = QuestStatus::Completed;
  if (column == BoardColumn::Aborted) q.status = QuestStatus::Failed;
  if (column == BoardColumn::Blocked) q.status = QuestStatus::Blocked;
  return q;
}

// The sign decides the outcome: 3 gives an active claim and -1 an expired one. The values used
// here put the expiry at least an hour from now, so a slow run cannot flip a result.
MissionClaim claim(int hours_from_now) {
  return MissionClaim{"ses_1", "agt_forge", "Forge", in_hours(hours_from_now - 1), in_hours(hours_from_now)};
}

// Reduces the buttons to their labels, so one comparison checks count, presence and order.
std::vector<std::string> labels(const std::vector<DetailButton>& buttons) {
  std::vector<std::string> out;
  for (const DetailButton& b : buttons) out.push_back(b.label);
  return out;
}

TEST(MissionDetail, GoalShowsOnlyWhenTheDescriptionSaysMoreThanTheName) {
  struct Case {
    const char* name;
    const char* description;
    bool shown;
  };
  // The rows follow the checks in mission_goal_shown: equal to the name apart from case or outer
  // spaces, name as first line, cut name as prefix, then blank descriptions. In the "layer.." row
  // the kept text has 23 bytes against 11 in the line, so it cannot be a prefix.
  const Case cases[] = {
      {"Fix login", "fix LOGIN", false},
      {"Fix login", "  Fix login  ", false},
      {"Fix login", "Fix login\nThen cover the lockout path with tests.", false},
      {"Improve the cache..", "Improve the cache so warm reads skip the disk", false},
      {"Improve the cache ..", "Improve the cache", false},
      {"Improve the cache..", "improve the cache so warm reads skip the disk", true},  // bytes, not case
      {"Improve the cache layer..", "Improve the", true},                              // longer than the line
      {"..", "Anything at all", true},
      {"Fix login", "Rewrite the login form validation", true},
      {"Fix login", "   \n  ", false},
      {"Fix login", "", false},
  };
  // The message prints both inputs, since the line number is the same for every row.
  for (const Case& c : cases) {
    EXPECT_EQ(mission_goal_shown(c.name, c.description), c.shown) << c.name << " / " << c.description;
  }
  BoardState board;
  Quest q = mission("qst_goal", "Fix login", BoardColumn::Hailing);
  // The outer spaces and the blank line are deliberate: trimming serves the comparison only, and
  // the model must hand back the text as it was written.
  q.description = "  Rewrite the validation\n\nKeep the old messages.  ";
  EXPECT_EQ(mission_detail_model(board, q).goal, q.description) << "the untrimmed description";
}

TEST(MissionDetail, ButtonsFollowTheColumnAndTheClaim) {
  struct Case {
    BoardColumn column;
    std::optional<int> claim_hours;  // from now; negative: expired
    bool in_campaign;
    std::vector<std::string> labels;
  };
  // Hailing appears with both an expired and a running claim to show that only the expired one
  // adds Resume. The Aborted row shows Resume without Abort, and the Done row must yield an empty
  // list.
  const std::vector<Case> cases = {
      {BoardColumn::Hailing, -2, false, {"Resume", "Assign best", "Abort"}},
      {BoardColumn::Hailing, 2, false, {"Assign best", "Abort"}},
      {BoardColumn::Assigned, std::nullopt, false, {"Advance to In progress", "Abort"}},
      {BoardColumn::InProgress, 2, true, {"Advance to Review", "Abort"}},
      {BoardColumn::Review, std::nullopt, false, {"Mark Done", "Abort"}},
      {BoardColumn::Blocked, std::nullopt, false, {"Abort"}},
      {BoardColumn::Done, std::nullopt, false, {}},
      {BoardColumn::Aborted, -1, false, {"Resume"}},
  };
  for (const Case& c : cases) {
    Quest q = mission("qst_b", "Mission", c.column);
    if (c.claim_hours) q.claim = claim(*c.claim_hours);
    // Being in a campaign must not change the buttons.
    if (c.in_campaign) q.campaign_id = "cmp_1";
    const std::vector<DetailButton> buttons = mission_detail_actions(q);
    EXPECT_EQ(labels(buttons), c.labels) << to_string(c.column);
    // Keyed by label, so each button must carry this mission's id and the right target column. A
    // label missing from the map makes at() throw, which fails the test.
    const std::map<std::string, BoardAction> expected = {
        {"Resume", board_action::ResumeInChat{"qst_b"}},
        {"Assign best", board_action::AssignBest{"qst_b"}},
        {"Abort", board_action::Abort{"qst_b"}},
        {"Mark Done", board_action::MoveToColumn{"qst_b", BoardColumn::Done}},
        {"Advance to Review", board_action::MoveToColumn{"qst_b", BoardColumn::Review}},
        {"Advance to In progress", board_action::MoveToColumn{"qst_b", BoardColumn::InProgress}},
    };
    for (const DetailButton& b : buttons) EXPECT_EQ(b.action, expected.at(b.label)) << b.label;
  }
}

TEST(MissionDetail, HeaderNamesTheColumnAgentAndClaim) {
  BoardState board;
  Agent forge = new_agent("Forge", AgentClass::Scribe, {});
  // The roster is keyed by agent id, and the mission stores that same id, not the name.
  board.roster[forge.id] = forge;
  // The name holds an em dash as UTF-8 bytes, which folding turns into a plain hyphen. The long id
  // exercises the short form, which keeps "qst_" and the next six characters.
  Quest q =
      mission("qst_7f3a9c2e-51b0-4c1d-9e0a-6b2f8d4e1a37", "Fix \xE2\x80\x94 login", BoardColumn::Assigned);
  q.assigned_agent = forge.id;
  q.claim = claim(3);
  MissionDetailModel m = mission_detail_model(board, q);
  EXPECT_EQ(m.name, "Fix - login") << "folded for the interface font";
  EXPECT_EQ(m.column_label, "Assigned");
  EXPECT_EQ(m.agent, "Forge");
  EXPECT_TRUE(m.agent_glyph);
  EXPECT_EQ(m.claim, DetailClaim::Active);
  EXPECT_EQ(m.short_id, "qst_7f3a9c");
  EXPECT_EQ(m.checklist_heading, "Checklist \xC2\xB7 1/3");

  // The same mission is now given an agent id that the roster lacks and an expired claim. The
  // model is built anew, so neither the earlier name nor the glyph may linger.
  q.assigned_agent = "agt_gone";
  q.claim = claim(-1);
  m = mission_detail_model(board, q);
  EXPECT_EQ(m.agent, "unassigned");
  EXPECT_FALSE(m.agent_glyph);
  EXPECT_EQ(m.claim, DetailClaim::Stale);
}

TEST(MissionDetail, ListsResolveNamesAndKeepTheLastEightEventsNewestFirst) {
  BoardState board;
  Quest schema = mission("qst_schema", "Migrate the schema", BoardColumn::Done);
  // Longer than the 40 characters a child's name may keep, so the clip shows up in the expected
  // text.
  Quest child = mission("qst_child", "Write the migration guide for every table the schema change touches",
                        BoardColumn::Hailing);
  child.parent_mission = "qst_main";
  Quest q = mission("qst_main", "Ship the new schema", BoardColumn::InProgress);
  q.campaign_id = "cmp_1";
  // One prerequisite is on the board and one is not, covering both the name lookup and the
  // fallback to the id.
  q.depends_on = {"qst_schema", "qst_9d2e41ab-unknown"};
  q.acceptance_criteria = {"old rows still load"};
  q.verification_plan = {VerificationStep{"command", "make test"}};
  q.linked_memories = {"mem_1", "mem_2"};
  q.next_action = "   ";
  // Twelve events overrun the limit of eight. Only the last is "blocked", so its colour shows
  // which end of the log comes first.
  for (int i = 1; i <= 12; ++i) {
    q.event_log.push_back(MissionEvent{
        "2026-03-02T10:00:00.000Z", i == 12 ? "blocked" : "checkpoint", "step " + std::to_string(i), {}});
  }
  // The board stores copies, so the later edits to q do not reach it. They still show in the
  // second model, because a mission's own fields are read from the argument.
  board.missions = {schema, q, child};

  const MissionDetailModel m = mission_detail_model(board, q);
  EXPECT_EQ(m.blocked_on, (std::vector<std::string>{"\xE2\x80\xA2 Migrate the schema (qst_schema)",
                                                    "\xE2\x80\xA2 qst_9d2e41ab-unknown (qst_9d2e41)"}));
  // The cut falls inside "table": 40 characters end at "tabl", and the two dots follow.
  EXPECT_EQ(m.children,
            (std::vector<std::string>{"\xE2\x80\xA2 Write the migration guide for every tabl.."}));
  EXPECT_EQ(m.acceptance, (std::vector<std::string>{"\xE2\x80\xA2 old rows still load"}));
  EXPECT_EQ(m.verification, (std::vector<std::string>{"\xE2\x80\xA2 command: make test"}));
  EXPECT_EQ(m.linked_memories.size(), 2u);
  EXPECT_FALSE(m.next_action) << "only spaces: none recorded";
  // An ASSERT, because the loop below indexes eight entries. It expects step 12 first and step 5
  // last.
  ASSERT_EQ(m.events.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(m.events[i].summary, "step " + std::to_string(12 - i));
  EXPECT_EQ(m.events[0].colour, rgb(255, 107, 107));
  EXPECT_EQ(m.events[1].colour, rgb(90, 209, 230));

  q.next_action = "  run the backfill  ";
  // "renamed" is not a listed kind, so it checks the fallback colour, and 70 letters force the
  // summary to be clipped. With a single event the list must shrink to one and not be padded.
  q.event_log = {MissionEvent{"2026-03-02T10:00:00.000Z", "renamed", std::string(70, 'x'), {}}};
  const MissionDetailModel again = mission_detail_model(board, q);
  EXPECT_EQ(again.next_action, "run the backfill");
  ASSERT_EQ(again.events.size(), 1u);
  EXPECT_EQ(again.events[0].summary, std::string(60, 'x') + "..");
  EXPECT_EQ(again.events[0].colour, rgb(159, 176, 170));
}

TEST(MissionDetail, ExperienceSumsTheAwards) {
  BoardState board;
  Quest q = mission("qst_xp", "Done well", BoardColumn::Done);
  // One award levels up from 2 to 3 and the other stays at 1, so both forms of the level text
  // appear. The gains of 40 and 15 make the total of 55, and 0.456 must round up to 46 percent.
  q.xp_awards = {XpAward{"rust", 40, true, 2, 3, 0.456f}, XpAward{"sql", 15, false, 1, 1, 0.2f}};
  q.recalled_memories = {"mem_a", "mem_b", "mem_c"};
  // mem_a is also among the recalled memories. The two lists are counted separately, so the
  // overlap still gives 3 and 1.
  q.linked_memories = {"mem_a"};
  const MissionDetailModel m = mission_detail_model(board, q);
  ASSERT_TRUE(m.xp);
  EXPECT_EQ(m.xp->total, "+55 XP");
  EXPECT_EQ(m.xp->level_ups, "1 LEVEL UP");
  EXPECT_EQ(m.xp->memories, "recalled 3 - linked 1");
  ASSERT_EQ(m.xp->rows.size(), 2u);
  EXPECT_EQ(m.xp->rows[0].level, "Lv 2 > 3");
  EXPECT_EQ(m.xp->rows[0].mastery, "mastery 46%");
  EXPECT_EQ(m.xp->rows[1].level, "Lv 1");
  EXPECT_EQ(m.xp->rows[1].gained, "+15 XP");
  // Without awards the whole section must be absent, even though memories are still recorded.
  q.xp_awards.clear();
  EXPECT_FALSE(mission_detail_model(board, q).xp);
}

TEST(MissionDetail, ShowOnBoardRevealsTheCardOfAHiddenColumnAndCampaign) {
  BoardState board;
  Campaign c;
  c.id = "cmp_1";
  c.title = "Schema";
  c.status = CampaignState::Done;
  c.created_at = "2026-03-01T09:00:00.000Z";
  board.campaigns = {c};
  // Collapsing the campaign gives the call a setting to undo besides the column filter.
  board.collapsed_campaigns["cmp_1"] = true;
  Quest done = mission("qst_done", "Migrate", BoardColumn::Done);
  done.campaign_id = "cmp_1";
  board.missions = {done};
  // Both flags start true, so finding them false afterwards proves that the call cleared them.
  board.kanban_mode = true;
  board.detail_open = true;
  rebuild_board_layout(board);
  // These are preconditions: if the card were already visible or placed, the checks after the call
  // would pass without proving anything.
  ASSERT_FALSE(mission_visible_under_filters(board, done));
  ASSERT_FALSE(board.card_positions.contains("qst_done"));

  // No rebuild follows in the test, so the position found below must come from the one the call
  // makes itself.
  show_mission_on_board(board, "qst_done");
  EXPECT_TRUE(board.column_filters[static_cast<std::size_t>(BoardColumn::Done)]);
  EXPECT_FALSE(board.collapsed_campaigns["cmp_1"]);
  EXPECT_TRUE(mission_visible_under_filters(board, done));
  EXPECT_TRUE(board.card_positions.contains("qst_done")) << "the layout holds the revealed card";
  EXPECT_EQ(board.selected_mission, "qst_done");
  EXPECT_EQ(board.pending_mission_focus, "qst_done");
  EXPECT_FALSE(board.kanban_mode);
  EXPECT_FALSE(board.detail_open);
  // The other columns keep the operator's choice.
  EXPECT_FALSE(board.column_filters[static_cast<std::size_t>(BoardColumn::Aborted)]);
}

}  // namespace
}  // namespace mossvane
