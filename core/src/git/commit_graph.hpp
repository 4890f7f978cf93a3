// The lanes of the commit graph: for a history in git's topological order
// (newest first), each commit gets a column and one of eight colours, and
// each row lists the line segments drawn between it and the rows above and
// below. The same history always gives the same layout (no state survives
// from one layout to the next).
//
// Threads: any (the panel runs it on the interface thread once per loaded
// history; one pass, commits times graph width). Nothing fails.
#pragma once

#include <cstdint>
#include <vector>

#include "git/commit_log.hpp"

namespace mossvane {

enum class GraphEdgeKind : std::uint8_t { into_commit = 0, to_parent = 1, pass_through = 2 };

struct GraphEdge {
  // into_commit, pass_through: the column in the lanes above the row;
  // to_parent: the commit's own lane.
  std::uint32_t from_lane = 0;
  // into_commit: the commit's lane; pass_through, to_parent: the column in
  // the lanes below the row.
  std::uint32_t to_lane = 0;
  std::uint32_t color = 0;  // 0-7
  GraphEdgeKind kind = GraphEdgeKind::pass_through;
  bool operator==(const GraphEdge&) const = default;
};

struct GraphRow {
  CommitRecord commit;
  std::vector<GraphEdge> edges;  // in the order they were made
  std::uint32_t lane = 0;        // column of the commit's dot, 0 = leftmost
  std::uint32_t color = 0;       // of the dot and of the first-parent line
};

struct CommitGraph {
  std::vector<GraphRow> rows;
  // At least 1, and more than the highest column any row uses.
  std::uint32_t lane_count = 1;
};

inline constexpr std::uint32_t kGraphColorCount = 8;

CommitGraph build_commit_graph(const std::vector<CommitRecord>& commits);

}  // namespace mossvane
