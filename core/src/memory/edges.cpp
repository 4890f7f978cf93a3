/*
 * Turns edges.json into Edge values and back, and holds the decay and reinforcement arithmetic.
 * Reading goes from text to a record tree, through the shared envelope, then one edge at a time,
 * and the first error ends it. A save takes the brain write lock, checks that the present file
 * still parses, then writes the whole list through a temporary file and a rename. Reinforcement
 * changes just the list the caller holds, so nothing reaches the disk until that list is saved.
 */
#include "memory/edges.hpp"

#include <algorithm>
#include <cmath>

#include "base/json.hpp"
#include "base/json_escape.hpp"
#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "memory/brain_file.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using record::Node;

namespace {

// A name's position is its EdgeRelation value: "derived-from" at 1 is DerivedFrom. Both directions
// cast between the two, so a new relation goes at the same place here and in the enum.
const std::vector<std::string_view> kRelationNames = {"uses",          "derived-from", "related-to",
                                                      "depends-on",    "part-of",      "owns",
                                                      "shares-entity", "similar-to",   "supersedes"};
// This order is both the index `read_edge_field` switches on and the element order of the
// positional form.
const std::array<std::string_view, 5> kEdgeFields = {"from", "to", "relation", "weight", "reinforcedAt"};

Status read_edge_field(Edge& edge, std::size_t index, const Node& value) {
  switch (index) {
    case 0:
    case 1:
    case 4: {
      // The three text fields share one read; the index picks the string it fills.
      return record::read_value(value, index == 0 ? edge.from : index == 1 ? edge.to : edge.reinforced_at);
    }
    case 2: {
      auto r = record::read_variant_name(value, kRelationNames);
      if (!r) return r.error();
      edge.relation = static_cast<EdgeRelation>(*r);
      return ok();
    }
    // Index 3, the weight.
    default: {
      auto w = record::read_f32(value);
      if (!w) return w.error();
      edge.weight = *w;
      return ok();
    }
  }
}

// Takes an object or a positional array: ["a","b","uses",1.5,"t"] is a "uses" edge from a to b
// with weight 1.5.
Result<Edge> read_edge(const Node& node) {
  Edge edge;
  if (node.is_array()) {
    if (node.items.size() != kEdgeFields.size()) {
      return record::invalid_length(node.items.size(), "struct Edge with 5 elements", node.pos);
    }
    for (std::size_t k = 0; k < kEdgeFields.size(); ++k) {
      if (auto st = read_edge_field(edge, k, node.items[k]); !st) return st.error();
    }
    return edge;
  }
  if (!node.is_object()) return record::invalid_type(node, "struct Edge");
  record::FieldSet seen(node);
  for (const auto& [name, name_pos, value] : node.members) {
    for (std::size_t k = 0; k < kEdgeFields.size(); ++k) {
      // A member that matches no field name is skipped, so extra members do no harm.
      if (name != kEdgeFields[k]) continue;
      if (auto st = seen.see(name, name_pos); !st) return st.error();
      if (auto st = read_edge_field(edge, k, value); !st) return st.error();
    }
  }
  // The object form needs all five fields; the defaults in Edge do not fill in for a missing one.
  for (auto field : kEdgeFields) {
    if (!seen.seen(field)) return seen.missing(field);
  }
  return edge;
}

// One bad edge fails the whole list. `out` may then hold the edges before it, which
// `parse_edge_store` drops with its local file.
Status read_edge_list(const Node& node, std::vector<Edge>& out) {
  if (!node.is_array()) return record::invalid_type(node, "a sequence");
  for (const auto& e : node.items) {
    auto edge = read_edge(e);
    if (!edge) return edge.error();
    out.push_back(std::move(*edge));
  }
  return ok();
}

}  // namespace

std::string_view to_string(EdgeRelation relation) {
  return kRelationNames[static_cast<std::size_t>(relation)];
}

std::optional<EdgeRelation> parse_edge_relation(std::string_view text) {
  for (std::size_t k = 0; k < kRelationNames.size(); ++k) {
    if (kRelationNames[k] == text) return static_cast<EdgeRelation>(k);
  }
  return std::nullopt;
}

