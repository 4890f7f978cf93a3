/*
 * Checks the scorecard helpers directly on hand-built records, and the whole report against a
 * temporary brain folder. The small builders give records recent stamps and neutral values, so
 * each test sets only the fields that decide its case. Tests that need artifacts or use events
 * write them under the temporary root first, because build_memory_scorecard reads them from there
 * on each call.
 */
#include "brain/scorecard.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/memory_use.hpp"
#include "memory/artifacts.hpp"
#include "memory/store.hpp"
#include "store/fs_atomic.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// The extra hour keeps ages away from a day boundary: days_ago(89) still divides down to 89 whole
// days however long the test takes, within 23 hours.
std::string days_ago(int days) {
  return format_rfc3339_millis(ScoreClock::now() - hours(24 * days) - hours(1));
}

// Records start out about an hour old, so none counts as aged until a test moves its stamps back.
// The default text is 6 bytes, which costs (6 + 3) / 4 = 2 tokens.
MemoryRecord mem(std::string id, std::string text = "a note") {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = std::move(text);
  m.created_at = m.updated_at = days_ago(0);
  return m;
}

// The plain title, with no tags or source set, means that only the kind can make this artifact a
// retrospective until a test changes more.
Artifact artifact(std::string id, ArtifactKind kind, std::uint32_t usage, float quality) {
  Artifact a;
  a.id = std::move(id);
  a.slug = a.id;
  a.title = "Notes";
  a.kind = kind;
  a.usage_count = usage;
  a.quality = quality;
  a.created_at = a.updated_at = days_ago(1);
  return a;
}

// ASSERT_TRUE needs a void function and returns only from this helper, so after a failed write the
// calling test still runs on.
void write_artifacts(const fs::path& root, const std::vector<Artifact>& artifacts) {
  ASSERT_TRUE(write_via_temp_rename(artifacts_path(root), write_artifact_store(artifacts)).has_value());
}

TEST(MemoryScorecard, TokenEstimateAndLabel) {
  MemoryRecord m = mem("mem_a", std::string(30, 't'));
  m.summary = std::string(10, 's');
  m.tags = {"a", "bb"};
  EXPECT_EQ(memory_token_estimate(m), 11u);  // 43 bytes
  EXPECT_EQ(memory_token_estimate(MemoryRecord{}), 1u);
  // Trimming has to come before the cut; otherwise the two leading spaces would use up part of the
  // 120 characters.
  MemoryRecord long_text = mem("mem_b", "  " + std::string(130, 'x') + " ");
  EXPECT_EQ(memory_label(long_text), std::string(120, 'x'));
  long_text.summary = "  Short summary ";
  EXPECT_EQ(memory_label(long_text), "Short summary");
}

TEST(MemoryScorecard, EmptyBrain) {
  testing::TempDir tmp;
  ASSERT_TRUE(fs::create_directories(tmp.path() / ".mossvane/brain"));
  // Quality 0.5 is below the threshold, so the usage count of 2 is what qualifies this artifact.
  // It is the single distillation candidate expected below, as there are no episodes.
  write_artifacts(tmp.path(), {artifact("art_r", ArtifactKind::Retrospective, 2, 0.5f)});
  const auto report = build_memory_scorecard(tmp.path(), {});
  EXPECT_TRUE(report.passive_credit_hubs.empty());
  EXPECT_TRUE(report.frequently_recalled_unproven.empty());
  EXPECT_TRUE(report.aged_never_recalled.empty());
  EXPECT_TRUE(report.top_token_cost.empty());
  EXPECT_EQ(report.total_tokens, 0u);
  EXPECT_EQ(report.counts, MemoryUsefulnessCounts{});
  EXPECT_EQ(report.retrospective_artifact_ids, (std::vector<std::string>{"art_r"}));
  EXPECT_TRUE(report.episode_clusters.empty());
  EXPECT_EQ(report.distillation_candidates, 1u);
}

TEST(MemoryScorecard, PassiveCreditHubs) {
  testing::TempDir tmp;
  MemoryRecord hub = mem("mem_hub");
  hub.outcome_count = 2;
  MemoryRecord silent = mem("mem_silent");  // credit, no events, never recalled
  silent.outcome_count = 4;
  const std::vector<MemoryRecord> memories = {hub, silent};
  for (int i = 0; i < 2; ++i) {
    record_memory_use(tmp.path(), MemoryUseKind::Surfaced, {"mem_hub"}, std::nullopt, std::nullopt,
                      std::nullopt);
  }
  auto report = build_memory_scorecard(tmp.path(), memories);
  ASSERT_EQ(report.passive_credit_hubs.size(), 1u);
  EXPECT_EQ(report.passive_credit_hubs[0],
            (PassiveCreditNote{"mem_hub", kPassiveCreditNote, 2, 0, 0, 0, 0, 2}));
  EXPECT_EQ(std::string(kPassiveCreditNote).size(), 127u);

  // One explicit recall outweighs the two surfacings and removes the note. The second report sees
  // it because each build loads the event log again.
  record_memory_use(tmp.path(), MemoryUseKind::ExplicitRecall, {"mem_hub"}, std::nullopt, std::nullopt,
                    std::nullopt);
  report = build_memory_scorecard(tmp.path(), memories);
  EXPECT_TRUE(report.passive_credit_hubs.empty());
}

