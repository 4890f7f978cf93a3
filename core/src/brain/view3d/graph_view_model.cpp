/*
 * Cuts a large memory graph down to the nodes worth drawing and caches the result. Nodes are
 * ranked by weight, slots are set aside for requested focus nodes outside the top ranks, and the
 * heaviest nodes fill the rest. Links survive only between chosen nodes. The cached model is
 * reused while the key, stamp, limits and focus hash all match; the node and link lists are not
 * compared, so their owner must signal changes through the key or the stamp.
 */
#include "brain/view3d/graph_view_model.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "base/float_order.hpp"

namespace mossvane {

// Heavier first, with equal weights settled by the smaller id, so the ranking doesn't depend on
// input order while ids are unique.
bool graph_node_ranks_before(const BrainGraphNode& a, const BrainGraphNode& b) {
  const int by_weight = f32_total_cmp(graph_weight(a), graph_weight(b));
  if (by_weight != 0) return by_weight > 0;
  return std::string_view(a.id) < std::string_view(b.id);
}

std::vector<std::size_t> rank_graph_nodes(const std::vector<BrainGraphNode>& nodes) {
  std::vector<std::size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Nodes equal in both weight and id keep their input order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return graph_node_ranks_before(nodes[a], nodes[b]); });
  return order;
}

std::uint64_t graph_focus_hash(const std::vector<std::string>& focus_ids) {
  std::uint64_t h = focus_ids.size();
  for (const std::string& id : focus_ids) {
    // Mixing in each id's length marks where it begins, so {"ab", "c"} and {"a", "bc"} feed the
    // hash different sequences. Order counts, and an empty list gives 0.
    h = h * 0x100000001B3ull + id.size();
    for (unsigned char b : id) h = (h ^ b) * 16777619ull;
  }
  return h;
}

namespace {

GraphViewModel rank_and_choose(const std::vector<BrainGraphNode>& nodes,
                               const std::vector<BrainGraphLink>& edges,
                               const std::vector<std::string>& focus_ids) {
  GraphViewModel model;
  const std::size_t n = nodes.size();
  const std::vector<std::size_t> ranked = rank_graph_nodes(nodes);

  // These sets hold views into the caller's strings, so nodes and focus_ids must stay unchanged
  // until the model is built.
  std::unordered_set<std::string_view> all;
  all.reserve(n);
  for (const BrainGraphNode& node : nodes) all.insert(node.id);
  std::unordered_set<std::string_view> top;
  const std::size_t top_count = std::min(n, kGraphViewNodeLimit);
  top.reserve(top_count);
  for (std::size_t i = 0; i < top_count; ++i) top.insert(nodes[ranked[i]].id);

  std::vector<std::string_view> candidates;
  std::unordered_set<std::string_view> kept;
  for (const std::string& id : focus_ids) {
    // Unknown ids, ids already in the top ranks and repeats claim no reserved slot.
    if (!all.contains(id) || top.contains(id) || kept.contains(id)) continue;
    kept.insert(id);
    candidates.push_back(id);
  }

  // Room for the focus nodes is reserved before the heavy part is cut.
  const std::size_t room = std::min(candidates.size(), kGraphViewFocusLimit);
  // When all nodes fit within the limit, every id is in the top set, so there are no candidates,
  // room is 0 and all n nodes are taken.
  const std::size_t heavy = std::min(kGraphViewNodeLimit - room, n);
  std::unordered_set<std::string_view> chosen;
  chosen.reserve(heavy + room);
  std::vector<std::size_t> picked;
  picked.reserve(heavy + room);
  for (std::size_t i = 0; i < heavy; ++i) {
    picked.push_back(ranked[i]);
    chosen.insert(nodes[ranked[i]].id);
  }

  std::size_t added = 0;
  for (std::string_view id : candidates) {
    if (chosen.contains(id)) continue;
    // Candidates beyond the reserved slots are counted as skipped, in the order the focus ids were
    // given.
    if (added >= room) {
      model.focus_skipped += 1;
      continue;
    }
    if (picked.size() >= kGraphViewNodeLimit) {
      model.focus_skipped += 1;
      continue;
    }
    // The search always succeeds, because candidates were checked against the full id set. With
    // duplicate ids the first node in input order is taken.
    const auto first =
        std::find_if(nodes.begin(), nodes.end(), [&](const BrainGraphNode& g) { return g.id == id; });
    const auto index = static_cast<std::size_t>(first - nodes.begin());
    picked.push_back(index);
    chosen.insert(nodes[index].id);
    added += 1;
    model.focus_added += 1;
    model.focus_ids.emplace_back(id);
  }

  model.nodes.reserve(picked.size());
  for (std::size_t index : picked) model.nodes.push_back(nodes[index]);
  for (const BrainGraphLink& edge : edges) {
    if (chosen.contains(edge.from) && chosen.contains(edge.to)) model.edges.push_back(edge);
  }
  model.total = n;
  model.shown = model.nodes.size();
  // The sizes are unsigned, so the comparison prevents a wrap below zero.
  model.hidden = n > model.shown ? n - model.shown : 0;
  return model;
}

}  // namespace

GraphViewModel build_graph_view_model(GraphViewModelCache& cache, const std::vector<BrainGraphNode>& nodes,
                                      const std::vector<BrainGraphLink>& edges,
                                      const std::vector<std::string>& focus_ids, std::uint64_t key) {
  const std::uint64_t hash = graph_focus_hash(focus_ids);
  if (cache.model && cache.key == key && cache.built_stamp == cache.stamp &&
      cache.node_limit == kGraphViewNodeLimit && cache.focus_limit == kGraphViewFocusLimit &&
      cache.focus_hash == hash) {
    return *cache.model;
  }
  // The model is replaced before its key fields, so if the ranking throws, the old model keeps its
  // matching key.
  cache.model = rank_and_choose(nodes, edges, focus_ids);
  cache.builds += 1;
  cache.key = key;
  cache.built_stamp = cache.stamp;
  cache.node_limit = kGraphViewNodeLimit;
  cache.focus_limit = kGraphViewFocusLimit;
  cache.focus_hash = hash;
  return *cache.model;
}

// Returns a copy of the last model built, or nothing before the first build, without checking
// whether the stamp has since moved.
std::optional<GraphViewModel> clone_graph_view_model(const GraphViewModelCache& cache) { return cache.model; }

}  // namespace mossvane
