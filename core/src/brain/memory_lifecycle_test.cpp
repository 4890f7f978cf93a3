/*
 * Runs the brain's lifecycle operations against a real store in a temporary workspace and reads
 * back what they left on disk. The memory tests seed records stamped with a fixed past time, call
 * an operation and reload the store, so they check what was saved as well as what was returned.
 * The tests where nothing may change compare the raw store text. The skill tests write skill
 * folders, archive by slug and then run the skill sync, because that sync must not revive an
 * archived skill while its project folder is gone.
 */
#include "brain/memory_lifecycle.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "brain/skill_stats.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "skills/skill.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Lies in the past, so a stamp of the current time differs from it; this is how the tests tell a
// rewritten `updatedAt` from an untouched one.
constexpr const char* kOld = "2026-01-01T00:00:00.000Z";

// The text is built from `m.id` because the parameter `id` has been moved from by then. No
// supersession marks are set, so a test adds the ones it needs.
MemoryRecord old_memory(std::string id, MemoryStatus status = MemoryStatus::Active) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = "note " + m.id;
  m.status = status;
  m.created_at = m.updated_at = kOld;
  return m;
}

class MemoryLifecycleOps : public ::testing::Test {
 protected:
  // googletest makes a new fixture object for each test, so each test gets its own workspace.
  testing::TempDir tmp;
  const fs::path& root() const { return tmp.path(); }
  // The fatal assertion is possible because the helper returns void; a failed save ends this
  // helper and marks the test failed.
  void seed(const std::vector<MemoryRecord>& memories) {
    ASSERT_TRUE(save_project_memories(root(), memories).has_value());
  }
  // Reloads from disk on each call, so it sees what an operation saved. A missing id is reported
  // with `ADD_FAILURE`, since a fatal assertion cannot stand in a function that returns a value,
  // and a default record comes back.
  MemoryRecord stored(const std::string& id) {
    for (MemoryRecord& m : load_project_memories_or_empty(root())) {
      if (m.id == id) return m;
    }
    ADD_FAILURE() << "no memory " << id;
    return {};
  }
  // Raw file text instead of parsed records, so even a rewrite that keeps the records equal but
  // changes the layout would show.
  std::string store_text() { return tmp.read(".mossvane/brain/memories.json"); }
};

