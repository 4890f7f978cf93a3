/*
 * Checks the scores and the usefulness review against numbers worked out by hand. The tests pass
 * one fixed `now` and derive their times from it, so ages are exact and do not depend on the day
 * of the run. Records start as one plain, fresh memory, and a test then changes the fields whose
 * effect it measures. Strength and prune score are tested alone first; the review tests build rows
 * from memories and edges, and the last one feeds its rows into the summary counts.
 */
#include "brain/memory_scores.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "base/time.hpp"

namespace mossvane {
namespace {

using std::chrono::seconds;

const auto kNow = *parse_rfc3339("2026-06-01T12:00:00Z");

// A negative argument gives a time after `kNow`.
std::string ago(std::int64_t secs) { return format_rfc3339_millis(kNow - seconds(secs)); }
constexpr std::int64_t kDay = 86'400;

// Same two decimals as the reason text, so an expected sentence can take its strength from the
// row.
std::string fmt_two(float f) { return fmt::format("{:.2f}", f); }

// Never recalled, unpinned, untagged and updated at `kNow`: recency is full and age adds nothing
// to the prune score.
MemoryRecord scored_memory(std::string id = "mem_a") {
  MemoryRecord m;
  m.id = std::move(id);
  m.text = "a note";
  m.created_at = m.updated_at = ago(0);
  return m;
}

TEST(MemoryStrength, WorkedNumbers) {
  MemoryRecord fresh = scored_memory();
  // Recency alone counts here, full at age 0 and worth 0.15.
  EXPECT_FLOAT_EQ(memory_strength(fresh, 0, kNow), 0.15f);

  MemoryRecord full = scored_memory();
  full.recall_count = 10;
  full.outcome_count = 5;
  full.salience = 3;
  full.last_recalled_at = ago(0);
  // Each signal sits exactly at its full mark: 0.25 + 0.25 + 0.15 + 0.15 + 0.2 = 1.
  EXPECT_FLOAT_EQ(memory_strength(full, 5, kNow), 1.0f);
  full.recall_count = 40;
  full.outcome_count = 9;
  full.salience = 9;
  // Well past the marks, and the caps still hold the sum at 1.
  EXPECT_FLOAT_EQ(memory_strength(full, 50, kNow), 1.0f);

  MemoryRecord mid = scored_memory();
  mid.recall_count = 5;
  mid.outcome_count = 1;
  mid.salience = 2;
  mid.last_recalled_at = ago(30 * kDay);
  mid.updated_at = ago(400 * kDay);
  // Recalls 0.25 × 0.5, outcome 0.25 × 0.2, recency 0.15 × 0.5^(30/75), pin 0.15 × 2/3, links 0.2
  // × 0.4. Recency follows the recall 30 days ago, not the update 400 days ago.
  EXPECT_NEAR(memory_strength(mid, 2, kNow), 0.4687f, 5e-5);

  // Ten recalls stretch the half-life to 120 days; none leave it at 30.
  MemoryRecord old = scored_memory();
  old.recall_count = 10;
  old.last_recalled_at = ago(120 * kDay);
  EXPECT_FLOAT_EQ(memory_strength(old, 0, kNow), 0.25f + 0.15f * 0.5f);
  old.recall_count = 0;
  old.last_recalled_at = "";
  old.updated_at = ago(120 * kDay);
  // 120 days are four half-lives of 30, which leaves 1/16 of the recency.
  EXPECT_FLOAT_EQ(memory_strength(old, 0, kNow), 0.15f * 0.0625f);

  // A recall time that does not parse leaves the updated time to decide.
  MemoryRecord unparsable = scored_memory();
  unparsable.last_recalled_at = "yesterday";
  EXPECT_FLOAT_EQ(memory_strength(unparsable, 0, kNow), 0.15f);
}

TEST(MemoryPruneScore, WorkedNumbers) {
  MemoryRecord m = scored_memory();
  // 0.05 fixed + 0.2 not recalled + 0.2 unpinned + 0.15 unlinked + 0.1 untagged, with no age.
  EXPECT_FLOAT_EQ(memory_prune_score(m, {}, kNow), 0.7f);
  m.tags = {"deploy"};
  EXPECT_FLOAT_EQ(memory_prune_score(m, {}, kNow), 0.6f);
  m.updated_at = ago(45 * kDay);
  // 45 of 90 days add 0.125 and the link takes off 0.15; the next line is the same memory
  // unlinked.
  EXPECT_FLOAT_EQ(memory_prune_score(m, {"mem_a"}, kNow), 0.575f);
  EXPECT_FLOAT_EQ(memory_prune_score(m, {}, kNow), 0.725f);
  m.salience = 0;
  EXPECT_FLOAT_EQ(memory_prune_score(m, {}, kNow), 0.725f);
  m.salience = 1;
  m.recall_count = 1;
  // What remains is 0.05 fixed, 0.125 for age and 0.15 for having no link.
  EXPECT_FLOAT_EQ(memory_prune_score(m, {}, kNow), 0.325f);
  m.updated_at = "not a time";
  // Without a readable time the age share drops out, leaving 0.05 + 0.15.
  EXPECT_FLOAT_EQ(memory_prune_score(m, {}, kNow), 0.2f);
  m.updated_at = ago(-10 * kDay);  // in the future
  EXPECT_FLOAT_EQ(memory_prune_score(m, {}, kNow), 0.2f);
}

struct VerdictCase {
  const char* name;
  std::uint32_t recalls;
  std::uint32_t outcomes;
  std::int64_t last_activity_secs;  // -1: never recalled, updated now
  std::optional<std::uint8_t> salience;
  std::uint64_t links;
  UsefulnessVerdict verdict;
  // A fragment is enough here; whole sentences are compared in a later test.
  const char* reason_part;
};

TEST(MemoryUsefulnessRows, Verdicts) {
  // The two cases one second apart fix the stale limit as inclusive. Their verdict stays the same
  // because a strength near 0.02 is far below 0.35, so only the freshness word changes.
  const std::vector<VerdictCase> cases = {
      {"credited three times",
       0,
       3,
       -1,
       {},
       0,
       UsefulnessVerdict::Proven,
       "rode 3 clean success(es); recent"},
      {"recalled three times",
       3,
       0,
       -1,
       {},
       0,
       UsefulnessVerdict::FrequentlySurfaced,
       "recalled 3 time(s) but"},
      {"recalled and credited once",
       3,
       1,
       -1,
       {},
       0,
       UsefulnessVerdict::SomeEvidence,
       "recalled 3, outcome 1"},
      {"stale at exactly 90 days",
       0,
       0,
       7'776'000,
       {},
       0,
       UsefulnessVerdict::NoRecallTrail,
       "outcome 0; stale;"},
      {"a second short of 90 days",
       0,
       0,
       7'775'999,
       {},
       0,
       UsefulnessVerdict::NoRecallTrail,
       "outcome 0; recent/fresh enough;"},
      {"stale and strong", 2, 0, 3650 * kDay, 3, 5, UsefulnessVerdict::StaleButStrong, "strength is 0.40"},
      {"stale and weak",
       1,
       0,
       100 * kDay,
       {},
       0,
       UsefulnessVerdict::SomeEvidence,
       "recalled 1, outcome 0; stale"},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRecord m = scored_memory();
    m.recall_count = c.recalls;
    m.outcome_count = c.outcomes;
    m.salience = c.salience;
    m.tags = {"kept"};
    // Ages both times together. With -1 the recall time stays empty and freshness is judged by
    // `updatedAt`, which is `kNow`.
    if (c.last_activity_secs >= 0) m.last_recalled_at = m.updated_at = ago(c.last_activity_secs);
    std::vector<Edge> edges;
    // The far ends differ, but each edge adds one link to `mem_a`. In the strong case 2 recalls
    // give 0.05, the pin 0.15 and five links 0.2, so 0.40 with recency all but gone.
    for (std::uint64_t k = 0; k < c.links; ++k) edges.push_back(Edge{"mem_a", "art_" + std::to_string(k)});
    const auto rows = memory_usefulness_rows({m}, edges, kNow);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].verdict, c.verdict);
    EXPECT_NE(rows[0].reason.find(c.reason_part), std::string::npos) << rows[0].reason;
  }
}

