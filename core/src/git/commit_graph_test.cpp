/*
 * Checks lanes, colours and edges on small hand-made histories, then on a merge made by real git.
 * Expected edges are compared as whole lists, so their order counts as well as their content.
 * Input runs from newest to oldest, children before parents, as the layout expects.
 */
#include "git/commit_graph.hpp"

#include <gtest/gtest.h>

#include "git_repo.hpp"

namespace mossvane {
namespace {

using K = GraphEdgeKind;

// Sets only the hash and the parents, the two fields the layout decides by.
CommitRecord commit(std::string hash, std::vector<std::string> parents) {
  CommitRecord c;
  c.hash = std::move(hash);
  c.parents = std::move(parents);
  return c;
}

GraphEdge edge(std::uint32_t from, std::uint32_t to, std::uint32_t color, K kind) {
  return GraphEdge{from, to, color, kind};
}

TEST(CommitGraph, EmptyHistory) {
  const auto g = build_commit_graph({});
  EXPECT_TRUE(g.rows.empty());
  EXPECT_EQ(g.lane_count, 1u);
}

TEST(CommitGraph, LinearHistoryStaysInLaneZero) {
  const auto g = build_commit_graph({commit("c", {"b"}), commit("b", {"a"}), commit("a", {})});
  ASSERT_EQ(g.rows.size(), 3u);
  // No lane waits for the newest commit, so its row has no into_commit edge.
  EXPECT_EQ(g.rows[0].edges, (std::vector<GraphEdge>{edge(0, 0, 0, K::to_parent)}));
  EXPECT_EQ(g.rows[1].edges,
            (std::vector<GraphEdge>{edge(0, 0, 0, K::into_commit), edge(0, 0, 0, K::to_parent)}));
  EXPECT_EQ(g.rows[2].edges, (std::vector<GraphEdge>{edge(0, 0, 0, K::into_commit)}));
  for (const auto& row : g.rows) {
    EXPECT_EQ(row.lane, 0u);
    EXPECT_EQ(row.color, 0u);
  }
  EXPECT_EQ(g.lane_count, 1u);
  EXPECT_EQ(g.rows[1].commit.hash, "b");
}

TEST(CommitGraph, MergeOpensASecondLane) {
  // The waiting lanes after each row are p1 p2, then p1 base, then base base, then none. Parents
  // are not merged when two lanes wait for the same commit, so both stay open until base.
  const auto g = build_commit_graph(
      {commit("m", {"p1", "p2"}), commit("p2", {"base"}), commit("p1", {"base"}), commit("base", {})});
  const auto& merge = g.rows[0];
  EXPECT_EQ(merge.lane, 0u);
  EXPECT_EQ(merge.color, 0u);
  EXPECT_EQ(merge.edges, (std::vector<GraphEdge>{edge(0, 0, 0, K::to_parent), edge(0, 1, 1, K::to_parent)}));
  // p2 comes first in topological order: it sits in lane 1 with its colour.
  EXPECT_EQ(g.rows[1].lane, 1u);
  EXPECT_EQ(g.rows[1].color, 1u);
  EXPECT_EQ(g.rows[1].edges,
            (std::vector<GraphEdge>{edge(0, 0, 0, K::pass_through), edge(1, 1, 1, K::into_commit),
                                    edge(1, 1, 1, K::to_parent)}));
  // Both lanes wait for base; it ends them both.
  EXPECT_EQ(g.rows[3].edges,
            (std::vector<GraphEdge>{edge(0, 0, 0, K::into_commit), edge(1, 0, 1, K::into_commit)}));
  EXPECT_GE(g.lane_count, 2u);
}

TEST(CommitGraph, TwoTipsOfOneParent) {
  // No lane waits for y, so it opens lane 1 with colour 1 even though lane 0 already waits for its
  // parent a.
  const auto g = build_commit_graph({commit("x", {"a"}), commit("y", {"a"}), commit("a", {})});
  EXPECT_EQ(g.rows[0].lane, 0u);
  EXPECT_EQ(g.rows[0].color, 0u);
  EXPECT_EQ(g.rows[1].lane, 1u);
  EXPECT_EQ(g.rows[1].color, 1u);
  EXPECT_EQ(g.rows[1].edges,
            (std::vector<GraphEdge>{edge(0, 0, 0, K::pass_through), edge(1, 1, 1, K::to_parent)}));
  EXPECT_EQ(g.rows[2].lane, 0u);
  EXPECT_EQ(g.rows[2].edges,
            (std::vector<GraphEdge>{edge(0, 0, 0, K::into_commit), edge(1, 0, 1, K::into_commit)}));
  EXPECT_EQ(g.lane_count, 2u);
}

TEST(CommitGraph, NinthNewLineReusesColourZero) {
  std::vector<CommitRecord> roots;
  // Commits without parents leave no lane behind, so all nine sit in lane 0, yet each draws a new
  // colour. The ninth takes 8 % 8, which is 0.
  for (int i = 0; i < 9; ++i) roots.push_back(commit("r" + std::to_string(i), {}));
  const auto g = build_commit_graph(roots);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(g.rows[i].color, static_cast<std::uint32_t>(i % 8));
  EXPECT_EQ(g.rows[8].color, 0u);
}

TEST(CommitGraph, RealMergeHistoryFromGit) {
  testing::GitTestRepo repo;
  repo.git({"switch", "-q", "-c", "side"});
  repo.write("side.txt", "s\n");
  repo.commit_all("side work");
  repo.git({"switch", "-q", "main"});
  repo.write("main.txt", "m\n");
  repo.commit_all("main work");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  const std::string log =
      repo.git({"log", "--no-color", "--topo-order", "-z", std::string(kCommitLogFormat)});
  const auto commits = parse_commit_records(log);
  // The repository's own first commit, one on each branch, and the merge.
  ASSERT_EQ(commits.size(), 4u);
  const auto g = build_commit_graph(commits);
  ASSERT_EQ(g.rows.size(), 4u);
  EXPECT_EQ(g.rows[0].commit.subject, "merge side");
  EXPECT_EQ(g.rows[0].edges.size(), 2u);
  // Git may list either branch's commit first, so the checks keep to the merge and the first
  // commit, whose rows have the same shape in both orders.
  EXPECT_EQ(g.lane_count, 2u);
  // The first commit ends both lanes and sits in lane 0.
  EXPECT_EQ(g.rows[3].commit.subject, "first");
  EXPECT_EQ(g.rows[3].lane, 0u);
  EXPECT_EQ(g.rows[3].edges.size(), 2u);
  for (const auto& e : g.rows[3].edges) EXPECT_EQ(e.kind, K::into_commit);
  // Same history, same layout.
  const auto again = build_commit_graph(commits);
  for (std::size_t i = 0; i < g.rows.size(); ++i) EXPECT_EQ(again.rows[i].edges, g.rows[i].edges);
}

}  // namespace
}  // namespace mossvane
