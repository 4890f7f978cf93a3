/*
 * Pins the ranking, focus reservation, edge filtering and caching of the bounded graph model.
 * Small builders make nodes and links from bare ids and weights, and each test that builds a model
 * starts with a cache of its own, so no ranking carries over between tests. The larger graphs use
 * weights that fall with the index, which lets a test name the node expected in a given slot
 * without computing any weight.
 */
#include "brain/view3d/graph_view_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fmt/format.h"

namespace mossvane {
namespace {

BrainGraphNode node(std::string id, float weight) {
  BrainGraphNode n;
  n.id = std::move(id);
  n.label = n.id;
  n.strength = weight;
  return n;
}

BrainGraphLink edge(std::string from, std::string to) {
  BrainGraphLink e;
  e.from = std::move(from);
  e.to = std::move(to);
  e.weight = 1;
  return e;
}

// n nodes "n0000".. with weights falling by index, so the heaviest are the
// lowest ids.
std::vector<BrainGraphNode> falling(std::size_t n) {
  std::vector<BrainGraphNode> nodes;
  // The step keeps neighbouring weights distinct: node 999 weighs about 1 - 0.4995 = 0.5005, so
  // the order never depends on the tie rule.
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(node(fmt::format("n{:04}", i), 1.0f - 0.0005f * i));
  return nodes;
}

std::vector<std::string> node_ids_of(const std::vector<BrainGraphNode>& nodes) {
  std::vector<std::string> out;
  for (const BrainGraphNode& n : nodes) out.push_back(n.id);
  return out;
}

TEST(GraphViewModel, EmptyGraphGivesAnEmptyModelWhateverTheFocus) {
  GraphViewModelCache cache;
  // With no nodes neither focus id can be found, and an id that is not found does not count as
  // skipped.
  const GraphViewModel model = build_graph_view_model(cache, {}, {}, {"a", "b"}, 1);
  EXPECT_TRUE(model.nodes.empty());
  EXPECT_EQ(model.total, 0u);
  EXPECT_EQ(model.shown, 0u);
  EXPECT_EQ(model.hidden, 0u);
  EXPECT_EQ(model.focus_skipped, 0u);
}

TEST(GraphViewModel, SmallGraphIsRankedByWeightThenIdWithEveryEdgeAmongThem) {
  GraphViewModelCache cache;
  const std::vector<BrainGraphNode> nodes = {node("b", 0.5f), node("a", 0.5f), node("c", 0.9f)};
  const std::vector<BrainGraphLink> edges = {edge("a", "b"), edge("c", "zz"), edge("c", "c")};
  const GraphViewModel model = build_graph_view_model(cache, nodes, edges, {}, 7);
  // Node c leads with 0.9; a and b tie at 0.5, so the id decides and a comes first although b
  // precedes it in the input.
  EXPECT_EQ(node_ids_of(model.nodes), (std::vector<std::string>{"c", "a", "b"}));
  // An edge to an unknown end is left out; a self-link of a chosen node stays.
  ASSERT_EQ(model.edges.size(), 2u);
  EXPECT_EQ(model.edges[0].from, "a");
  EXPECT_EQ(model.edges[1].to, "c");
  EXPECT_EQ(model.shown, 3u);
  EXPECT_EQ(model.hidden, 0u);
}

TEST(GraphViewModel, PositiveNanRanksHeaviest) {
  GraphViewModelCache cache;
  // An ordinary less-than leaves NaN unordered, which a sort cannot work with. The total order
  // places a positive NaN above infinity, hence b, c, a.
  const std::vector<BrainGraphNode> nodes = {node("a", 1.0f),
                                             node("b", std::numeric_limits<float>::quiet_NaN()),
                                             node("c", std::numeric_limits<float>::infinity())};
  const GraphViewModel model = build_graph_view_model(cache, nodes, {}, {}, 1);
  EXPECT_EQ(node_ids_of(model.nodes), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(GraphViewModel, FortyFocusIdsOverAThousandNodesAdd32AndSkip8) {
  GraphViewModelCache cache;
  const std::vector<BrainGraphNode> nodes = falling(1000);
  std::vector<std::string> focus;
  // All forty ids lie beyond the 400 heaviest nodes, so each would need a reserved slot and the
  // limit of 32 decides.
  for (std::size_t i = 0; i < 40; ++i) focus.push_back(fmt::format("n{:04}", 900 + i));
  const GraphViewModel model = build_graph_view_model(cache, nodes, {}, focus, 1);
  EXPECT_EQ(model.shown, 400u);
  EXPECT_EQ(model.hidden, 600u);
  EXPECT_EQ(model.focus_added, 32u);
  EXPECT_EQ(model.focus_skipped, 8u);
  // 400 slots less 32 reserved leave 368 for the heaviest, n0000 to n0367. The focus nodes follow
  // in slots 368 to 399, ending at 900 + 31 = 931.
  EXPECT_EQ(model.nodes[367].id, "n0367");
  EXPECT_EQ(model.nodes[368].id, "n0900");
  EXPECT_EQ(model.nodes[399].id, "n0931");
  EXPECT_EQ(model.focus_ids.front(), "n0900");
  EXPECT_EQ(model.focus_ids.size(), 32u);
}

TEST(GraphViewModel, UnknownRepeatedOrAlreadyHeavyFocusIdsNeitherAddNorCount) {
  GraphViewModelCache cache;
  const std::vector<BrainGraphNode> nodes = falling(500);
  const GraphViewModel model =
      build_graph_view_model(cache, nodes, {}, {"nope", "n0001", "n0450", "n0450", "n0001"}, 1);
  EXPECT_EQ(model.focus_added, 1u);
  EXPECT_EQ(model.focus_skipped, 0u);
  // Room for one focus node: the 399 heaviest, then it.
  EXPECT_EQ(model.nodes[398].id, "n0398");
  EXPECT_EQ(model.nodes[399].id, "n0450");
}

TEST(GraphViewModel, AnUnchangedCallRanksNothingAndAReorderedFocusRebuilds) {
  GraphViewModelCache cache;
  const std::vector<BrainGraphNode> nodes = falling(600);
  const std::vector<std::string> focus = {"n0500", "n0501"};
  const GraphViewModel first = build_graph_view_model(cache, nodes, {}, focus, 3);
  const GraphViewModel second = build_graph_view_model(cache, nodes, {}, focus, 3);
  EXPECT_EQ(first, second);
  EXPECT_EQ(cache.builds, 1u);
  // The optional equals a plain model only when it holds one, so this also checks that the cache
  // kept its copy.
  EXPECT_EQ(clone_graph_view_model(cache), first);
  (void)build_graph_view_model(cache, nodes, {}, {"n0501", "n0500"}, 3);
  // The ids are the same but their order is not, and the hash runs over them in sequence.
  EXPECT_EQ(cache.builds, 2u);
  (void)build_graph_view_model(cache, nodes, {}, {"n0501", "n0500"}, 4);
  // Only the key moved, from 3 to 4.
  EXPECT_EQ(cache.builds, 3u);
  cache.invalidate();
  EXPECT_FALSE(clone_graph_view_model(cache));
  (void)build_graph_view_model(cache, nodes, {}, {"n0501", "n0500"}, 4);
  EXPECT_EQ(cache.builds, 4u);
}

TEST(GraphViewModel, FocusHashFollowsCountLengthsAndBytes) {
  EXPECT_EQ(graph_focus_hash({}), 0u);
  // One id "a": h = 1; h = h × 0x100000001B3 + 1; h = (h ^ 'a') × 16777619.
  std::uint64_t h = 1;
  h = h * 0x100000001B3ull + 1;
  h = (h ^ 'a') * 16777619ull;
  EXPECT_EQ(graph_focus_hash({"a"}), h);
  // Both lists hold two ids and join to the same bytes, abc; the lengths mixed into the hash tell
  // them apart.
  EXPECT_NE(graph_focus_hash({"ab", "c"}), graph_focus_hash({"a", "bc"}));
}

}  // namespace
}  // namespace mossvane
