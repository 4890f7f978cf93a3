// Where the parts of a diagram go, in layout units (a point of text at its
// own size): flowcharts, state and class diagrams through Graphviz's dot
// (one process-wide lock around every use of it; node sizes come from the
// measured labels, edges come back as splines flattened to points), and
// sequence diagrams and pies by this code. Each layout becomes a scene for
// the painter.
//
// Any thread. Failures: Graphviz refusing the graph, a render given up
// while it waited for the lock.
#pragma once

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
  std::vector<LaidNode> nodes;
  std::vector<LaidEdge> edges;
  std::vector<LaidCluster> clusters;  // outer ones first
};

// Graphviz's own iteration limits (network simplex and crossing
// minimisation), so a graph within the node and edge caps still finishes
// in bounded time.
inline constexpr const char* kGraphvizNsLimit = "20";
inline constexpr const char* kGraphvizMcLimit = "0.5";
inline constexpr const char* kGraphvizSearchSize = "30";

Result<GraphLayout> layout_graph(const GraphDiagram& diagram, const TextMeasure& measure,
                                 const GivenUp& given_up = {});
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
