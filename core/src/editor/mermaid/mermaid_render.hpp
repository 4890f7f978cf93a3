// A Mermaid diagram's source to pixels: the type told by the detection
// table, the five kinds drawn here (flowchart and graph, sequence, pie,
// state and class diagrams) parsed, laid out (flowchart, state and class
// by Graphviz's dot, sequence and pie by this code), and painted at twice
// the layout's size on white into straight RGBA.
//
// Any thread: Graphviz runs under one process-wide lock; the painter keeps
// its FreeType face per call. Failures are values: an unknown or other
// type, a parse error, a raster beyond 8192 pixels a side, a missing font.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane::mermaid {

inline constexpr int kRasterScale = 2;
inline constexpr int kLargestRasterSide = 8192;

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top first
};

// `font_path`: the TrueType face of the text (the window's own). A raster
// wider or taller than `max_side` (the display's largest texture) is
// refused before it is painted.
Result<Raster> render_mermaid_diagram(std::string_view source, const std::string& font_path,
                                      int max_side = kLargestRasterSide);

// ceil(2 × size), at least 1; an error past 8192 pixels.
Result<int> raster_side(double layout_units);

// Premultiplied to straight alpha: an opaque pixel is kept; otherwise each
// colour channel is c / (alpha / 255) + 0.5, clamped, truncated.
void unpremultiply(std::vector<std::uint8_t>& rgba);

}  // namespace mossvane::mermaid
