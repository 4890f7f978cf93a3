/*
 * Saves small sets of memories, edges and skills in a temporary directory, runs the consolidation
 * scan, the health pass or the link clearing on them, and compares the ids, counts and file
 * contents that result. Records start out tagged and freshly dated, and a test then changes the
 * few fields that should put a record into a list. Ages are measured back from the scoring clock
 * at run time, so the expectations do not drift with the calendar. The scan also brings the skill
 * stats file up to date, which is why the skill tests watch that file's bytes and modification
 * time.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/time.hpp"
#include "brain/consolidate.hpp"
#include "brain/consolidate_test_words.hpp"
#include "brain/skill_stats.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "skills/builtin_skills.hpp"
#include "store/fs_atomic.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using testing::unrelated_note;

// Counts back from ScoreClock, so an age set here is relative to the moment of the test. A day is
// a flat 24 hours: days_ago(3) is 72 hours back.
std::string days_ago(int days) { return format_rfc3339_millis(ScoreClock::now() - hours(24 * days)); }

// The tag and the fresh dates keep a record off the archive list. A test that wants a candidate
// has to clear the tags and age updated_at itself, as mem_stale does below.
MemoryRecord kept_memory(std::string id, std::string text) {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.tags = {"kept"};
  m.created_at = m.updated_at = days_ago(0);
  return m;
}

// Gives nanoseconds, because two writes within one second would look the same in whole seconds.
// Present-day values are near 1.8e18, so the result needs a 64-bit time_t. A failed stat gives 0.
std::time_t mtime(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec : 0;
}

TEST(ConsolidationScan, EmptyBrain) {
  testing::TempDir tmp;
  const auto scan = drive_memory_consolidation(tmp.path());
  EXPECT_TRUE(consolidation_scan_is_empty(scan));
  EXPECT_TRUE(scan.usefulness_rows.empty());
  // One dormant id is enough to make a scan non-empty.
  ConsolidationScan only_dormant;
  only_dormant.dormant_ids = {"mem_a"};
  EXPECT_FALSE(consolidation_scan_is_empty(only_dormant));
  // Usefulness rows only describe memories and propose no action, so two rows and a total of 2
  // still count as an empty scan.
  ConsolidationScan only_rows;
  only_rows.usefulness_rows.resize(2);
  only_rows.usefulness_counts.total = 2;
  EXPECT_TRUE(consolidation_scan_is_empty(only_rows));
}

TEST(ConsolidationScan, ListsWhatAConsolidationCouldActOn) {
  testing::TempDir tmp;
  // The variable names and the ids are crossed on purpose of the check: dup_a holds mem_dup_b and
  // is saved first, while mem_dup_a is three days older. Id order, save order and age therefore
  // give different answers, and the expectations below show which one applies where.
  MemoryRecord dup_a = kept_memory("mem_dup_b", "the deploy script needs the token first");
  MemoryRecord dup_b = kept_memory("mem_dup_a", "the deploy script needs the token first");
  dup_b.created_at = days_ago(3);
  MemoryRecord stale = kept_memory("mem_stale", unrelated_note(1));
  stale.tags.clear();
  stale.updated_at = days_ago(200);
  MemoryRecord pinned = kept_memory("mem_pinned", unrelated_note(2));
  pinned.tags.clear();
  pinned.salience = 2;
  pinned.updated_at = days_ago(200);
  MemoryRecord proven = kept_memory("mem_proven", unrelated_note(3));
  proven.outcome_count = 3;
  proven.recall_count = 1;
  // Has more good outcomes than mem_proven, but is archived, so it must be missing from the proven
  // list.
  MemoryRecord archived_proven = kept_memory("mem_old_proven", unrelated_note(4));
  archived_proven.status = MemoryStatus::Archived;
  archived_proven.outcome_count = 5;
  ASSERT_TRUE(
      save_project_memories(tmp.path(), {dup_a, dup_b, stale, pinned, proven, archived_proven}).has_value());
  ASSERT_TRUE(save_memory_edges(tmp.path(),
                                {Edge{"mem_dup_a", "mem_dup_b", EdgeRelation::RelatedTo, 1, days_ago(0)},
                                 Edge{"mem_proven", "mem_dup_a", EdgeRelation::RelatedTo, 1, days_ago(0)}})
                  .has_value());

  const auto scan = drive_memory_consolidation(tmp.path());
  // Ids inside a cluster are sorted: mem_dup_a comes first although mem_dup_b was saved before it.
  EXPECT_EQ(scan.duplicate_clusters, (std::vector<std::vector<std::string>>{{"mem_dup_a", "mem_dup_b"}}));
  // A pair reads newer first, then the older memory it replaces. mem_dup_b dates from today and
  // mem_dup_a from three days ago.
  EXPECT_EQ(scan.supersede_pairs,
            (std::vector<std::pair<std::string, std::string>>{{"mem_dup_b", "mem_dup_a"}}));
  // Never recalled, unlinked, untagged and old: a candidate; pinned: never.
  EXPECT_EQ(scan.archive_candidates, (std::vector<std::string>{"mem_stale"}));
  EXPECT_EQ(scan.proven_ids, (std::vector<std::string>{"mem_proven"}));
  EXPECT_EQ(scan.promotion_candidates, scan.proven_ids);
  // Pinning protects from archiving but not from being dormant, so both 200-day-old memories
  // appear. They come in saved order; sorted by id, mem_pinned would be first.
  EXPECT_EQ(scan.dormant_ids, (std::vector<std::string>{"mem_stale", "mem_pinned"}));
  EXPECT_EQ(scan.usefulness_rows.size(), 5u);
  // The total covers the six saved memories, the archived one included, while the row list above
  // holds five.
  EXPECT_EQ(scan.usefulness_counts.total, 6u);
  EXPECT_FALSE(consolidation_scan_is_empty(scan));
}

TEST(ConsolidationScan, AboveTwoThousandCandidatesNoPairsAreCompared) {
  testing::TempDir tmp;
  std::vector<MemoryRecord> memories;
  for (std::size_t i = 0; i < 2001; ++i) {
    // Starting the ids at 10000 gives them equal width, so index 7 is simply mem_10007.
    memories.push_back(kept_memory("mem_" + std::to_string(10000 + i), unrelated_note(i)));
    memories.back().recall_count = 1;  // no archive candidate
  }
  memories[7].recall_count = 0;
  // Equal texts created five days apart would give both a cluster and a supersede pair in a small
  // brain. At 2001 memories the comparison is skipped and both lists stay empty, while the checks
  // that look at one record at a time still find indexes 7 and 8.
  memories[5].text = memories[6].text;
  memories[5].created_at = days_ago(5);
  memories[7].updated_at = days_ago(200);
  memories[7].tags.clear();
  memories[8].outcome_count = 4;
  ASSERT_TRUE(save_project_memories(tmp.path(), memories).has_value());
  const auto scan = drive_memory_consolidation(tmp.path());
  EXPECT_TRUE(scan.duplicate_clusters.empty());
  EXPECT_TRUE(scan.supersede_pairs.empty());
  EXPECT_EQ(scan.archive_candidates, (std::vector<std::string>{"mem_10007"}));
  EXPECT_EQ(scan.proven_ids, (std::vector<std::string>{"mem_10008"}));
  EXPECT_EQ(scan.dormant_ids, (std::vector<std::string>{"mem_10007"}));
}

TEST(ConsolidationScan, TheSeededSkillsOfANewWorkspaceAreNeverUnused) {
  testing::TempDir tmp;
  // These skills have no recorded attempts either, yet only the added one may be reported as
  // unused.
  for (const BuiltinSkill& skill : builtin_skills())
    tmp.write(".mossvane/skills/" + std::string(skill.name) + "/SKILL.md", skill_file_text(skill));
  tmp.write(".mossvane/skills/lonely/SKILL.md", "---\nname: Lonely\ndescription: first\n---\nbody\n");
  const auto scan = drive_memory_consolidation(tmp.path());
  EXPECT_EQ(scan.unused_skills, (std::vector<std::string>{"lonely"}));
  // The scan has stored a stat for the built-in skills too; they are left out of the unused list,
  // not out of the stats.
  EXPECT_EQ(load_skill_stats(tmp.path()).size(), builtin_skills().size() + 1);
}

TEST(ConsolidationScan, UnusedSkillsAndTheSkillSync) {
  testing::TempDir tmp;
  tmp.write(".mossvane/skills/lonely/SKILL.md", "---\nname: Lonely\ndescription: first\n---\nbody\n");
  tmp.write(".mossvane/skills/tried/SKILL.md", "---\nname: Tried\ndescription: tried\n---\nbody\n");
  // The description matches the SKILL.md text, so the first sync has nothing to correct here and
  // only needs to add the stat for lonely.
  SkillStat tried = new_skill_stat("tried", "Tried");
  tried.attempts = 1;
  tried.description = "tried";
  ASSERT_TRUE(save_skill_stats(tmp.path(), {tried}).has_value());

  auto scan = drive_memory_consolidation(tmp.path());
  EXPECT_EQ(scan.unused_skills, (std::vector<std::string>{"lonely"}));
  const fs::path stats_file = skill_stats_path(tmp.path());
  // Taken after the scan, whose sync has already added lonely. Taken earlier, it would differ
  // because of that legitimate write.
  const auto after_first = mtime(stats_file);
  ASSERT_EQ(load_skill_stats(tmp.path()).size(), 2u);

  // Nothing changed: the file is not written again.
  EXPECT_EQ(sync_skill_stats(tmp.path()).size(), 2u);
  EXPECT_EQ(mtime(stats_file), after_first);

  // An edited description is written once, then not again.
  tmp.write(".mossvane/skills/lonely/SKILL.md", "---\nname: Lonely\ndescription: second\n---\nbody\n");
  const std::string before = tmp.read(".mossvane/brain/skills.json");
  auto synced = sync_skill_stats(tmp.path());
  ASSERT_EQ(synced.size(), 2u);
  // Index 1 is lonely: tried was in the stats file first and the new skill was added behind it.
  EXPECT_EQ(synced[1].description, "second");
  const std::string after = tmp.read(".mossvane/brain/skills.json");
  EXPECT_NE(after, before);
  const auto written = mtime(stats_file);
  sync_skill_stats(tmp.path());
  EXPECT_EQ(mtime(stats_file), written);
  EXPECT_EQ(tmp.read(".mossvane/brain/skills.json"), after);
}

TEST(BrainHealth, CountsRefreshesAndClearsDeadLinks) {
  testing::TempDir tmp;
  MemoryRecord a = kept_memory("mem_a", "the deploy script needs the token first");
  MemoryRecord b = kept_memory("mem_b", "the deploy script needs the token first");
  MemoryRecord pinned = kept_memory("mem_pinned", unrelated_note(1));
  pinned.tags.clear();
  pinned.salience = 1;
  pinned.updated_at = days_ago(200);  // would score 0.75 unpinned
  MemoryRecord lonely = kept_memory("mem_lonely", unrelated_note(5));
  lonely.tags.clear();  // unlinked, untagged, never recalled: 0.7
  MemoryRecord promoted = kept_memory("mem_promoted", unrelated_note(2));
  promoted.outcome_count = 3;
  // Two good outcomes are one short of mem_promoted's three, so this one must not be counted for
  // promotion. It is untagged as well, and its edge to mem_b is what keeps it from being isolated.
  MemoryRecord twice = kept_memory("mem_twice", unrelated_note(3));
  twice.outcome_count = 2;
  twice.tags.clear();
  MemoryRecord event = kept_memory("mem_event", unrelated_note(4));
  event.kind = MemoryKind::Event;
  ASSERT_TRUE(save_project_memories(tmp.path(), {a, b, pinned, lonely, promoted, twice, event}).has_value());
  Artifact lone;
  lone.id = "art_lone";
  lone.slug = "lone";
  lone.title = "Lone";
  ASSERT_TRUE(write_via_temp_rename(artifacts_path(tmp.path()), write_artifact_store({lone})).has_value());
  // Both edges have full weight, and only their age makes them dead. They still link four memories
  // while isolation is counted, and are removed afterwards.
  const std::string long_ago = "2020-01-01T00:00:00.000Z";
  ASSERT_TRUE(
      save_memory_edges(tmp.path(), {Edge{"mem_promoted", "mem_a", EdgeRelation::RelatedTo, 1, long_ago},
                                     Edge{"mem_twice", "mem_b", EdgeRelation::Uses, 1, long_ago}})
          .has_value());

  const BrainHealthReport report = run_brain_health_pass(tmp.path());
  // Identical texts created together: neither a supersession nor a
  // similar-to edge, and no memory names an entity.
  EXPECT_EQ(report.derived, 0u);
  // Only mem_a and mem_b share a text; the other notes are built from words of their own.
  EXPECT_EQ(report.dup_pairs, 1u);
  // Links are counted before the dead ones are cleared: only the lonely
  // memory scores 0.6 or more; the pinned one is never counted.
  EXPECT_EQ(report.prune, 1u);
  EXPECT_EQ(report.promote, 1u);
  // The pinned and the lonely memory and the artifact; never the event.
  EXPECT_EQ(report.isolated, 3u);
  EXPECT_EQ(report.edges_evaporated, 2u);
  EXPECT_TRUE(load_memory_edges(tmp.path()).empty());
  // Compares the exact bytes: clearing the last edge leaves a valid empty store with its schema
  // version, not a missing file.
  EXPECT_EQ(tmp.read(".mossvane/brain/edges.json"), "{\"schemaVersion\":1,\"edges\":[]}\n");
  // Six different numbers reveal any two fields printed in the wrong order. The escaped bytes are
  // a UTF-8 middle dot, and the space after each one ends the hex escape.
  EXPECT_EQ(
      brain_health_line(BrainHealthReport{1, 2, 3, 4, 5, 6}),
      "1 dup pairs \xC2\xB7 2 prune \xC2\xB7 3 promote \xC2\xB7 4 isolated \xC2\xB7 5 derived \xC2\xB7 6 "
      "edges evaporated");
}

TEST(BrainHealth, AboveTwoThousandMemoriesNoDuplicatesAreCounted) {
  testing::TempDir tmp;
  std::vector<MemoryRecord> memories;
  // One record above the limit, all with the same text. Without the limit n records would give
  // n*(n-1)/2 pairs, so a result of 0 can only mean that the comparison was skipped.
  for (std::size_t i = 0; i < kSimilarityMaxMemories + 1; ++i) {
    memories.push_back(
        kept_memory("mem_" + std::to_string(10000 + i), "the deploy script needs the token first"));
  }
  ASSERT_TRUE(save_project_memories(tmp.path(), memories).has_value());
  EXPECT_EQ(run_brain_health_pass(tmp.path()).dup_pairs, 0u);
}

TEST(ClearDeadLinks, AnUnreadableGraphIsLeftAsItIs) {
  testing::TempDir tmp;
  // Cut off in the middle of an edge, so it cannot be parsed. Treating it as an empty graph would
  // overwrite links that might still be recovered by hand; the call must fail and leave the bytes
  // alone.
  const std::string broken = "{\"schemaVersion\":1,\"edges\":[{\"from\":\"mem_a\",";
  tmp.write(".mossvane/brain/edges.json", broken);
  EXPECT_FALSE(clear_dead_links(tmp.path()).has_value());
  EXPECT_EQ(tmp.read(".mossvane/brain/edges.json"), broken);
}

TEST(ClearDeadLinks, KeepsEdgesAtTheThreshold) {
  testing::TempDir tmp;
  const std::string now = now_rfc3339();
  // The edge is dated now, so age takes next to nothing from its small weight.
  ASSERT_TRUE(
      save_memory_edges(tmp.path(), {Edge{"a", "b", EdgeRelation::RelatedTo, 0.02f, now}}).has_value());
  const std::string before = tmp.read(".mossvane/brain/edges.json");
  EXPECT_EQ(clear_dead_links(tmp.path()).value(), 0u);
  EXPECT_EQ(tmp.read(".mossvane/brain/edges.json"), before);
}

}  // namespace
}  // namespace mossvane
