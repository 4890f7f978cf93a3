// The recall index and the two stages of a recall query over it.
//
// A `RecallIndex` holds one `RecallDoc` per memory of the project, global and
// team brains and per artifact chunk, with the term statistics and the
// memory-graph adjacency the query needs. `open_brain_index` hands out a
// shared, read-only index for a workspace; `activate_recall_candidates`
// scores its documents against a query and `rank_recall_results` turns that
// into the final memory or artifact hits, each with its reasons.
//
// The index build is not in place yet: `open_brain_index` gives an index
// without documents (root and ranking parameters set), so every query
// finds nothing. Callers compile and run against the final shapes.
//
// Threads: any; an index is immutable and shared between queries, and an
// activation belongs to its caller. Nothing here fails: unreadable stores
// only make the index smaller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brain/embed.hpp"

namespace mossvane {

// Document scopes and kinds as the index stores them.
inline constexpr std::uint8_t kRecallScopeProject = 0;
inline constexpr std::uint8_t kRecallScopeGlobal = 1;
inline constexpr std::uint8_t kRecallScopeTeam = 2;
inline constexpr std::uint8_t kRecallScopeArtifact = 255;
inline constexpr std::uint8_t kRecallTierArtifact = 255;

// A node of the memory graph: (scope, is_artifact, id). All chunks of one
// artifact share one key.
struct NodeKey {
  std::uint8_t scope = 0;
  std::uint8_t kind = 0;
  std::string id;
  bool operator==(const NodeKey&) const = default;
};

struct NodeKeyHash {
  std::size_t operator()(const NodeKey& key) const noexcept;
};

struct Neighbour {
  NodeKey key;
  float weight = 0.0f;  // > 0
};

struct RecallDoc {
  std::string id;
  std::string kind;
  std::string title;  // empty for a memory
  std::string text;
  std::string last_recalled_at;  // empty for an artifact chunk
  std::string updated_at;
  std::vector<float> vector;
  std::optional<std::string> heading;  // an artifact chunk's section heading
  TermSet terms;
  std::uint32_t use_count = 0;
  std::uint32_t outcome_count = 0;
  float weight = 1.0f;  // project 1.0, global 0.9, team 0.95, artifact 1.0
  std::uint8_t scope = kRecallScopeProject;
  std::uint8_t is_artifact = 0;
  std::uint8_t tier = 0;  // MemoryLifecycleTier number; 255 for an artifact chunk
  std::uint8_t salience = 0;

  NodeKey key() const { return NodeKey{scope, is_artifact, id}; }
};

struct RecallIndex {
  std::vector<RecallDoc> docs;
  // Present only when every document carries a vector of this provider.
  std::optional<EmbeddingProvider> provider;
  std::optional<std::string> provider_fingerprint;
  std::filesystem::path root;
  std::unordered_map<std::string, std::uint64_t> doc_freq;
  std::unordered_map<NodeKey, std::vector<Neighbour>, NodeKeyHash> adjacency;
  std::unordered_set<NodeKey, NodeKeyHash> penalised_keys;
  // kw, sparse, vector, trail, salience, recency.
  std::optional<std::array<float, 6>> ltr_weights;
  float learned_lo = 0.0f;
  float learned_hi = 1.0f;
  float mmr_lambda = 1.0f;
  bool learned_vectors = false;
};

// The live memory graph a query spreads over (built with the index).
struct RecallGraph;

// One document's score against a query: the six weighted parts and their
// sum times the document's weight.
struct SeedScore {
  float score = 0.0f;
  float kw = 0.0f;
  float sparse = 0.0f;
  float vector = 0.0f;
  float trail = 0.0f;
  float salience = 0.0f;
  float recency = 0.0f;
};

struct RecallActivation {
  std::vector<SeedScore> seed_scores;  // one per document, in index order
  TermSet query_terms;
  std::unordered_map<NodeKey, float, NodeKeyHash> spread;
  // For every node in `spread`: the seed that gave it the most, and how much.
  std::unordered_map<NodeKey, std::pair<NodeKey, float>, NodeKeyHash> via;
  std::shared_ptr<const RecallGraph> graph;
};

enum class RecallKind { Memories, Artifacts };

struct RecallHit {
  std::string id;
  std::uint8_t scope = 0;
  std::uint8_t is_artifact = 0;
  std::string kind;
  std::uint8_t tier = 0;
  std::string title;
  std::optional<std::string> heading;
  std::string text;
  float score = 0.0f;
  float kw = 0.0f;
  float sparse = 0.0f;
  float vector = 0.0f;
  float trail = 0.0f;
  float salience = 0.0f;
  float recency = 0.0f;
  float activation = 0.0f;
  std::vector<std::string> reasons;
  std::vector<std::string> linked_from;  // empty or one seed id
};

// The workspace's recall index, shared and read-only. Never fails.
std::shared_ptr<const RecallIndex> open_brain_index(const std::filesystem::path& root);

// Scores every document against the query. None when the query has no
// terms and its vector is all zeros.
std::optional<RecallActivation> activate_recall_candidates(const RecallIndex& index, std::string_view query);

// At most `limit` hits of one kind, best first.
std::vector<RecallHit> rank_recall_results(const RecallIndex& index, const RecallActivation& activation,
                                           std::string_view query, RecallKind kind, std::size_t limit);

}  // namespace mossvane
