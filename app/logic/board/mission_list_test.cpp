// The sidebar mission list over real stores: groups by column with their
// counts, the checklist counter, the next action, the assignee only for a
// roster agent (a removed one shows nothing here, and the default glyph
// with "agent" in the live swarm), Resume only for a stale or unparsable
// claim, a finished mission's short menu, the empty texts, and the click,
// double-click and menu outcomes.
#include "board/mission_list.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/time.hpp"
#include "board/board_actions.hpp"
#include "board/board_loading.hpp"
#include "board/board_model.hpp"
#include "board/campaign_rows.hpp"
#include "brain/missions.hpp"
#include "eventually.hpp"
#include "roster/roster.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

Quest listed(std::string id, std::string name, QuestStatus status) {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.status = status;
  q.created_at = now_rfc3339();
  return q;
}

Agent roster_agent(std::string id, std::string name) {
  Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  a.color = "#5ad1e6";
  a.sigil = "spark";
  return a;
}

class MissionList : public ::testing::Test {
 protected:
  // Forgetting the workspace first makes the next refresh read the store again, so a test can
  // rewrite the files and call this a second time. Loading runs through jobs, hence the polling:
  // each try drains finished results into the board before asking whether it is up to date. A
  // failed assertion here leaves only this method, not the test that called it.
  void load() {
    forget_board_workspace(board_);
    ASSERT_TRUE(testing::eventually([&] {
      jobs_.drain(board_);
      return refresh_board_if_stale(board_, jobs_.jobs(), dir_.path());
    })) << "the board never loaded";
  }
  // Gives the labels in menu order. An id that is not on the board gives an empty list, which
  // matches none of the expected menus, so a mission lost while loading fails the comparison too.
  std::vector<std::string> menu(const std::string& id) {
    std::vector<std::string> out;
    for (const Quest& q : board_.missions)
      if (q.id == id)
        for (const MissionMenuEntry& e : mission_menu_entries(q)) out.push_back(e.label);
    return out;
  }

  // Declared first and therefore destroyed last: the jobs and the board go before the directory
  // they were loaded from.
  testing::TempDir dir_;
  BoardState board_;
  testing::PanelTestJobs<BoardState> jobs_;
};

TEST_F(MissionList, GroupsFollowTheColumnsWithCountersNextActionsAndRosterAgents) {
  // Both agents are on the roster at first; agt_gone is dropped further down, so its mission keeps
  // an id that no longer leads anywhere.
  ASSERT_TRUE(save_agent_roster(dir_.path(), {roster_agent("agt_kept", "Wren Halloway-Smythe"),
                                              roster_agent("agt_gone", "Gone")})
                  .has_value());
  Quest hailing = listed("m_hail", "First \xE2\x80\x94 hail", QuestStatus::Active);
  hailing.next_action = "  write the parser  ";
  Quest review = listed("m_review", "Review me", QuestStatus::Active);
  review.column = BoardColumn::Review;
  review.assigned_agent = "agt_kept";
  // One item in each of three states, to show that only the done one is counted.
  review.todos = {{"a", TodoStatus::Done}, {"b", TodoStatus::Pending}, {"c", TodoStatus::InProgress}};
  Quest orphan = listed("m_orphan", "Orphaned", QuestStatus::Active);
  orphan.column = BoardColumn::Review;
  orphan.assigned_agent = "agt_gone";
  // Set but blank, which has to read the same as no next action at all.
  orphan.next_action = "   ";
  Quest done = listed("m_done", "Finished", QuestStatus::Completed);
  testing::store_quests(dir_.path(), {hailing, review, orphan, done});
  load();
  // The agent leaves the roster after the missions named it.
  ASSERT_TRUE(save_agent_roster(dir_.path(), {roster_agent("agt_kept", "Wren Halloway-Smythe")}).has_value());
  // The second load brings in the shortened roster; the stored missions still name both agents.
  load();
  board_.selected_mission = "m_review";

  const std::vector<MissionListGroup> groups = mission_list_groups(board_, "");
  ASSERT_EQ(groups.size(), 2u) << "done is filtered out by default";
  EXPECT_EQ(groups[0].header, "Hailing \xC2\xB7 1");
  EXPECT_EQ(groups[0].colour, rgb(138, 163, 154));
  EXPECT_EQ(groups[1].header, "Review \xC2\xB7 2");
  EXPECT_EQ(groups[1].colour, rgb(255, 180, 84));

  const MissionListRow& hail = groups[0].rows[0];
  // The long dash in the stored name comes out as a plain hyphen after folding for the interface
  // font.
  EXPECT_EQ(hail.name, "First - hail");
  EXPECT_EQ(hail.next, "next: write the parser");
  EXPECT_FALSE(hail.checklist);
  EXPECT_EQ(hail.assignee, nullptr);
  EXPECT_FALSE(hail.selected);

  const MissionListRow* kept = nullptr;
  const MissionListRow* gone = nullptr;
  // The order inside a column is not assumed, so the two rows are told apart by id. The
  // conditional picks which of the two pointers is assigned.
  for (const MissionListRow& r : groups[1].rows) (r.mission->id == "m_review" ? kept : gone) = &r;
  ASSERT_TRUE(kept && gone);
  // The first three bytes are the UTF-8 form of code point 0xE182, the glyph that
  // checklist_counter puts before the numbers.
  EXPECT_EQ(kept->checklist, "\xEE\x86\x82 1/3");
  ASSERT_NE(kept->assignee, nullptr);
  EXPECT_EQ(kept->assignee->id, "agt_kept");
  // "Wren Hallowa" is exactly 12 characters; the two dots come on top of that limit.
  EXPECT_EQ(kept->assignee_name, "Wren Hallowa..");
  EXPECT_TRUE(kept->selected);
  EXPECT_EQ(gone->assignee, nullptr) << "an agent off the roster shows no badge";
  EXPECT_FALSE(gone->next) << "a blank next action shows nothing";

  // The live swarm names the removed agent by the default glyph.
  board_.live_mission_ids = {"m_orphan", "m_review", "m_done"};
  const std::vector<LiveRow> live = live_rows(board_);
  // Three ids are live but two rows come back: the completed m_done gets none.
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].mission_id, "m_orphan");
  EXPECT_EQ(live[0].glyph, "\xEE\x9D\xA2");
  EXPECT_EQ(live[0].agent_name, "agent");
  // The live row carries the full name, unlike the list row above, which cuts it to 12 characters.
  EXPECT_EQ(live[1].agent_name, "Wren Halloway-Smythe");

  // The search keeps matching rows; nothing left gives the filter text.
  EXPECT_EQ(mission_list_groups(board_, "parser").size(), 1u);
  // The missions are still on the board after this search, so the text below has to speak of the
  // filter and not of an empty board.
  EXPECT_TRUE(mission_list_groups(board_, "nothing like it").empty());
  EXPECT_EQ(mission_list_empty_text(board_), "No missions match this filter.");
}

