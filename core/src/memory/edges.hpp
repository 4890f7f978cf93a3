// The memory graph: typed, weighted, directed links between memories, kept
// in "edges.json" in the brain folder ({"schemaVersion":1,"edges":[...]}
// compact, one newline), with the arithmetic every caller shares: a weight
// decays by 0.995 per hour since its last reinforcement, and reinforcing adds
// a step to the decayed weight, capped at 5.0.
//
// Threads: any worker thread. Writers hold the brain write lock around load,
// change and save; `save_memory_edges` takes it too (re-entrant), so its check
// of the present file cannot race with another writer.
//
// Failures: `load_memory_edges` never fails (missing or unreadable is an
// empty graph, for readers). `load_memory_edges_strict` and
// `save_memory_edges` report an existing file that cannot be read or parsed,
// and a save never replaces such a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

enum class EdgeRelation : std::uint8_t {
  Uses,
  DerivedFrom,
  RelatedTo,
  DependsOn,
  PartOf,
  Owns,
  SharesEntity,
  SimilarTo,
  Supersedes,
};

std::string_view to_string(EdgeRelation relation);
// The relations the brain derives again from the memories on every
// consolidation (shared entities, similar text, superseding), as against
// those a person or a run made.
bool is_derived_edge_relation(EdgeRelation relation);
std::optional<EdgeRelation> parse_edge_relation(std::string_view text);

struct Edge {
  std::string from;
  std::string to;
  EdgeRelation relation = EdgeRelation::RelatedTo;
  float weight = 0;
  std::string reinforced_at;
  bool operator==(const Edge&) const = default;
};

struct EdgeStoreFile {
  std::uint32_t schema_version = 1;
  std::vector<Edge> edges;
};

inline constexpr float kMaxEdgeWeight = 5.0f;
inline constexpr float kEdgeDecayPerHour = 0.995f;
inline constexpr const char* kEdgesFileName = "edges.json";

std::filesystem::path memory_edges_path(const std::filesystem::path& root);

Result<EdgeStoreFile> parse_edge_store(std::string_view text);
std::string write_edge_store(const std::vector<Edge>& edges);

std::vector<Edge> load_memory_edges(const std::filesystem::path& root);
// Missing file: empty. A file that exists but cannot be read or parsed: the error.
Result<std::vector<Edge>> load_memory_edges_strict(const std::filesystem::path& root);
Status save_memory_edges(const std::filesystem::path& root, const std::vector<Edge>& edges);

// Reinforces the first edge (from, to, relation) of `edges`, or appends one.
void upsert_reinforced_edge(std::vector<Edge>& edges, const std::string& from, const std::string& to,
                            EdgeRelation relation, float step, const std::string& now);

// The stored weight decayed to `now`; no decay when either time does not parse
// or the reinforcement lies after now.
float decayed_edge_weight(const Edge& edge, const std::string& now);

}  // namespace mossvane
