// Ranking in two steps (light candidates, then hits of the kept few) and
// spreading by node number, over real workspace brains.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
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
      {"deploy steps", RecallKind::Memories, 2, 1.0f},  {"parser tabs", RecallKind::Memories, 20, 1.0f},
      {"parser tabs", RecallKind::Memories, 3, 0.5f},   {"deploy timeline", RecallKind::Memories, 20, 1.0f},
      {"deploy steps", RecallKind::Artifacts, 3, 1.0f}, {"parser tabs", RecallKind::Artifacts, 1, 0.5f},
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

// The selection as its definition reads: every similarity taken whole with
// `vector_dot`, against every selected entry.
std::vector<std::size_t> plain_selection(const RecallIndex& index, const std::vector<RecallCandidate>& list,
                                         std::size_t limit) {
  std::vector<std::size_t> pool;
  for (std::size_t p = 0; p < std::min(limit * 4, list.size()); ++p) pool.push_back(p);
  const float e = std::max(list.front().score, 0.000001f);
  const float lambda = index.mmr_lambda;
  std::vector<std::size_t> selected;
  while (selected.size() < limit && !pool.empty()) {
    std::size_t choice = 0;
    if (selected.size() >= 2) {
      float best = -std::numeric_limits<float>::infinity();
      for (std::size_t k = 0; k < pool.size(); ++k) {
        float sim = 0.0f;
        for (std::size_t s : selected)
          sim = std::max(sim, std::max(0.0f, vector_dot(index.docs[list[pool[k]].position].vector,
                                                        index.docs[list[s].position].vector)));
        const float value = lambda * (list[pool[k]].score / e) - (1.0f - lambda) * sim;
        if (value > best) {
          best = value;
          choice = k;
        }
      }
    }
    selected.push_back(pool[choice]);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(choice));
  }
  std::vector<std::size_t> out;
  for (std::size_t s : selected) out.push_back(list[s].position);
  return out;
}

// Hashed vectors are mostly zeros, which the selection passes over while
// every document element is finite; with an infinite one it reads all.
TEST(RecallDiversity, HashedVectorsSelectAsThePlainDefinitionDoes) {
  std::mt19937 rng(11);
  static const char* const kWords[] = {"deploy", "staging", "cluster", "parser", "tabs",   "release",
                                       "cache",  "warm",    "yaml",    "keys",   "rotate", "runbook",
                                       "build",  "upload",  "promote", "checks", "outage", "rollback"};
  for (const bool finite : {true, false}) {
    RecallIndex index;
    index.mmr_lambda = 0.5f;
    for (int i = 0; i < 120; ++i) {
      std::string text;
      for (int w = 0; w < 3 + static_cast<int>(rng() % 4); ++w) text += std::string(kWords[rng() % 18]) + " ";
      RecallDoc d;
      d.id = "mem_" + std::to_string(i);
      d.text = text;
      d.vector = embed_text_deterministic(text);
      index.docs.push_back(std::move(d));
    }
    // Document 7 repeats document 0; without finite elements its infinite
    // one makes every similarity with it not a number, so none at all.
    index.docs[7].vector = index.docs[0].vector;
    if (!finite) {
      std::vector<float>& v = index.docs[7].vector;
      *std::find(v.begin(), v.end(), 0.0f) = std::numeric_limits<float>::infinity();
    }
    finish_recall_index(index);
    for (const std::size_t limit : {3u, 8u, 20u}) {
      std::vector<RecallCandidate> list;
      for (std::size_t i = 0; i < index.docs.size(); ++i) {
        const float score = static_cast<float>(rng() % 1000) / 1000.0f + 0.001f;
        list.push_back({i, score, 0, 0, score});
      }
      list[0].score = 2.0f;
      list[1].score = 1.95f;
      list[7].score = 1.9f;  // third, behind its own copy
      std::stable_sort(list.begin(), list.end(),
                       [](const RecallCandidate& a, const RecallCandidate& b) { return a.score > b.score; });
      const std::vector<std::size_t> want = plain_selection(index, list, limit);
      ASSERT_GE(want.size(), 3u);
      EXPECT_EQ(want[2] == 7, !finite);  // the copy gives way only while it is similar
      select_with_diversity(index, list, limit);
      std::vector<std::size_t> got;
      for (const RecallCandidate& c : list) got.push_back(c.position);
      EXPECT_EQ(got, want) << "finite " << finite << ", limit " << limit;
    }
  }
}

}  // namespace
}  // namespace mossvane
