// The mission tools against a real quest store in a temporary workspace.
#include "tools/product/mission_tools.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "temp_dir.hpp"
#include "tools/product/mission_briefs.hpp"
#include "tools/product/mission_state.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The eight characters after "qst_" matter: expected texts below show the short form
// "qst_aaaaaaaa".
constexpr const char* kBoardMissionId = "qst_aaaaaaaa-2222-4333-8444-555555555555";

// Gives each test its own temporary workspace holding one unclaimed mission, and a context whose
// session is "sess-1". Tests change the context's session or folders to play another caller.
class MissionTools : public ::testing::Test {
 protected:
  void SetUp() override {
    context = headless_tool_context(dir.path(), kSandboxAdvisory);
    context.session_id = "sess-1";
    Quest q;
    q.id = kBoardMissionId;
    q.name = "Write the release notes";
    q.description = "For the spring release";
    q.created_at = now_rfc3339();
    ASSERT_TRUE(upsert_mission(dir.path(), q));
  }
  // Reads the store again on each call, so expectations see what a tool really saved. A failed
  // lookup gives an empty quest, which makes a comparison fail instead of ending the test with an
  // error access.
  Quest stored() { return find_mission(dir.path(), kBoardMissionId).value_or(Quest{}); }

  testing::TempDir dir;
  ToolContext context;
};

// Follows one list through the cases of the duplicate test: first write, unchanged repeat, repeat
// while Assigned, and repeat with a new title.
TEST_F(MissionTools, TodosTwiceSuppressTheDuplicateUnlessAssigned) {
  // Four elements go in, but the blank text and the bare number 3 are unreadable and dropped,
  // which is why the answers speak of 2 steps.
  const Json todos = {{"mission_id", kBoardMissionId},
                      {"todos",
                       {Json{{"text", "Collect changes"}, {"status", "done"}},
                        Json{{"text", "Draft"}, {"status", "doing"}}, Json{{"text", " "}}, 3}}};
  // Assigned: the first write also moves the mission on.
  ASSERT_TRUE(set_mission_column(dir.path(), kBoardMissionId, BoardColumn::Assigned));
  const ToolResult first = mission_todos_tool(todos, context);
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text, std::string("To-do list updated (2 step(s)) on mission ") + kBoardMissionId + ".");
  EXPECT_EQ(stored().column, BoardColumn::InProgress);
  EXPECT_EQ(stored().todos.size(), 2u);

  // Comparing the whole quest proves the suppressed call changed no stored field, not just that
  // the list stayed equal.
  const Quest before = stored();
  const ToolResult second = mission_todos_tool(todos, context);
  EXPECT_EQ(second.text,
            std::string("MissionTodos unchanged; duplicate suppressed. Mission ") + kBoardMissionId + ".");
  EXPECT_EQ(stored(), before);

  // Back in Assigned the same list is written again.
  ASSERT_TRUE(set_mission_column(dir.path(), kBoardMissionId, BoardColumn::Assigned));
  // List and name still match the stored ones here; the column alone makes the tool write again.
  EXPECT_TRUE(mission_todos_tool(todos, context).text.starts_with("To-do list updated"));

  // The list is unchanged once more, so the new name is what gets this call past the duplicate
  // test. The surrounding spaces must be gone in both the answer and the store.
  Json titled = todos;
  titled["title"] = "  Release notes  ";
  EXPECT_EQ(mission_todos_tool(titled, context).text,
            std::string("To-do list updated (2 step(s)) on mission ") + kBoardMissionId +
                " and title set to 'Release notes'.");
  EXPECT_EQ(stored().name, "Release notes");
  // Without an id the session's claim is needed, and "sess-1" has none. The call fails before its
  // empty list could clear the stored steps.
  EXPECT_EQ(mission_todos_tool(Json{{"todos", Json::array()}}, context).text,
            "MissionTodos: no mission is claimed for this session.");
}

