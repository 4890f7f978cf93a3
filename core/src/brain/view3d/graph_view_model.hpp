// The bounded picture of a brain graph that the memory centre's views draw:
// the heaviest nodes (at most 400), with room reserved for up to 32 focus
// nodes the caller wants visible whatever their weight, the edges among the
// chosen nodes and the counts of what was shown and left out. The model is
// cached under the caller's key, the cache's invalidation stamp, the limits
// and a hash of the focus list, so an unchanged frame ranks nothing.
//
// A graph node is the brain snapshot's node (weight = `strength`, category
// = the `BrainNodeKind` code) and an edge its link (kind = the
// `EdgeRelation` code): one record each, named here as the views name them.
//
// Threads: any; the cache belongs to its caller's thread. Nothing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brain/graph_snapshot.hpp"

namespace mossvane {

// The views' names for the two records. They sit in a namespace of their
// own because the commit graph already has a `GraphEdge` of its own.
namespace view3d {
using GraphNode = BrainGraphNode;
using GraphEdge = BrainGraphLink;
}  // namespace view3d

inline float graph_weight(const BrainGraphNode& node) { return node.strength; }
inline std::uint8_t graph_category(const BrainGraphNode& node) {
  return static_cast<std::uint8_t>(node.kind);
}
inline std::uint8_t graph_edge_kind(const BrainGraphLink& edge) {
  return static_cast<std::uint8_t>(edge.relation);
}

// Link kinds inferred by the tidy (similar-to, shares-entity): high-volume,
// hidden unless asked for.
inline bool is_inferred_link_kind(std::uint8_t kind) { return kind == 6 || kind == 7; }

inline constexpr std::size_t kGraphViewNodeLimit = 400;
inline constexpr std::size_t kGraphViewFocusLimit = 32;

struct GraphViewModel {
  std::vector<BrainGraphNode> nodes;
  std::vector<BrainGraphLink> edges;
  std::size_t total = 0;
  std::size_t shown = 0;
  std::size_t hidden = 0;
  std::size_t focus_added = 0;
  std::size_t focus_skipped = 0;
  std::vector<std::string> focus_ids;
  bool operator==(const GraphViewModel&) const = default;
};

struct GraphViewModelCache {
  std::optional<GraphViewModel> model;
  // What the kept model was built for.
  std::uint64_t key = 0;
  std::uint64_t built_stamp = 0;
  std::size_t node_limit = 0;
  std::size_t focus_limit = 0;
  std::uint64_t focus_hash = 0;
  // Advanced (and the model dropped) whenever the memory data reloads.
  std::uint64_t stamp = 0;
  // Rankings performed, for callers that check the cache held.
  std::uint64_t builds = 0;

  void invalidate() {
    stamp += 1;
    model.reset();
  }
};

// Heavier first (IEEE 754 total order), ties by id ascending, byte-wise.
bool graph_node_ranks_before(const BrainGraphNode& a, const BrainGraphNode& b);
// The indices of `nodes` in that order (a stable sort).
std::vector<std::size_t> rank_graph_nodes(const std::vector<BrainGraphNode>& nodes);

// Wrapping 64-bit hash of the focus ids in order; 0 for none.
std::uint64_t graph_focus_hash(const std::vector<std::string>& focus_ids);

// The model for the graph and focus list, from the cache when nothing it
// depends on moved; the cache keeps its own copy.
GraphViewModel build_graph_view_model(GraphViewModelCache& cache, const std::vector<BrainGraphNode>& nodes,
                                      const std::vector<BrainGraphLink>& edges,
                                      const std::vector<std::string>& focus_ids, std::uint64_t key);
std::optional<GraphViewModel> clone_graph_view_model(const GraphViewModelCache& cache);

inline std::vector<BrainGraphNode> clone_graph_nodes(const std::vector<BrainGraphNode>& nodes) {
  return nodes;
}
inline std::vector<BrainGraphLink> clone_graph_edges(const std::vector<BrainGraphLink>& edges) {
  return edges;
}

}  // namespace mossvane
