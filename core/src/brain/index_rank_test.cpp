// Ranking in two steps (light candidates, then hits of the kept few) and
// spreading by node number, over real workspace brains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/time.hpp"
#include "brain/bundle.hpp"
#include "brain/index.hpp"
#include "brain/recall_test_brain.hpp"
#include "memory/edges.hpp"
#include "memory/store.hpp"
#include "store/paths.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::TempDir;

struct HitView {
  std::string id;
  std::uint8_t scope = 0;
  float score = 0.0f;
  float activation = 0.0f;
  std::vector<std::string> reasons;
  std::vector<std::string> linked_from;
  std::optional<std::string> heading;
  bool operator==(const HitView&) const = default;
};

std::vector<HitView> view(const std::vector<RecallHit>& hits) {
  std::vector<HitView> out;
  for (const RecallHit& h : hits)
    out.push_back({h.id, h.scope, h.score, h.activation, h.reasons.texts(), h.linked_from, h.heading});
  return out;
}

struct RankRow {
  const char* query;
  RecallKind kind;
  std::size_t limit;
  float lambda;
};

TEST(RecallRanking, HitsAreTheSelectedCandidatesMadeWhole) {
  TempDir dir;
  TempDir global_dir;
  GlobalBrainRootOverride global{global_dir.path()};
  testing::write_recall_test_brain(dir.path(), global_dir.path());
  const auto opened = open_brain_index(dir.path());
  const std::vector<RankRow> rows = {
      {"deploy steps", RecallKind::Memories, 20, 1.0f},  // mem_c only over the graph
      {"deploy steps", RecallKind::Memories, 2, 1.0f},   {"parser tabs", RecallKind::Memories, 20, 1.0f},
      {"parser tabs", RecallKind::Memories, 3, 0.5f},    {"deploy timeline", RecallKind::Memories, 20, 1.0f},
      {"deploy steps", RecallKind::Artifacts, 3, 1.0f},  {"parser tabs", RecallKind::Artifacts, 1, 0.5f},
  };
  for (const RankRow& row : rows) {
    RecallIndex index = *opened;
    index.mmr_lambda = row.lambda;
    const auto activation = activate_recall_candidates(index, row.query);
    ASSERT_TRUE(activation.has_value()) << row.query;
    const std::vector<RecallCandidate> candidates =
        rank_recall_candidates(index, *activation, row.query, row.kind);
    ASSERT_FALSE(candidates.empty()) << row.query;
    // Best first, one a node.
    for (std::size_t k = 1; k < candidates.size(); ++k) {
      EXPECT_GE(candidates[k - 1].score, candidates[k].score) << row.query;
      EXPECT_NE(index.docs[candidates[k - 1].position].key(), index.docs[candidates[k].position].key());
    }
    std::vector<RecallCandidate> kept = candidates;
    select_with_diversity(index, kept, row.limit);
    std::vector<RecallHit> made;
    for (const RecallCandidate& c : kept) made.push_back(recall_hit(index, *activation, c));
    EXPECT_EQ(view(made), view(rank_recall_results(index, *activation, row.query, row.kind, row.limit)))
        << row.query << " limit " << row.limit;
  }
}

// A project memory whose id has no memory prefix is a neighbour in the graph
// under another key than its document's: it ranks nothing, but it still
// takes its share of what a seed spreads.
TEST(RecallSpreading, ANeighbourNoDocumentCarriesStillTakesItsShare) {
  TempDir dir;
  GlobalBrainRootOverride no_global(std::nullopt);
  (void)save_project_memories(dir.path(),
                              {testing::recall_test_memory("mem_a", "Deploy steps runbook"),
                               testing::recall_test_memory("mem_b", "Warm the cache before every release"),
                               testing::recall_test_memory("note_7", "Rotate the signing keys yearly")});
  const std::string now = now_rfc3339();
  (void)save_memory_edges(dir.path(), {Edge{"mem_a", "mem_b", EdgeRelation::RelatedTo, 1.0f, now},
                                       Edge{"mem_a", "note_7", EdgeRelation::RelatedTo, 1.0f, now}});
  const auto index = open_brain_index(dir.path());
  const auto activation = activate_recall_candidates(*index, "deploy steps");
  ASSERT_TRUE(activation.has_value());
  std::size_t a = index->docs.size();
  for (std::size_t i = 0; i < index->docs.size(); ++i) {
    if (index->docs[i].id == "mem_a") a = i;
  }
  ASSERT_LT(a, index->docs.size());
  const auto hits = rank_recall_results(*index, *activation, "deploy steps", RecallKind::Memories, 10);
  const RecallHit* b = nullptr;
  for (const RecallHit& h : hits) {
    EXPECT_NE(h.id, "note_7");  // its document is not the graph's node
    if (h.id == "mem_b") b = &h;
  }
  ASSERT_NE(b, nullptr);
  // Two neighbours of equal weight: half of the damped seed score each.
  EXPECT_EQ(b->activation, 0.4f * ((0.5f * activation->seed_scores[a].score) * 0.5f));
  EXPECT_EQ(b->linked_from, (std::vector<std::string>{"mem_a"}));
}

}  // namespace
}  // namespace mossvane
