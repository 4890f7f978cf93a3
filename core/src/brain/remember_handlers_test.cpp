// Corrections, mission-owned handoffs and team memories.
#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/brain_ops.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team_outbox.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Builds a record with a chosen id, so a test can list it among the ids to retire and find it in
// the messages.
MemoryRecord memory(std::string id, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.summary = m.text;
  m.created_at = m.updated_at = now_rfc3339();
  return m;
}

class RememberHandlers : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const fs::path& root() const { return dir.path(); }

  // Creates a mission and claims it for the session. EXPECT is used because GoogleTest's ASSERT
  // macros work only in functions returning void.
  Quest claimed_mission(const std::string& session) {
    auto quest = create_quest(root(), "Fix the parser", "tabs", {}, 10, 1);
    EXPECT_TRUE(quest) << quest.error().text();
    auto claimed = claim_mission(root(), quest->id, session, "agt_1", "Ada", 3600, false);
    EXPECT_TRUE(claimed) << claimed.error().text();
    return *claimed;
  }
};

TEST_F(RememberHandlers, CorrectionRetiresTheListedMemoriesAndKeepsAnEarlierInvalidation) {
  MemoryRecord old = memory("mem_old", "Use port 80");
  // A date far in the past, so that overwriting it with the present time would show.
  old.invalidated_at = "2020-01-01T00:00:00.000Z";
  ASSERT_TRUE(save_project_memories(root(), {old, memory("mem_other", "Use port 81")}));
  // The text and one id are padded, one id is repeated and one is empty; the stored ids must come
  // out clean and in the order given.
  auto outcome = remember_with_supersedes(root(), MemoryKind::Fact, "  Use port 8080  ", {"net"},
                                          {" mem_old ", "mem_other", "mem_old", ""});
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(outcome->superseded_ids, (std::vector<std::string>{"mem_old", "mem_other"}));
  EXPECT_EQ(outcome->memory.text, "Use port 8080");
  EXPECT_EQ(outcome->memory.provenance, (MemoryProvenance{"agent", "correction", {"mem_old", "mem_other"}}));
  const auto stored = load_project_memories(root());
  ASSERT_TRUE(stored);
  // Retiring deletes nothing: both old records stay in their places and the correction is
  // appended, which the indexes 0 to 2 below rely on.
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ((*stored)[0].status, MemoryStatus::Superseded);
  EXPECT_EQ((*stored)[0].superseded_by, outcome->memory.id);
  EXPECT_EQ((*stored)[0].invalidated_at, "2020-01-01T00:00:00.000Z");
  // mem_other had no invalidation date before, so it gets one now.
  EXPECT_TRUE((*stored)[1].invalidated_at.has_value());
  EXPECT_EQ((*stored)[2].supersedes, outcome->superseded_ids);
}

TEST_F(RememberHandlers, CorrectionRefusalsChangeNothing) {
  ASSERT_TRUE(save_project_memories(root(), {memory("mem_old", "Use port 80")}));
  const auto before = load_project_memories(root());
  struct Row {
    std::vector<std::string> ids;
    std::string error;
  };
  // The second row names a known id before the unknown one: the known memory must stay untouched
  // although it was found first.
  const std::vector<Row> rows = {
      {{"  ", ""}, "A replacement must supersede at least one memory."},
      {{"mem_old", "mem_nope"}, "Memory mem_nope to supersede was not found."},
  };
  for (const Row& row : rows) {
    auto outcome = remember_with_supersedes(root(), MemoryKind::Fact, "Use port 8080", {}, row.ids);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text(), row.error);
    // Size and first record are both compared, so neither an appended correction nor a changed
    // status would go unnoticed.
    EXPECT_EQ(load_project_memories(root())->size(), before->size());
    EXPECT_EQ(load_project_memories(root())->at(0), before->at(0));
  }
}

TEST_F(RememberHandlers, HandoffNeedsALiveClaimOnAnActiveUnarchivedMission) {
  // No mission exists yet, so the session has no claim to attach the note to.
  auto none = capture_mission_handoff(root(), "ses-1", "Pick up at step 3", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(),
            "Temporary handoff capture requires an active mission claimed by this session.");

  const Quest quest = claimed_mission("ses-1");
  auto stored = capture_mission_handoff(root(), "ses-1", "Pick up at step 3", {"next"});
  ASSERT_TRUE(stored) << stored.error().text();
  EXPECT_EQ(stored->kind, MemoryKind::Handoff);
  ASSERT_TRUE(stored->mission_ownership);
  EXPECT_EQ(stored->mission_ownership->mission_id, quest.id);
  // The handoff has to be marked as ending with its mission.
  EXPECT_TRUE(stored->mission_ownership->retire_on_completion);

  // Archiving leaves the claim in place, so the refusal comes from the later check on the mission
  // itself and carries the other message.
  ASSERT_TRUE(set_mission_archived(root(), quest.id, true));
  auto archived = capture_mission_handoff(root(), "ses-1", "Another note", {});
  ASSERT_FALSE(archived);
  EXPECT_EQ(archived.error().text(), "Temporary handoff capture requires an active, unarchived mission.");
}

TEST_F(RememberHandlers, TeamMemoryReusesAnActiveRecordButNotAnArchivedOne) {
  const fs::path team = team_brain_dir(root());
  auto first = remember_team_memory(team, MemoryKind::Fact, "CI runs on main", {"ci"});
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->kind, RememberOutcome::Kind::Stored);
  // Each team memory has a file of its own, named after its id.
  EXPECT_TRUE(fs::exists(team / (first->memory.id + ".json")));
  // Storing also queues the new id for the team, which gives one proposal so far.
  EXPECT_EQ(load_team_outbox(root())->proposals.size(), 1u);

  // The padding is trimmed before the comparison, and the differing tags play no part in it.
  auto again = remember_team_memory(team, MemoryKind::Fact, "  CI runs on main ", {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, RememberOutcome::Kind::Reused);
  EXPECT_EQ(again->memory.id, first->memory.id);

  MemoryRecord archived = first->memory;
  archived.status = MemoryStatus::Archived;
  // Writing under the same id replaces the file, so the folder now holds this text only as an
  // archived record.
  ASSERT_TRUE(write_team_memory_file(team, archived));
  auto anew = remember_team_memory(team, MemoryKind::Fact, "CI runs on main", {});
  ASSERT_TRUE(anew);
  EXPECT_EQ(anew->kind, RememberOutcome::Kind::Stored);
  EXPECT_NE(anew->memory.id, first->memory.id);
  // The archived file stays beside the new one.
  EXPECT_EQ(load_memory_record_dir(team)->size(), 2u);
}

}  // namespace
}  // namespace mossvane