// Table of single transitions of `mem_a`. What the operation returned is asserted in `act`, what
// it saved in `check`.
TEST_F(MemoryLifecycleOps, Table) {
  struct Row {
    const char* name;
    std::vector<MemoryRecord> memories;
    std::function<void(const fs::path&)> act;
    std::string id;
    std::function<void(const MemoryRecord&)> check;
  };
  // Retired in favour of `mem_b`. The restore rows that use it differ in whether `mem_b` is
  // active, archived or absent, which decides whether the restore is blocked.
  MemoryRecord invalidated = old_memory("mem_a", MemoryStatus::Superseded);
  invalidated.invalidated_at = "2025-12-01T00:00:00.000Z";
  invalidated.superseded_by = "mem_b";
  // Archived with the retire flag on and a retirement time recorded. Its row checks that, of these
  // ownership fields, a restore clears the flag alone.
  MemoryRecord owned = old_memory("mem_a", MemoryStatus::Archived);
  owned.mission_ownership = MissionMemoryOwnership{"qst_1", true, std::string("2026-02-01T00:00:00Z")};
  // Active by status yet carrying an invalidation, so restoring it still has something to clear
  // and save.
  MemoryRecord active_invalidated = old_memory("mem_a");
  active_invalidated.invalidated_at = kOld;

  const std::vector<Row> rows = {
      {"supersede keeps an earlier invalidation",
       {invalidated, old_memory("mem_b")},
       [](const fs::path& r) { EXPECT_EQ(mark_memory_superseded(r, "mem_a").value(), true); },
       "mem_a",
       [](const MemoryRecord& m) {
         EXPECT_EQ(m.status, MemoryStatus::Superseded);
         // The first invalidation date wins over the second call, while `updatedAt` moves on and
         // the successor stays.
         EXPECT_EQ(m.invalidated_at, "2025-12-01T00:00:00.000Z");
         EXPECT_NE(m.updated_at, kOld);
         EXPECT_EQ(m.superseded_by, "mem_b");
       }},
      {"supersede stamps a first invalidation",
       {old_memory("mem_a")},
       [](const fs::path& r) { EXPECT_EQ(mark_memory_superseded(r, "mem_a").value(), true); },
       "mem_a",
       [](const MemoryRecord& m) { EXPECT_EQ(m.invalidated_at, m.updated_at); }},
      {"archive keeps the supersession marks",
       {invalidated, old_memory("mem_b")},
       [](const fs::path& r) { EXPECT_EQ(archive_memory(r, "mem_a").value(), true); },
       "mem_a",
       [](const MemoryRecord& m) {
         EXPECT_EQ(m.status, MemoryStatus::Archived);
         // The marks outlive the archiving, so a later restore still finds the successor it has to
         // check.
         EXPECT_EQ(m.invalidated_at, "2025-12-01T00:00:00.000Z");
         EXPECT_EQ(m.superseded_by, "mem_b");
       }},
      {"restore is blocked by an active successor",
       {invalidated, old_memory("mem_b")},
       [](const fs::path& r) {
         auto outcome = restore_memory(r, "mem_a");
         ASSERT_TRUE(outcome.has_value());
         EXPECT_EQ(outcome->kind, RestoreOutcome::Kind::BlockedBySuccessor);
         // Both ids come back, so a caller can name the blocked memory and its blocker. The check
         // of this row compares the whole record, which shows that a blocked restore changes
         // nothing, not even `updatedAt`.
         EXPECT_EQ(outcome->id, "mem_a");
         EXPECT_EQ(outcome->successor_id, "mem_b");
       },
       "mem_a",
       [&](const MemoryRecord& m) { EXPECT_EQ(m, invalidated); }},
      {"restore past an archived successor",
       {invalidated, old_memory("mem_b", MemoryStatus::Archived)},
       [](const fs::path& r) { EXPECT_EQ(restore_memory(r, "mem_a")->kind, RestoreOutcome::Kind::Restored); },
       "mem_a",
       [](const MemoryRecord& m) {
         EXPECT_EQ(m.status, MemoryStatus::Active);
         // The successor is archived and no longer blocks. Both marks go along with the status
         // change, so no trace of the supersession stays on the active record.
         EXPECT_FALSE(m.invalidated_at.has_value());
         EXPECT_FALSE(m.superseded_by.has_value());
       }},
      {"restore past a missing successor",
       {invalidated},
       [](const fs::path& r) { EXPECT_EQ(restore_memory(r, "mem_a")->kind, RestoreOutcome::Kind::Restored); },
       "mem_a",
       [](const MemoryRecord& m) { EXPECT_EQ(m.status, MemoryStatus::Active); }},
      {"restore of a mission-owned memory",
       {owned},
       [](const fs::path& r) {
         auto outcome = restore_memory(r, "mem_a");
         ASSERT_TRUE(outcome.has_value());
         EXPECT_EQ(outcome->kind, RestoreOutcome::Kind::Restored);
         EXPECT_EQ(outcome->memory.status, MemoryStatus::Active);
       },
       "mem_a",
       [](const MemoryRecord& m) {
         ASSERT_TRUE(m.mission_ownership.has_value());
         // With the flag still on, the owning mission could retire the memory again. The mission
         // id and the earlier retirement time are kept.
         EXPECT_FALSE(m.mission_ownership->retire_on_completion);
         EXPECT_EQ(m.mission_ownership->mission_id, "qst_1");
         EXPECT_EQ(m.mission_ownership->retired_at, "2026-02-01T00:00:00Z");
       }},
      {"restore of an active memory with an invalidation",
       {active_invalidated},
       [](const fs::path& r) { EXPECT_EQ(restore_memory(r, "mem_a")->kind, RestoreOutcome::Kind::Restored); },
       "mem_a",
       [](const MemoryRecord& m) {
         EXPECT_FALSE(m.invalidated_at.has_value());
         // The new stamp shows that this restore was saved, unlike that of an active memory
         // without an invalidation.
         EXPECT_NE(m.updated_at, kOld);
       }},
  };
  for (const Row& row : rows) {
    // Adds the row's name to failures, which would otherwise not tell the rows apart when `seed`
    // or `stored` fails.
    SCOPED_TRACE(row.name);
    // The rows share one workspace, so each seed has to replace the store that the row before it
    // left.
    seed(row.memories);
    row.act(root());
    row.check(stored(row.id));
  }
}

