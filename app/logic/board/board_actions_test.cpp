// The board's actions against real stores in temporary folders: assigning
// the best agent (and the empty roster's error), moving and aborting,
// route and effort overrides, archiving that keeps an agent's change made
// meanwhile, and the two actions that only touch the board.
#include "board/board_actions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/time.hpp"
#include "board/campaign_rows.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "roster/roster.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// With no column set, such a mission counts as Hailing, which the menu test relies on when it
// expects "Assign best".
Quest mission(std::string id, std::string description = "") {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.description = std::move(description);
  q.created_at = now_rfc3339();
  q.todos = {TodoItem{"step", TodoStatus::Pending}};
  return q;
}

// Reads the store again on each call, so expectations check what was written and not the board's
// copy. An unknown id gives `nullopt`; tests that dereference the result directly rely on the
// mission being there.
std::optional<Quest> stored(const fs::path& root, const std::string& id) {
  for (Quest& q : list_quests(root)) {
    if (q.id == id) return q;
  }
  return std::nullopt;
}

class BoardActions : public ::testing::Test {
 protected:
  // Frames until the board is current and no action runs.
  void settle() {
    // At most 1000 rounds with 5 ms pauses, so a stuck job fails the test after roughly five
    // seconds or a little more.
    for (int i = 0; i < 1000; ++i) {
      // Handed-back results reach the board here, on the test's thread. The refresh below is
      // reached only once no action is running or pending.
      jobs_.drain(board_);
      if (!board_.action_running && !board_.pending_action &&
          refresh_board_if_stale(board_, jobs_.jobs(), root())) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // `FAIL` leaves only this function; the calling test goes on with its next line.
    FAIL() << "the board never settled";
  }
  // The action is applied once and `settle` does not apply it again, so no earlier write may still
  // be running when this is called.
  void act(BoardAction action) {
    board_.pending_action = std::move(action);
    apply_mission_board_action(board_, jobs_.jobs(), root(), slots_);
    settle();
  }
  const fs::path& root() const { return dir_.path(); }

  testing::TempDir dir_;
  BoardState board_;
  PanelActionSlots slots_;
  // Declared last and so destroyed first, before the board and the temporary folder.
  testing::PanelTestJobs<BoardState> jobs_;
};

TEST_F(BoardActions, AssignBestWithAnEmptyRosterLeavesTheMissionUnassigned) {
  testing::store_quests(root(), {mission("m1", "Fix the parser")});
  settle();
  act(board_action::AssignBest{"m1"});
  EXPECT_EQ(board_.error, "No agents on the roster.");
  EXPECT_FALSE(stored(root(), "m1")->assigned_agent);
}

TEST_F(BoardActions, AssignBestPicksAnAgentMovesTheCardAndNamesTheFit) {
  testing::store_quests(root(), {mission("m1", "Write the release notes and documentation")});
  Agent scribe = new_agent("Quill", AgentClass::Scribe, {});
  scribe.expertise = "documentation, release notes, writing";
  Agent builder = new_agent("Forge", AgentClass::Engineer, {});
  builder.expertise = "kernel, compilers";
  ASSERT_TRUE(save_agent_roster(root(), {builder, scribe}));
  settle();
  // A planted error shows that starting a new write clears the old one.
  board_.error = "an older error";
  act(board_action::AssignBest{"m1"});
  EXPECT_FALSE(board_.error);
  const std::optional<Quest> q = stored(root(), "m1");
  ASSERT_TRUE(q && q->assigned_agent);
  // The ranking is not fixed by this test: either agent may win, but the notice must name the one
  // that was stored. The score is left out of the comparison for the same reason.
  const Agent& chosen = *q->assigned_agent == scribe.id ? scribe : builder;
  ASSERT_TRUE(board_.notice);
  EXPECT_NE(board_.notice->find(chosen.display_name + " answers the call (fit "), std::string::npos);
  EXPECT_EQ(board_.notice->back(), ')');
  // The reload put the card in the assigned column.
  ASSERT_EQ(board_.columns[static_cast<std::size_t>(BoardColumn::Assigned)].missions.size(), 1u);
  EXPECT_TRUE(board_.columns[static_cast<std::size_t>(BoardColumn::Hailing)].missions.empty());
}

TEST_F(BoardActions, MovesAdvanceTheCardAndAbortFailsTheMission) {
  Quest q = mission("m1");
  q.column = BoardColumn::Assigned;
  // "m2" has no column, so its abort starts from an unassigned mission.
  testing::store_quests(root(), {q, mission("m2")});
  settle();
  act(board_action::MoveToColumn{"m1", BoardColumn::InProgress});
  EXPECT_EQ(mission_board_column(*stored(root(), "m1")), BoardColumn::InProgress);
  act(board_action::Abort{"m2"});
  const std::optional<Quest> aborted = stored(root(), "m2");
  ASSERT_TRUE(aborted);
  EXPECT_EQ(aborted->status, QuestStatus::Failed);
  act(board_action::MoveToColumn{"nope", BoardColumn::Review});
  // The error was cleared when this action started, so it can only come from the move of the
  // unknown mission. Its wording is left open.
  EXPECT_TRUE(board_.error);
}

TEST_F(BoardActions, RouteOfSpacesClearsAndEffortOnAMissingMissionSaysSo) {
  Quest q = mission("m1");
  q.model_route = "codex:gpt-5";
  testing::store_quests(root(), {q});
  settle();
  // Three spaces trim to nothing, so the stored "codex:gpt-5" is removed and not replaced by
  // blanks.
  act(board_action::SetModelRoute{"m1", std::string("   ")});
  EXPECT_FALSE(stored(root(), "m1")->model_route);
  act(board_action::SetModelRoute{"m1", std::string("  grok:grok-4 ")});
  EXPECT_EQ(stored(root(), "m1")->model_route, "grok:grok-4");
  act(board_action::SetReasoningEffort{"m1", ReasoningEffort::XHigh});
  EXPECT_EQ(stored(root(), "m1")->reasoning_effort, ReasoningEffort::XHigh);
  // The id is looked up under the lock in the freshly loaded store, so a mission deleted elsewhere
  // ends in an error and nothing is saved.
  act(board_action::SetReasoningEffort{"deleted-elsewhere", ReasoningEffort::Low});
  EXPECT_EQ(board_.error, "Mission not found.");
}

TEST_F(BoardActions, ArchivingKeepsWhatAnAgentWroteAfterTheBoardRead) {
  Quest q = mission("m1");
  q.status = QuestStatus::Completed;
  q.column = BoardColumn::Done;
  testing::store_quests(root(), {q});
  // Hygiene would archive it on the first read; archive it ourselves later.
  board_.loaded_workspace = root();
  // Folder, stamps and missions are filled in by hand to stand for a finished load, without
  // calling `settle`, whose reload could archive the mission too early.
  board_.quests_stamp = quest_store_stamp(root());
  board_.campaigns_stamp = campaign_store_stamp(root());
  board_.missions = list_quests(root());
  // An agent writes another field meanwhile.
  Quest changed = *stored(root(), "m1");
  changed.next_action = "Write the retrospective";
  // From here the board's copy is out of date: it lacks `next_action`. Archiving from that copy
  // would lose the text, so the check below passes only if the action works on the store's current
  // mission.
  ASSERT_TRUE(upsert_mission(root(), changed));
  board_.pending_action = board_action::ArchiveFinished{};
  apply_mission_board_action(board_, jobs_.jobs(), root(), slots_);
  settle();
  const std::optional<Quest> after = stored(root(), "m1");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->archived);
  EXPECT_EQ(after->next_action, "Write the retrospective");
  EXPECT_EQ(board_.notice,
            "Archived 1 completed mission \xE2\x80\x94 restore them anytime from the Archived filter.");
  // The mission is already archived and is skipped, so the count is 0 and the notice uses the
  // plural.
  act(board_action::ArchiveFinished{});
  EXPECT_EQ(board_.notice,
            "Archived 0 completed missions \xE2\x80\x94 restore them anytime from the Archived filter.");
  // Restoring writes the flag back (the next reload's hygiene would archive
  // a done card again, so the write is checked alone).
  EXPECT_FALSE(run_board_action(root(), board_action::Restore{"m1"}).error);
  EXPECT_FALSE(stored(root(), "m1")->archived);
  EXPECT_EQ(run_board_action(root(), board_action::Restore{"gone"}).error, "Mission not found.");
}