// Walks through the abort checks in their order: target, reason, foreign claim, and the early
// answer for a mission that is already closed.
TEST_F(MissionTools, AbortRespectsALiveForeignClaimUnlessForced) {
  ASSERT_TRUE(claim_mission(dir.path(), kBoardMissionId, "other-session", "agt", "Bo", 0, false));
  const ToolResult refused =
      mission_abort_tool(Json{{"mission_id", kBoardMissionId}, {"reason", "superseded"}}, context);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, std::string("MissionAbort: another session holds a live claim on '") +
                              kBoardMissionId + "'. Pass force=true to abort it anyway.");
  // The foreign claim is still live, yet the missing reason is reported, because the reason is
  // checked first. The next call lacks the id too and fails even earlier, in the tool itself.
  EXPECT_EQ(mission_abort_tool(Json{{"mission_id", kBoardMissionId}}, context).text,
            "MissionAbort: a one-line reason is required.");
  EXPECT_EQ(mission_abort_tool(Json{{"reason", "x"}}, context).text,
            "MissionAbort: 'mission_id' is required.");

  // The spaces around the reason are trimmed before it goes into the answer and the event, so both
  // show plain "superseded".
  const ToolResult forced = mission_abort_tool(
      Json{{"mission_id", kBoardMissionId}, {"reason", " superseded "}, {"force", true}}, context);
  ASSERT_TRUE(forced.ok) << forced.text;
  EXPECT_EQ(forced.text, std::string("Mission '") + kBoardMissionId +
                             "' aborted and archived (superseded). It is off the live board.");
  const Quest q = stored();
  EXPECT_EQ(q.column, BoardColumn::Aborted);
  EXPECT_TRUE(q.archived);
  EXPECT_EQ(q.event_log.back().summary, "Aborted — no longer relevant: superseded");
  // No force is given this time and none is needed: a closed mission is answered before the claim
  // is looked at.
  EXPECT_EQ(mission_abort_tool(Json{{"mission_id", kBoardMissionId}, {"reason", "again"}}, context).text,
            std::string("Mission '") + kBoardMissionId + "' is already closed and archived.");
}

// Different folders for records and work make the run a governed one, although this mission
// belongs to no campaign.
TEST_F(MissionTools, BlockInAWorktreeRunNeedsAnOperatorGate) {
  testing::TempDir worktree;
  context.brain_root = dir.path();
  context.workspace_root = worktree.path();
  // Claimed for the context's own session, so the calls below find the mission without naming it.
  ASSERT_TRUE(claim_mission(dir.path(), kBoardMissionId, "sess-1", "agt", "Ada", 0, false));
  const ToolResult refused = mission_block_tool(Json{{"reason", " tests fail "}}, context);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("MissionBlock refused — that reason is self-healable"));
  EXPECT_TRUE(refused.text.ends_with("Reason was: tests fail"));
  // The refusal must come before the write, so the mission keeps the column the claim gave it.
  EXPECT_NE(stored().column, BoardColumn::Blocked);
  // Release is refused for the folder difference alone; the session does hold a claim that it
  // could otherwise give back.
  EXPECT_TRUE(mission_release_tool(Json::object(), context)
                  .text.starts_with("MissionRelease is not available in an autonomous campaign mission run"));

  // The reason names an operator decision, which passes the gate. "qst_other" exists nowhere in
  // this store, showing that a dependency is recorded without a lookup.
  const ToolResult blocked = mission_block_tool(
      Json{{"reason", "The operator must approve the spend"}, {"blocked_on", "qst_other"}}, context);
  ASSERT_TRUE(blocked.ok) << blocked.text;
  EXPECT_EQ(blocked.text, std::string("Blocker recorded; mission ") + kBoardMissionId + " moved to Blocked.");
  const Quest q = stored();
  EXPECT_EQ(q.status, QuestStatus::Blocked);
  EXPECT_EQ(q.depends_on, (std::vector<std::string>{"qst_other"}));
  EXPECT_EQ(q.event_log.back().kind, "blocked");
}

