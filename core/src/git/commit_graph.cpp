/*
 * Lays out the history in one pass, carrying the open lanes from row to row, each waiting for one
 * commit hash. A commit takes the leftmost lane waiting for it, or a new one at the right end. The
 * lanes below are then built afresh from those above, so columns close up to the left when lines
 * end.
 */
#include "git/commit_graph.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace mossvane {
namespace {

struct Lane {
  std::string hash;  // the commit this line is waiting for
  std::uint32_t color = 0;
};

std::uint32_t index_of(std::size_t i) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(i, UINT32_MAX));
}

}  // namespace

CommitGraph build_commit_graph(const std::vector<CommitRecord>& commits) {
  CommitGraph graph;
  graph.rows.reserve(commits.size());
  std::vector<Lane> lanes;
  std::uint32_t color_counter = 0;
  auto next_color = [&] { return color_counter++ % kGraphColorCount; };

  for (const CommitRecord& commit : commits) {
    GraphRow row;
    const auto found =
        std::find_if(lanes.begin(), lanes.end(), [&](const Lane& lane) { return lane.hash == commit.hash; });
    if (found != lanes.end()) {
      row.lane = index_of(static_cast<std::size_t>(found - lanes.begin()));
      row.color = found->color;
    } else {
      row.lane = index_of(lanes.size());
      row.color = next_color();
    }

    std::vector<Lane> below;
    below.reserve(lanes.size() + commit.parents.size());
    bool first_parent_placed = false;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      const Lane& lane = lanes[i];
      if (lane.hash != commit.hash) {
        row.edges.push_back(
            GraphEdge{index_of(i), index_of(below.size()), lane.color, GraphEdgeKind::pass_through});
        below.push_back(lane);
        continue;
      }
      // Every line that waits for this commit ends in its dot.
      row.edges.push_back(GraphEdge{index_of(i), row.lane, lane.color, GraphEdgeKind::into_commit});
      // Only the leftmost waiting lane passes on to the first parent. With lanes a, a and a commit
      // a whose parent is z, the lanes below are just z, and the second line runs from column 1
      // into column 0.
      if (!first_parent_placed) {
        if (!commit.parents.empty()) {
          row.edges.push_back(
              GraphEdge{row.lane, index_of(below.size()), row.color, GraphEdgeKind::to_parent});
          below.push_back(Lane{commit.parents.front(), row.color});
        }
        first_parent_placed = true;
      }
    }

    const std::size_t first_remaining = first_parent_placed ? 1 : 0;
    for (std::size_t p = first_remaining; p < commit.parents.size(); ++p) {
      // A tip that no lane waited for still gives its own colour to its first parent; other
      // parents start new colours.
      const std::uint32_t color = (!first_parent_placed && p == 0) ? row.color : next_color();
      row.edges.push_back(GraphEdge{row.lane, index_of(below.size()), color, GraphEdgeKind::to_parent});
      below.push_back(Lane{commit.parents[p], color});
    }

    // Column numbers are capped at UINT32_MAX, where adding one would wrap to 0.
    graph.lane_count = std::max({graph.lane_count, index_of(lanes.size()), index_of(below.size()),
                                 row.lane == UINT32_MAX ? row.lane : row.lane + 1});
    row.commit = commit;
    graph.rows.push_back(std::move(row));
    lanes = std::move(below);
  }
  return graph;
}

}  // namespace mossvane