TEST_F(MissionList, AnEmptyStoreSaysSoAndEveryFilterOffFindsNothing) {
  load();
  EXPECT_TRUE(mission_list_groups(board_, "").empty());
  EXPECT_EQ(mission_list_empty_text(board_), "No missions yet - broadcast one above.");

  testing::store_quests(dir_.path(), {listed("m1", "One", QuestStatus::Active)});
  load();
  ASSERT_EQ(mission_list_groups(board_, "").size(), 1u);
  // With every column switched off, the one stored mission fails the filter even though the query
  // is empty.
  board_.column_filters.fill(false);
  EXPECT_TRUE(mission_list_groups(board_, "").empty());
  // The text depends on whether the board holds missions, not on why no group was built.
  EXPECT_EQ(mission_list_empty_text(board_), "No missions match this filter.");
}

TEST_F(MissionList, ResumeOnlyForAStaleOrUnparsableClaimAndFinishedMissionsOfferLittle) {
  // One stored mission and the menu it should offer. An empty `expires` means that the mission has
  // no claim at all, which differs from a claim whose time cannot be read.
  struct Case {
    const char* id;
    QuestStatus status;
    std::optional<std::string> expires;
    std::vector<std::string> menu;
  };
  // Two hours ahead keeps this claim current for the whole run, whereas the fixed 2020 times have
  // lapsed whenever the test runs.
  const std::string later = format_rfc3339_millis(std::chrono::system_clock::now() + std::chrono::hours(2));
  const std::vector<Case> cases = {
      {"m_none", QuestStatus::Active, std::nullopt, {"Details", "Assign best", "Abort"}},
      {"m_live", QuestStatus::Active, later, {"Details", "Assign best", "Abort"}},
      {"m_stale",
       QuestStatus::Active,
       "2020-01-01T00:00:00.000Z",
       {"Details", "Resume", "Assign best", "Abort"}},
      {"m_garbled", QuestStatus::Active, "not a time", {"Details", "Resume", "Assign best", "Abort"}},
      {"m_done", QuestStatus::Completed, std::nullopt, {"Details"}},
      {"m_done_stale", QuestStatus::Completed, "2020-01-01T00:00:00.000Z", {"Details", "Resume"}},
      {"m_failed", QuestStatus::Failed, std::nullopt, {"Details"}},
  };
  std::vector<Quest> quests;
  for (const Case& c : cases) {
    Quest q = listed(c.id, c.id, c.status);
    // A planned mission: an empty shell with a lapsed claim is tidied away on load.
    q.todos = {{"plan", TodoStatus::Pending}};
    // Only the expiry differs between the claims; the other fields are the same in each, so a
    // difference in the menus cannot come from them.
    if (c.expires) q.claim = MissionClaim{"s", "a", "Agent", "2020-01-01T00:00:00.000Z", *c.expires};
    quests.push_back(std::move(q));
  }
  testing::store_quests(dir_.path(), quests);
  load();
  // Resume follows the claim and not the status: m_done_stale is completed and still offers it,
  // while m_done, without a claim, offers Details alone. Assign best and Abort disappear once a
  // mission is completed or failed.
  for (const Case& c : cases) EXPECT_EQ(menu(c.id), c.menu) << c.id;
}

TEST_F(MissionList, ClicksFocusDoubleClicksOpenAndMenuChoicesWait) {
  // No load is needed, as the outcomes only write fields of the board. The three steps share one
  // board, so what a step sets is still there in the next.
  MissionListOutcome click;
  click.clicked = "m1";
  apply_mission_list_outcome(board_, click);
  EXPECT_EQ(board_.selected_mission, "m1");
  EXPECT_EQ(board_.pending_mission_focus, "m1");
  // A single click must not open the detail; this is checked before the next step sets the flag.
  EXPECT_FALSE(board_.detail_open);

  MissionListOutcome open;
  open.opened = "m2";
  apply_mission_list_outcome(board_, open);
  EXPECT_EQ(board_.selected_mission, "m2");
  EXPECT_TRUE(board_.detail_open);

  MissionListOutcome menu;
  menu.action = board_action::Abort{"m3"};
  apply_mission_list_outcome(board_, menu);
  // Asserted, not just expected, because the next line dereferences the optional.
  ASSERT_TRUE(board_.pending_action);
  EXPECT_EQ(std::get<board_action::Abort>(*board_.pending_action).mission_id, "m3");
}

}  // namespace
}  // namespace mossvane
