// The parsed forms of the five kinds drawn here, from the basic statements
// of each: flowchart/graph nodes with their shapes and colours (`style`,
// `classDef`, `class`, ":::"), `subgraph` blocks with their own
// directions, edges to nodes or to blocks with their labels, line styles
// and `linkStyle` colours, and `click` web links; state diagrams' states, start and end marks and
// transitions; class diagrams' classes, members and relations; sequence
// diagrams' participants, messages and notes; pie slices.
//
// Pure; any thread. A line that is none of the known statements is a parse
// error (so a diagram is never drawn missing what it says).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane::mermaid {

// The longest web address a `click` line may give (longer ones are
// dropped, as an address no browser takes), and the longest tooltip kept:
// both are drawn into the hover text every frame the link is pointed at.
inline constexpr std::size_t kMaxLinkAddressBytes = 2048;
inline constexpr std::size_t kMaxLinkTooltipChars = 300;

enum class NodeShape { Rect, Round, Stadium, Diamond, Circle, Hexagon, Start, End, ClassBox };
enum class LineStyle { Solid, Dotted, Thick };
enum class Marker { None, Arrow, Triangle, FilledDiamond, HollowDiamond, Cross, Circle };

// A flowchart node's own colours as its `style` line, its classes and
// the "default" class set them: CSS colour texts ("#f9f", "#ff99ff",
// "red"), empty where nothing did; `stroke_width` in points, 0 for the
// usual one.
struct NodeLook {
  std::string fill;
  std::string stroke;
  std::string color;
  double stroke_width = 0;
  bool operator==(const NodeLook&) const = default;
};
struct GraphNode {
  std::string id;
  std::string label;
  NodeShape shape = NodeShape::Rect;
  // Class boxes: attribute and method lines.
  std::vector<std::string> attributes;
  std::vector<std::string> methods;
  NodeLook look;
  // A flowchart `click` line's web address (http or https only, at most
  // kMaxLinkAddressBytes; empty otherwise) and its tooltip (cut to
  // kMaxLinkTooltipChars). A diagram never runs a callback: those lines are
  // read and dropped.
  std::string link;
  std::string link_tooltip;
};
// A flowchart's `subgraph` … `end` block: its title, the nodes placed in
// it (each node in at most one, the innermost block it was named in last)
// and the block it sits in (-1: none).
// `direction` is the block's own ("LR", ...), empty for the diagram's; it
// holds only while no node of the block links outside it.
struct Subgraph {
  std::string id;
  std::string title;
  std::vector<std::string> nodes;
  int parent = -1;
  std::string direction;
};
// A line's own colours from `linkStyle`: stroke and label colour as CSS
// texts, empty where nothing set them; `stroke_width` 0 for the usual.
struct EdgeLook {
  std::string stroke;
  std::string color;
  double stroke_width = 0;
  bool operator==(const EdgeLook&) const = default;
};
// An end that names a subgraph links to its box: `from_subgraph` or
// `to_subgraph` is the block's index and `from`/`to` a node inside it that
// the line is routed from (-1: the end is the node itself).
struct GraphEdge {
  std::string from;
  std::string to;
  std::string label;
  LineStyle style = LineStyle::Solid;
  Marker start = Marker::None;
  Marker end = Marker::Arrow;
  EdgeLook look;
  int from_subgraph = -1;
  int to_subgraph = -1;
};
// Flowcharts, state and class diagrams: nodes in first-seen order.
struct GraphDiagram {
  std::string direction = "TB";  // TB, BT, LR, RL
  std::vector<GraphNode> nodes;
  std::vector<GraphEdge> edges;
  std::vector<Subgraph> subgraphs;  // outer blocks before the ones inside them
};
// A CSS colour text of a `style` or `classDef` line as red, green, blue:
// "#rgb", "#rrggbb" or one of the common names; nothing for anything else.
std::optional<std::array<std::uint8_t, 3>> parse_css_colour(std::string_view text);

Result<GraphDiagram> parse_flowchart(std::string_view text);
Result<GraphDiagram> parse_state_diagram(std::string_view text);
Result<GraphDiagram> parse_class_diagram(std::string_view text);

struct SequenceMessage {
  std::string from;
  std::string to;
  std::string text;
  bool dotted = false;
  bool arrow = true;
  // A note: `from` is the participant, `to` the second one when over two.
  bool note = false;
};
struct SequenceDiagram {
  std::vector<std::string> ids;
  std::vector<std::string> labels;
  std::vector<SequenceMessage> messages;
};
Result<SequenceDiagram> parse_sequence_diagram(std::string_view text);

struct PieSlice {
  std::string label;
  double value = 0;
};
struct PieDiagram {
  std::string title;
  bool show_data = false;
  std::vector<PieSlice> slices;
};
Result<PieDiagram> parse_pie(std::string_view text);

}  // namespace mossvane::mermaid