fs::path memory_edges_path(const fs::path& root) { return brain_dir(root) / kEdgesFileName; }

bool is_derived_edge_relation(EdgeRelation relation) {
  return relation == EdgeRelation::SharesEntity || relation == EdgeRelation::SimilarTo ||
         relation == EdgeRelation::Supersedes;
}

Result<EdgeStoreFile> parse_edge_store(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  EdgeStoreFile file;
  auto st = brain_file::read_versioned_store(
      *node, "EdgeStoreFile", "struct EdgeStoreFile with 2 elements", "edges", file.schema_version,
      [&](const Node& list) { return read_edge_list(list, file.edges); });
  if (!st) return std::move(st).error();
  return file;
}

// Members are written in a fixed order without spaces, so equal lists give equal bytes. Ids and
// times are escaped; relation names come from the fixed table and need no escaping.
std::string write_edge_store(const std::vector<Edge>& edges) {
  std::string out = "{\"schemaVersion\":1,\"edges\":[";
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    if (i > 0) out += ',';
    out += "{\"from\":" + json_escape::quote(e.from) + ",\"to\":" + json_escape::quote(e.to) +
           ",\"relation\":\"" + std::string(to_string(e.relation)) +
           "\",\"weight\":" + format_f32_shortest(e.weight) +
           ",\"reinforcedAt\":" + json_escape::quote(e.reinforced_at) + "}";
  }
  out += "]}\n";
  return out;
}

Result<std::vector<Edge>> load_memory_edges_strict(const fs::path& root) {
  auto text = read_text_if_present(memory_edges_path(root));
  if (!text) return text.error();
  // The outer result carries a read error, the inner optional tells whether the file exists.
  if (!text->has_value()) return std::vector<Edge>{};
  auto file = parse_edge_store(**text);
  if (!file) return file.error();
  return std::move(file->edges);
}

// An unreadable file looks the same as a missing one here; callers that must tell them apart use
// the strict form.
std::vector<Edge> load_memory_edges(const fs::path& root) {
  return load_memory_edges_strict(root).value_or(std::vector<Edge>{});
}

Status save_memory_edges(const fs::path& root, const std::vector<Edge>& edges) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const fs::path path = memory_edges_path(root);
  // A graph that cannot be read was loaded as empty: saving now would erase it.
  if (auto present = load_memory_edges_strict(root); !present) {
    return brain_file::refuse_to_replace(path, present.error());
  }
  // The folder must exist before the temporary file is written; a first save may find none.
  if (auto st = ensure_brain_dir(root); !st) return st;
  return write_via_temp_rename(path, write_edge_store(edges));
}

float decayed_edge_weight(const Edge& edge, const std::string& now) {
  const auto then = parse_rfc3339(edge.reinforced_at);
  const auto current = parse_rfc3339(now);
  if (!then || !current) return edge.weight;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(*current - *then).count();
  // Seconds are divided as floats, so parts of an hour count: 5400 s is 1.5 h.
  float hours = static_cast<float>(secs) / 3600.0f;
  // A negative exponent would raise the weight: 24 h in the future would multiply it by about
  // 1.128.
  if (hours < 0) hours = 0;
  return std::pow(kEdgeDecayPerHour, hours) * edge.weight;
}

void upsert_reinforced_edge(std::vector<Edge>& edges, const std::string& from, const std::string& to,
                            EdgeRelation relation, float step, const std::string& now) {
  for (auto& e : edges) {
    if (e.from == from && e.to == to && e.relation == relation) {
      // The decay reads the old `reinforced_at`, so it must run before the next line replaces it.
      // With no time elapsed, 4.95 plus a step of 0.1 is capped at 5.0.
      e.weight = std::min(decayed_edge_weight(e, now) + step, kMaxEdgeWeight);
      e.reinforced_at = now;
      return;
    }
  }
  // A new edge has nothing to decay and starts at the step itself, under the same cap.
  edges.push_back(Edge{from, to, relation, std::min(step, kMaxEdgeWeight), now});
}

}  // namespace mossvane