TEST(MemoryScorecard, AgedNeverRecalledAtNinetyDays) {
  testing::TempDir tmp;
  MemoryRecord ninety = mem("mem_90");
  ninety.updated_at = days_ago(90);
  MemoryRecord eighty_nine = mem("mem_89");
  eighty_nine.updated_at = days_ago(89);
  // The unreadable recall stamp must leave the age unknown. Falling back to the 400-day-old update
  // would put this memory at the head of the aged list.
  MemoryRecord unparsable = mem("mem_bad");
  unparsable.last_recalled_at = "last spring";
  unparsable.updated_at = days_ago(400);
  const auto report = build_memory_scorecard(tmp.path(), {ninety, eighty_nine, unparsable});
  ASSERT_EQ(report.aged_never_recalled.size(), 1u);
  EXPECT_EQ(report.aged_never_recalled[0].id, "mem_90");
  EXPECT_EQ(report.aged_never_recalled[0].age_days, 90);
  EXPECT_FALSE(memory_digest(unparsable, {}, ScoreClock::now()).age_days.has_value());
}

TEST(MemoryScorecard, FrequentlyRecalledListsAreCutToTen) {
  testing::TempDir tmp;
  std::vector<MemoryRecord> memories;
  for (int i = 0; i < 25; ++i) {
    MemoryRecord m = mem("mem_" + std::to_string(100 + i));
    // Recall counts run from 3 for mem_100 to 27 for mem_124, so the ten kept are 27 down to 18,
    // ending at mem_115.
    m.recall_count = 3 + static_cast<std::uint32_t>(i);
    m.last_recalled_at = days_ago(1);
    memories.push_back(m);
  }
  const auto report = build_memory_scorecard(tmp.path(), memories);
  ASSERT_EQ(report.frequently_recalled_unproven.size(), 10u);
  EXPECT_EQ(report.frequently_recalled_unproven[0].id, "mem_124");
  EXPECT_EQ(report.frequently_recalled_unproven[9].id, "mem_115");
  // The usefulness count and the token total cover all 25 memories, although the lists beside them
  // stop at ten.
  EXPECT_EQ(report.counts.frequently_surfaced, 25u);
  EXPECT_EQ(report.top_token_cost.size(), 10u);
  EXPECT_EQ(report.total_tokens, 25u * 2u);
}

TEST(MemoryScorecard, EpisodeClustersAndRetrospectives) {
  MemoryRecord a = mem("mem_b");
  a.tags = {"Deploy", "episode"};
  MemoryRecord b = mem("mem_a");
  b.tags = {" deploy ", "episode"};
  // Its only tag is an episode tag, which is left out of grouping, so mem_c joins no cluster.
  MemoryRecord c = mem("mem_c");
  c.tags = {"episode"};
  EXPECT_EQ(episode_clusters({a, b, c}), (std::vector<std::vector<std::string>>{{"mem_a", "mem_b"}}));
  // Each record's second tag appears on no other record here, so "ops" alone forms the group, with
  // "OPS" matching after lower-casing. Passing the records in reverse shows that the ids get
  // sorted.
  MemoryRecord x = mem("mem_x");
  x.tags = {"ops", "history"};
  MemoryRecord y = mem("mem_y");
  y.tags = {"ops", "timeline"};
  MemoryRecord z = mem("mem_z");
  z.tags = {"OPS", "retrospective"};
  EXPECT_EQ(episode_clusters({z, y, x}),
            (std::vector<std::vector<std::string>>{{"mem_x", "mem_y", "mem_z"}}));

  // Never used, so it qualifies by quality 0.9, and counts as a retrospective through its title
  // and tag together.
  Artifact pattern = artifact("art_p", ArtifactKind::Pattern, 0, 0.9f);
  pattern.title = "Retrospective: deploy";
  pattern.tags = {"retrospective"};
  // The source alone makes this guide a retrospective, and 3 uses make up for its quality of 0.1.
  Artifact sourced = artifact("art_s", ArtifactKind::Guide, 3, 0.1f);
  sourced.source = ArtifactSource{ArtifactSourceKind::MissionRetrospective};
  // The artifact used once at quality 0.5 meets neither threshold, and the plain guide meets both
  // but is no retrospective. The ids come back in input order, not sorted.
  EXPECT_EQ(
      distillable_retrospective_ids({artifact("art_once", ArtifactKind::Retrospective, 1, 0.5f),
                                     artifact("art_twice", ArtifactKind::Retrospective, 2, 0.5f),
                                     artifact("art_good", ArtifactKind::Retrospective, 0, 0.65f), pattern,
                                     sourced, artifact("art_guide", ArtifactKind::Guide, 9, 1.0f)}),
      (std::vector<std::string>{"art_twice", "art_good", "art_p", "art_s"}));
}

}  // namespace
}  // namespace mossvane