TEST_F(BoardActions, SelectAndResumeTouchOnlyTheBoardAndTheSlots) {
  testing::store_quests(root(), {mission("m1")});
  settle();
  // Both actions return before the line that clears the error, so this text must survive them.
  board_.error = "kept";
  board_.pending_action = board_action::Select{"m1"};
  apply_mission_board_action(board_, jobs_.jobs(), root(), slots_);
  EXPECT_EQ(board_.selected_mission, "m1");
  EXPECT_TRUE(board_.detail_open);
  board_.pending_action = board_action::ResumeInChat{"m1"};
  apply_mission_board_action(board_, jobs_.jobs(), root(), slots_);
  EXPECT_EQ(slots_.resume_mission, "m1");
  EXPECT_EQ(board_.error, "kept");
  EXPECT_FALSE(board_.loading);
  // Nothing was handed back, which fits two actions that start no job.
  EXPECT_EQ(jobs_.drain(board_), 0u);
}

TEST_F(BoardActions, TheMenuOffersWhatTheColumnAllows) {
  auto labels = [](const Quest& q) {
    std::vector<std::string> out;
    for (const MissionMenuEntry& e : mission_menu_entries(q)) out.push_back(e.label);
    return out;
  };
  Quest q = mission("m1");
  // No claim and no column: the Hailing step stands between Details and Abort.
  EXPECT_EQ(labels(q), (std::vector<std::string>{"Details", "Assign best", "Abort"}));
  q.column = BoardColumn::Assigned;
  // The claim ended in 2020, so it has run out and Resume appears, ahead of the column's own step.
  q.claim = MissionClaim{"s", "a", "Agent", "2020-01-01T00:00:00.000Z", "2020-01-01T01:00:00.000Z"};
  EXPECT_EQ(labels(q), (std::vector<std::string>{"Details", "Resume", "Advance to In progress", "Abort"}));
  q.column = BoardColumn::Review;
  // Dropping the claim takes Resume away again, leaving only what the Review column adds.
  q.claim.reset();
  EXPECT_EQ(labels(q), (std::vector<std::string>{"Details", "Mark Done", "Abort"}));
  q.column = BoardColumn::Done;
  EXPECT_EQ(labels(q), (std::vector<std::string>{"Details"}));
  // The three widths cover the lower limit, the plain sum 200 + 18, and the upper limit.
  EXPECT_FLOAT_EQ(mission_menu_width(10), 150.0f);
  EXPECT_FLOAT_EQ(mission_menu_width(200), 218.0f);
  EXPECT_FLOAT_EQ(mission_menu_width(400), 240.0f);
}

}  // namespace
}  // namespace mossvane