TEST_F(MemoryLifecycleOps, UnknownIdsAndLiveMemoriesRewriteNothing) {
  seed({old_memory("mem_a")});
  const std::string before = store_text();
  EXPECT_EQ(mark_memory_superseded(root(), "mem_zz").value(), false);
  EXPECT_EQ(archive_memory(root(), "mem_zz").value(), false);
  EXPECT_EQ(restore_memory(root(), "mem_zz")->kind, RestoreOutcome::Kind::NotFound);
  // `Restored` is also the answer for a memory that was active all along. The equality below
  // includes `updatedAt`, still `kOld`, so nothing was stamped.
  auto unchanged = restore_memory(root(), "mem_a");
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->kind, RestoreOutcome::Kind::Restored);
  EXPECT_EQ(unchanged->memory, old_memory("mem_a"));
  EXPECT_EQ(store_text(), before);
  // `seed` saves records only, so the missing edges file shows that no consolidation ran either.
  EXPECT_FALSE(fs::exists(memory_edges_path(root())));
}

TEST_F(MemoryLifecycleOps, ArchiveThenRestoreLeavesTheMemoryAsItWas) {
  MemoryRecord original = old_memory("mem_a");
  original.tags = {"deploy"};
  original.related_files = {"src/deploy.rs"};
  MemoryRecord neighbour = old_memory("mem_b");
  // The file path shared with `mem_a` links the two in the derived graph: no edge while `mem_a` is
  // archived, one again after the restore.
  neighbour.related_files = {"src/deploy.rs"};
  seed({original, neighbour});
  ASSERT_EQ(archive_memory(root(), "mem_a").value(), true);
  EXPECT_EQ(stored("mem_a").status, MemoryStatus::Archived);
  // The archived memory left the derived graph.
  EXPECT_TRUE(load_memory_edges(root()).empty());
  auto restored = restore_memory(root(), "mem_a");
  ASSERT_TRUE(restored.has_value());
  MemoryRecord back = stored("mem_a");
  EXPECT_EQ(restored->memory, back);
  EXPECT_NE(back.updated_at, original.updated_at);
  // `updatedAt` is the one field the round trip changes; putting the old value back lets a
  // whole-record comparison cover the others.
  back.updated_at = original.updated_at;
  EXPECT_EQ(back, original);
  EXPECT_EQ(load_memory_edges(root()).size(), 1u);
}

TEST_F(MemoryLifecycleOps, AnUnreadableStoreIsAnError) {
  tmp.write(".mossvane/brain/memories.json", "{not json");
  // Broken text must end in an error and not count as an empty store, since a save after that
  // would overwrite the file.
  EXPECT_FALSE(archive_memory(root(), "mem_a").has_value());
  EXPECT_FALSE(restore_memory(root(), "mem_a").has_value());
  EXPECT_EQ(store_text(), "{not json");
}