// Covers three of the wordings a release event can take: no texts at all, a next action alone, and
// a summary joined with a next action.
TEST_F(MissionTools, ReleaseSummarisesWhatItHandsOn) {
  struct Row {
    Json args;
    std::string summary;
  };
  // The order of the rows matters. The second stores "write tests" as the next action, and the
  // third gives just a summary but still reports it; moved to the front, the third would read
  // "half done".
  const std::vector<Row> rows = {
      {Json::object(), "Released"},
      {Json{{"next_action", " write tests "}}, "Released — next: write tests"},
      {Json{{"summary", "half done"}}, "half done — next: write tests"},
  };
  for (const Row& row : rows) {
    // Each release drops the claim, so the mission is claimed anew for the next row; without it
    // the tool would find no target.
    ASSERT_TRUE(claim_mission(dir.path(), kBoardMissionId, "sess-1", "agt", "Ada", 0, true));
    const ToolResult released = mission_release_tool(row.args, context);
    ASSERT_TRUE(released.ok) << released.text;
    EXPECT_FALSE(stored().claim);
    EXPECT_EQ(stored().event_log.back().summary, row.summary);
  }
}

// First plays a caller without a session, then a second session that takes the mission over and
// searches for it.
TEST_F(MissionTools, ClaimAndResumeAnswerWithTheMissionState) {
  context.session_id.clear();
  // The negative lease must not fail the call: it is treated as 0, and the claim goes through.
  const ToolResult claimed =
      mission_claim_tool(Json{{"mission_id", kBoardMissionId}, {"ttl_secs", -5}}, context);
  ASSERT_TRUE(claimed.ok) << claimed.text;
  EXPECT_TRUE(claimed.text.starts_with(std::string("Claimed mission ") + kBoardMissionId +
                                       ".\n\n**Mission qst_aaaaaaaa** — "
                                       "Write the release notes [In progress]\n"))
      << claimed.text;
  const Quest q = stored();
  ASSERT_TRUE(q.claim);
  // With session and agent left empty in the context, the claim carries the fallback names.
  EXPECT_EQ(q.claim->session_id, "ses-live");
  EXPECT_EQ(q.claim->agent_id, "operator");
  EXPECT_EQ(q.claim->agent_name, "Operator");
  // The claim just made is stored under "ses-live", but the context's session is empty, so no
  // claim is looked up and the call must name its mission.
  EXPECT_EQ(mission_checkpoint_tool(Json::object(), context).text,
            "MissionCheckpoint: no mission is claimed for this session.");

  // "ses-live" still holds the claim at this point. Resuming with an id succeeds without a force
  // argument and moves the claim to "sess-2".
  context.session_id = "sess-2";
  const ToolResult resumed = mission_resume_tool(Json{{"id", kBoardMissionId}}, context);
  ASSERT_TRUE(resumed.ok) << resumed.text;
  // The mission has no to-do list yet, so the text asks for a plan where it would otherwise show
  // the checklist instruction.
  EXPECT_EQ(resumed.text,
            std::string("Resumed mission ") + kBoardMissionId +
                ".\n\n## Where we are — mission \"Write the release notes\"\nPlan the work with "
                "MissionTodos before proceeding.\nGoal: For the spring release");
  EXPECT_EQ(stored().claim->session_id, "sess-2");
  // A blank query counts as none. The session holds a claim by now, but resuming does not fall
  // back to it.
  EXPECT_EQ(mission_resume_tool(Json{{"query", " "}}, context).text,
            "MissionResume: provide a `query` (what to resume) or a `mission_id`.");
  const ToolResult search = mission_resume_tool(Json{{"query", "release notes"}}, context);
  ASSERT_TRUE(search.ok);
  // The expected text stops before the score, since that number depends on how the ranking weighs
  // the words.
  EXPECT_TRUE(search.text.find("\n- [qst_aaaaaaaa] Write the release notes (In progress) — match ") !=
              std::string::npos)
      << search.text;
}

