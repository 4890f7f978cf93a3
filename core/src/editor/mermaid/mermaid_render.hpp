// A Mermaid diagram's source to pixels: the type told by the detection
// table, the five kinds drawn here (flowchart and graph, sequence, pie,
// state and class diagrams) parsed, laid out (flowchart, state and class
// by Graphviz's dot, sequence and pie by this code), and painted at twice
// the layout's size on white into straight RGBA.
//
// Any thread: each graph layout runs in a child process of its own, killed
// past its time limit; the painter keeps its FreeType face per call. Failures are values with a reason to
// show: an unknown or other type, a parse error, a diagram over the caps, a raster beyond 8192 pixels a side,
// a layout over its time limit, a missing font, a render given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "editor/mermaid/mermaid_diagrams.hpp"

namespace mossvane::mermaid {

inline constexpr int kRasterScale = 2;

// Asked while the graph layout runs and between stages: true when
// the preview that wanted the diagram no longer does.
using GivenUp = std::function<bool()>;
inline constexpr const char* kRenderGivenUp = "the preview was closed";
inline constexpr int kLargestRasterSide = 8192;

// Sizes a diagram may have to be laid out at all, checked straight after
// parsing: beyond them a layout takes seconds to minutes and the picture
// would be unreadable anyway.
inline constexpr std::size_t kMaxGraphNodes = 300;
inline constexpr std::size_t kMaxGraphEdges = 600;
inline constexpr std::size_t kMaxGraphSubgraphs = 100;
inline constexpr std::size_t kMaxSequenceParticipants = 60;
inline constexpr std::size_t kMaxSequenceMessages = 1000;

// A node's web link on the picture: its box in raster pixels, the address
// and the tooltip its `click` line gave.
struct RasterLink {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string url;
  std::string tooltip;
  bool operator==(const RasterLink&) const = default;
};
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top first
  std::vector<RasterLink> links;
};

// `font_path`: the TrueType face of the text (the window's own). A diagram
// over the caps above is refused before it is laid out, and one whose
// layout is wider or taller than `max_side` (the display's largest
// texture) before its scene is built; a graph whose ranks alone are longer
// than that, before it is placed. `given_up` is asked between stages (and
// while the graph layout runs): true ends the render.
Result<Raster> render_mermaid_diagram(std::string_view source, const std::string& font_path,
                                      int max_side = kLargestRasterSide, const GivenUp& given_up = {});

// The refusal of a diagram over the caps, or none.
std::optional<std::string> graph_over_caps(const GraphDiagram& diagram);
std::optional<std::string> sequence_over_caps(const SequenceDiagram& diagram);

// ceil(2 × size), at least 1; an error past 8192 pixels.
Result<int> raster_side(double layout_units);

// Premultiplied to straight alpha: an opaque pixel is kept; otherwise each
// colour channel is c / (alpha / 255) + 0.5, clamped, truncated.
void unpremultiply(std::vector<std::uint8_t>& rgba);

}  // namespace mossvane::mermaid