TEST_F(MemoryLifecycleOps, ArchiveSkill) {
  tmp.write(".mossvane/skills/review-pr/SKILL.md", "---\nname: Review PR\ndescription: d\n---\nbody\n");
  tmp.write(".mossvane-team/skills/team-one/SKILL.md", "---\nname: Team One\n---\nbody\n");
  SkillStat gone = new_skill_stat("gone", "Gone");
  ASSERT_TRUE(save_skill_stats(root(), {gone, new_skill_stat("review-pr", "Review PR")}).has_value());

  // A statistic alone (its folder is gone) is archived.
  EXPECT_EQ(archive_skill(root(), "gone").value(), true);
  // A project skill: statistic archived, folder moved aside.
  EXPECT_EQ(archive_skill(root(), "review-pr").value(), true);
  for (const SkillStat& s : load_skill_stats(root())) EXPECT_TRUE(s.archived) << s.slug;
  EXPECT_TRUE(fs::exists(root() / ".mossvane/skills/_archived/review-pr/SKILL.md"));
  EXPECT_FALSE(fs::exists(root() / ".mossvane/skills/review-pr"));

  // A team skill is refused and nothing is written.
  const std::string stats_before = tmp.read(".mossvane/brain/skills.json");
  auto team = archive_skill(root(), "team-one");
  ASSERT_FALSE(team.has_value());
  EXPECT_EQ(
      team.error().text(),
      "SkillDeprecate: `team-one` is a shared team skill. Remove `.mossvane-team/skills/team-one` and share "
      "the team brain instead of deprecating it locally.");
  // An unknown slug is a plain false, not an error like the team skill. The comparison after it
  // covers both calls.
  EXPECT_EQ(archive_skill(root(), "nothing").value(), false);
  EXPECT_EQ(tmp.read(".mossvane/brain/skills.json"), stats_before);
  EXPECT_TRUE(fs::exists(root() / ".mossvane-team/skills/team-one/SKILL.md"));

  // A same-named folder already in the archive: the skill goes beside it,
  // so the next sync does not take it for a re-created one.
  tmp.write(".mossvane/skills/again/SKILL.md", "---\nname: Again\n---\n");
  // Occupies the archive name `again`, so the move has to pick another one, `again-2`.
  tmp.write(".mossvane/skills/_archived/again/keep.txt", "older copy");
  // Four are `gone` and `review-pr`, both kept although no live folder backs them, plus the two
  // new ones.
  ASSERT_EQ(sync_skill_stats(root()).size(), 4u);  // adds "again" and the team skill
  EXPECT_EQ(archive_skill(root(), "again").value(), true);
  EXPECT_FALSE(fs::exists(root() / ".mossvane/skills/again"));
  EXPECT_TRUE(fs::exists(root() / ".mossvane/skills/_archived/again-2/SKILL.md"));
  EXPECT_EQ(tmp.read(".mossvane/skills/_archived/again/keep.txt"), "older copy");
  const auto stats = sync_skill_stats(root());
  ASSERT_EQ(stats.size(), 4u);
  // Third place, after the two statistics saved at the start.
  EXPECT_EQ(stats[2].slug, "again");
  EXPECT_TRUE(stats[2].archived);
}

TEST_F(MemoryLifecycleOps, TheSkillSyncKeepsWhatArchivingRetired) {
  // Folder and name differ: the statistic is keyed by the slug of the name.
  tmp.write(".mossvane/skills/deploy_tool/SKILL.md", "---\nname: Deploy Tool\n---\nbody\n");
  // The folder name differs but the skill name is the same, so both skills share one slug and one
  // statistic.
  tmp.write(".mossvane-team/skills/shared/SKILL.md", "---\nname: Deploy Tool\n---\nteam body\n");
  auto stats = sync_skill_stats(root());
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].slug, "deploy-tool");

  // Not refused, although a team skill has this slug too: the project skill is the one taken.
  ASSERT_EQ(archive_skill(root(), "deploy-tool").value(), true);
  // The team skill of the same name is listed now; it does not undo the archive.
  stats = sync_skill_stats(root());
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_TRUE(stats[0].archived);

  // A project folder made again brings the skill back.
  tmp.write(".mossvane/skills/deploy_tool/SKILL.md", "---\nname: Deploy Tool\n---\nnew body\n");
  stats = sync_skill_stats(root());
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_FALSE(stats[0].archived);
}

}  // namespace
}  // namespace mossvane