// Pins the exact wording and order of the capsule, because the model reads it as its instructions
// on resuming.
TEST_F(MissionTools, TheCapsuleShowsTheChecklistAndTwoNewestCheckpoints) {
  Quest q = stored();
  // One step in each of three states, to show the marks [x] for done, [~] for in progress and [ ]
  // for pending.
  q.todos = {{"Collect", TodoStatus::Done}, {"Draft", TodoStatus::InProgress}, {"Send", TodoStatus::Pending}};
  q.acceptance_criteria = {"Covers every fix"};
  // Five checkpoints are stored so the limit shows: the text must hold "step 5" and "step 4" and
  // leave out the older three.
  for (int i = 1; i <= 5; ++i) push_mission_event(q, "checkpoint", "step " + std::to_string(i), {});
  // No memory with this id is stored in the workspace, and the expected text has no line for it.
  q.linked_memories = {"mem_gone"};
  ASSERT_TRUE(upsert_mission(dir.path(), q));
  EXPECT_EQ(
      mission_capsule_text(dir.path(), kBoardMissionId).value_or(""),
      "## Where we are — mission \"Write the release notes\"\nKeep working from this checklist. After you "
      "finish a step, call MissionTodos immediately to mark it done and start the next one (exactly one "
      "in-progress). Do not re-plan or re-investigate a step that is already done.\nGoal: For the spring "
      "release\nAcceptance criteria:\n- Covers every fix\nChecklist so far:\n- [x] Collect\n- [~] Draft\n- [ "
      "] "
      "Send\nRecent checkpoints (newest first):\n- step 5\n- step 4");
  // The capsule needs the full id: a prefix that matches this one mission still gives none.
  EXPECT_FALSE(mission_capsule_text(dir.path(), "qst_aaaa"));
}

// Checks the bookkeeping behind the Aborted column, then that a completed quest is refused with
// its column left alone.
TEST_F(MissionTools, MovingToAbortedFailsTheQuestOnce) {
  Quest q = stored();
  q.skill_slugs = {"writing", "editing"};
  ASSERT_TRUE(upsert_mission(dir.path(), q));
  std::vector<SkillStat> stats;
  for (const char* slug : {"writing", "editing"}) {
    // Both skills start at 3 completions in 3 attempts. One failure adds an attempt but no
    // completion, so 3 / 4 = 0.75 is expected for each.
    SkillStat stat = new_skill_stat(slug, slug);
    stat.attempts = 3;
    stat.completions = 3;
    stats.push_back(stat);
  }
  ASSERT_TRUE(save_skill_stats(dir.path(), stats));

  ASSERT_TRUE(move_mission_to_column(dir.path(), kBoardMissionId, BoardColumn::Aborted));
  EXPECT_EQ(stored().status, QuestStatus::Failed);
  EXPECT_EQ(stored().column, BoardColumn::Aborted);
  for (const SkillStat& stat : load_skill_stats(dir.path())) {
    EXPECT_EQ(stat.attempts, 4u) << stat.slug;
    EXPECT_FLOAT_EQ(stat.reliability, 0.75f) << stat.slug;
  }
  EXPECT_EQ(load_quest_store(dir.path()).log.back().message, "Quest failed: Write the release notes");

  // The status is what triggers the refusal; the column is set to Done so the last check can tell
  // that the refused move wrote nothing there.
  Quest done = stored();
  done.status = QuestStatus::Completed;
  done.column = BoardColumn::Done;
  ASSERT_TRUE(upsert_mission(dir.path(), done));
  const Status refused = move_mission_to_column(dir.path(), kBoardMissionId, BoardColumn::Aborted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Cannot fail a completed quest.");
  EXPECT_EQ(stored().column, BoardColumn::Done);
}

}  // namespace
}  // namespace mossvane