TEST(MemoryUsefulnessRows, StaleButStrongAtTheBoundary) {
  MemoryRecord m = scored_memory();
  m.salience = 3;
  m.last_recalled_at = m.updated_at = ago(3650 * kDay);
  // Five equal edges count as five links, since the tally does not merge duplicates.
  const std::vector<Edge> edges(5, Edge{"mem_a", "art_x", EdgeRelation::RelatedTo, 1, ""});
  // Pin 0.15 plus links 0.2 lands on the 0.35 limit. Single-precision rounding may put the sum on
  // either side, so the expected verdict follows the computed strength.
  const float strength = memory_strength(m, 5, kNow);
  const auto rows = memory_usefulness_rows({m}, edges, kNow);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].strength, strength);
  EXPECT_EQ(rows[0].verdict,
            strength >= 0.35f ? UsefulnessVerdict::StaleButStrong : UsefulnessVerdict::Dormant);
  EXPECT_NEAR(strength, 0.35f, 1e-6);
}

TEST(MemoryUsefulnessRows, ReasonLinksOrderAndCounts) {
  MemoryRecord proven = scored_memory("mem_p");
  proven.outcome_count = 4;
  proven.recall_count = 2;
  proven.salience = 1;
  MemoryRecord quiet = scored_memory("mem_q");
  MemoryRecord dormant = scored_memory("mem_d");
  dormant.updated_at = ago(200 * kDay);
  MemoryRecord event = scored_memory("mem_e");
  event.kind = MemoryKind::Event;
  MemoryRecord archived = scored_memory("mem_x");
  archived.status = MemoryStatus::Archived;
  // Enough credits for a proven verdict, but an archived memory gets no row and stays out of the
  // `proven` count.
  archived.outcome_count = 5;
  // The input order differs from the expected row order, so the sort has work to do.
  const std::vector<MemoryRecord> memories = {quiet, dormant, event, proven, archived};
  // The similarity edge gives `mem_p` and `mem_q` one inferred link each. The edge from `mem_p` to
  // itself counts at both ends, hence 2 earned.
  const std::vector<Edge> edges = {
      Edge{"mem_p", "mem_q", EdgeRelation::SimilarTo, 0.8f, ""},
      Edge{"mem_p", "mem_p", EdgeRelation::Uses, 1, ""},
  };
  const auto rows = memory_usefulness_rows(memories, edges, kNow);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "mem_p");
  EXPECT_EQ(rows[1].id, "mem_q");
  EXPECT_EQ(rows[2].id, "mem_d");
  EXPECT_EQ(
      rows[0].reason,
      "Proven signal: recalled 2 time(s) and rode 4 clean success(es); recent/fresh enough; pin/salience 1; "
      "strength " +
          fmt_two(rows[0].strength) +
          "; 2 earned and 1 inferred links. Correlation, not proof of causation.");
  EXPECT_EQ(rows[0].earned_links, 2u);
  EXPECT_EQ(rows[0].inferred_links, 1u);
  // An inferred link adds to the strength (through all links) but earns nothing.
  EXPECT_FALSE(rows[1].earned_links.has_value());
  EXPECT_EQ(rows[1].inferred_links, 1u);
  // Full recency plus one of five links: 0.15 + 0.04 = 0.19.
  EXPECT_FLOAT_EQ(rows[1].strength, 0.15f + 0.2f * 0.2f);
  EXPECT_NE(rows[1].reason.find("; 0 earned and 1 inferred links."), std::string::npos);
  EXPECT_EQ(rows[2].verdict, UsefulnessVerdict::Dormant);
  // After 200 days at a 30-day half-life about 0.0015 of strength is left, printed as 0.00.
  EXPECT_EQ(
      rows[2].reason,
      "Dormant by lifecycle tier: old/low-use active memory with recalled 0, outcome 0; pin/salience 0; "
      "strength 0.00; 0 earned and 0 inferred links. Searchable history, not default active knowledge.");

  const auto counts = memory_usefulness_counts(memories, rows, kNow);
  MemoryUsefulnessCounts expected;
  expected.total = 5;
  // The event is active too, although it has no row.
  expected.active = 4;
  expected.working_or_durable = 2;  // proven, quiet
  expected.other_tiers = 3;         // dormant, event (episode), archived
  expected.dormant = 1;
  expected.episode = 1;
  expected.archived = 1;
  expected.proven = 1;
  expected.no_recall_trail = 1;
  EXPECT_EQ(counts, expected);
}

}  // namespace
}  // namespace mossvane
