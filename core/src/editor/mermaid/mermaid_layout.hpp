// Where the parts of a diagram go, in layout units (a point of text at its
// own size): flowcharts, state and class diagrams through Graphviz's dot,
// and sequence diagrams and pies by this code. Each layout becomes a scene
// for the painter.
//
// Graphviz is neither thread-safe nor bounded in its work: a graph well
// inside the node and edge caps can keep it busy for a minute. So every
// graph layout runs in a forked child of its own, stopped when its
// processor time or its time in all runs out or the render is given up; no lock is shared,
// so one slow diagram never holds up another. Node sizes come from the
// measured labels (measured here, before the fork); edges come back as
// splines flattened to points.
//
// Any thread. Failures: Graphviz refusing or crashing on the graph, a
// layout over the time limit, a graph whose ranks alone are longer than
// the largest raster, a render given up.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "editor/mermaid/mermaid_diagrams.hpp"
#include "editor/mermaid/mermaid_paint.hpp"

namespace mossvane::mermaid {

inline constexpr double kTextSize = 14;
inline constexpr double kLineHeight = 20;

// The advance width of a text at a size.
using TextMeasure = std::function<double(std::string_view text, double size)>;

struct LaidNode {
  GraphNode node;
  double x = 0, y = 0, w = 0, h = 0;  // centre and size
};
struct LaidEdge {
  GraphEdge edge;
  std::vector<Pt> points;
  double label_x = 0, label_y = 0, label_w = 0;
};
// A subgraph block's box and the centre of its title.
struct LaidCluster {
  std::string title;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double title_x = 0, title_y = 0;
};
struct GraphLayout {
  double width = 0, height = 0;
  // Laid out in the quick mode (fewer layout iterations, straight-segment
  // lines) because the graph's lines span too many ranks for the full one.
  bool quick = false;
  std::vector<LaidNode> nodes;
  std::vector<LaidEdge> edges;
  std::vector<LaidCluster> clusters;  // outer ones first
};

// Graphviz's own iteration limits (network simplex and crossing
// minimisation) for ordinary graphs.
inline constexpr const char* kGraphvizNsLimit = "20";
inline constexpr const char* kGraphvizMcLimit = "0.5";
inline constexpr const char* kGraphvizSearchSize = "30";
// The work of dot's placement grows with the ranks its lines cross (each
// crossing is a virtual node), not with the counts: past this many, the
// quick mode's limits and straight-segment lines are used instead.
inline constexpr long kQuickLayoutRankSpan = 1500;
inline constexpr const char* kQuickNsLimit = "0.5";
inline constexpr const char* kQuickMcLimit = "0.1";
inline constexpr const char* kQuickSearchSize = "10";

// A layout's child may spend this much processor time (the bound on its
// work, which a busy machine does not shorten), and this much time in all
// (the bound on a child that stalls without working).
inline constexpr std::chrono::seconds kGraphLayoutCpuLimit{5};
inline constexpr std::chrono::milliseconds kGraphLayoutWallLimit{60'000};
inline constexpr const char* kLayoutTooSlow = "the diagram took too long to lay out";
inline constexpr const char* kLargerThanTexture = "the diagram is larger than the display's largest texture";

struct LayoutBounds {
  // Raster pixels a side the picture may take (at kRasterScale): a graph
  // whose ranks alone need more is refused before it is placed.
  int max_side = kLargestRasterSide;
  std::chrono::seconds cpu_limit = kGraphLayoutCpuLimit;
  std::chrono::milliseconds wall_limit = kGraphLayoutWallLimit;
};

Result<GraphLayout> layout_graph(const GraphDiagram& diagram, const TextMeasure& measure,
                                 const GivenUp& given_up = {}, const LayoutBounds& bounds = {});
Scene graph_scene(const GraphLayout& layout);

struct LaidParticipant {
  std::string label;
  double x = 0;  // the lifeline
  double box_w = 0;
};
struct LaidMessage {
  SequenceMessage message;
  double y = 0, x0 = 0, x1 = 0;
};
struct SequenceLayout {
  double width = 0, height = 0;
  double box_h = 0, top_box_y = 0, bottom_box_y = 0;
  std::vector<LaidParticipant> participants;
  std::vector<LaidMessage> messages;
};
SequenceLayout layout_sequence(const SequenceDiagram& diagram, const TextMeasure& measure);
Scene sequence_scene(const SequenceLayout& layout);

struct LaidSlice {
  PieSlice slice;
  double start = 0, end = 0;  // radians clockwise from 12 o'clock
  Colour colour;
};
struct PieLayout {
  double width = 0, height = 0;
  double cx = 0, cy = 0, radius = 0;
  double legend_x = 0, legend_y = 0;
  std::string title;
  bool show_data = false;
  std::vector<LaidSlice> slices;
};
PieLayout layout_pie(const PieDiagram& diagram, const TextMeasure& measure);
Scene pie_scene(const PieLayout& layout);

}  // namespace mossvane::mermaid
