/*
 * Takes a diagram's source through its stages in order: preprocessing, type detection, parsing,
 * the count caps, layout, the size check, the scene and painting. The first stage that fails ends
 * the render with its reason, so costly work starts only after the cheap checks have passed. One
 * `FontFace`, opened for the call, serves both to measure text during layout and to draw it at the
 * end.
 */
#include "editor/mermaid/mermaid_render.hpp"

#include <algorithm>
#include <cmath>

#include "editor/mermaid/mermaid_detect.hpp"
#include "editor/mermaid/mermaid_diagrams.hpp"
#include "editor/mermaid/mermaid_layout.hpp"
#include "editor/mermaid/mermaid_paint.hpp"

namespace mossvane::mermaid {

Result<int> raster_side(double layout_units) {
  const double side = std::ceil(kRasterScale * layout_units);
  // Written as a negated comparison so that NaN is refused too, before the cast to int. A size of
  // 10.2 becomes 20.4 and rounds up to 21.
  if (!(side <= kLargestRasterSide)) return fail_text("the diagram is larger than 8192 pixels a side");
  return std::max(1, static_cast<int>(side));
}

void unpremultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const std::uint8_t a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      // Value 50 at alpha 128 gives 50 / 0.502 + 0.5 = 100.1 and is stored as 100. Alpha 0 is
      // handled apart to avoid dividing by zero.
      const double v = a == 0 ? 0.0 : rgba[i + c] / (a / 255.0) + 0.5;
      rgba[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
}

namespace {

std::string too_many(std::size_t count, const char* what, std::size_t cap) {
  return "the diagram has " + std::to_string(count) + " " + what + "; the preview draws at most " +
         std::to_string(cap);
}

bool too_large(double width, double height, int max_side) {
  // The negated comparisons count a NaN side as too large.
  return !(std::ceil(kRasterScale * width) <= max_side) || !(std::ceil(kRasterScale * height) <= max_side);
}

}  // namespace

std::optional<std::string> graph_over_caps(const GraphDiagram& diagram) {
  // Only the first cap exceeded is reported, nodes before edges before subgraphs.
  if (diagram.nodes.size() > kMaxGraphNodes) return too_many(diagram.nodes.size(), "nodes", kMaxGraphNodes);
  if (diagram.edges.size() > kMaxGraphEdges) return too_many(diagram.edges.size(), "edges", kMaxGraphEdges);
  if (diagram.subgraphs.size() > kMaxGraphSubgraphs)
    return too_many(diagram.subgraphs.size(), "subgraphs", kMaxGraphSubgraphs);
  return std::nullopt;
}

std::optional<std::string> sequence_over_caps(const SequenceDiagram& diagram) {
  if (diagram.ids.size() > kMaxSequenceParticipants)
    return too_many(diagram.ids.size(), "participants", kMaxSequenceParticipants);
  if (diagram.messages.size() > kMaxSequenceMessages)
    return too_many(diagram.messages.size(), "messages", kMaxSequenceMessages);
  return std::nullopt;
}

Result<Raster> render_mermaid_diagram(std::string_view source, const std::string& font_path, int max_side,
                                      const GivenUp& given_up) {
  Preprocessed pre = preprocess_mermaid(source);
  const std::string type = detect_diagram_type(pre.text, pre.config);
  auto font = FontFace::open(font_path);
  if (!font) return std::move(font).error();
  FontFace* face = font->get();
  // Holds a plain pointer to the face, which `font` owns until this function returns; the callable
  // must not outlive the call.
  const TextMeasure measure = [face](std::string_view text, double size) { return face->width(text, size); };
  Scene scene;
  std::vector<RasterLink> links;
  if (type == "flowchart-v2" || type == "flowchart" || type == "stateDiagram" || type == "state" ||
      type == "classDiagram" || type == "class") {
    // The prefix picks the parser. Since `flowchart-elk` is absent from the list above, it never
    // gets here and ends in the last branch as a type not drawn.
    Result<GraphDiagram> graph = type.starts_with("flowchart") ? parse_flowchart(pre.text)
                                 : type.starts_with("state")   ? parse_state_diagram(pre.text)
                                                               : parse_class_diagram(pre.text);
    if (!graph) return std::move(graph).error();
    if (auto refused = graph_over_caps(*graph)) return fail_text(*refused);
    auto layout = layout_graph(*graph, measure, given_up,
                               LayoutBounds{max_side, kGraphLayoutCpuLimit, kGraphLayoutWallLimit});
    if (!layout) return std::move(layout).error();
    if (too_large(layout->width, layout->height, max_side)) return fail_text(kLargerThanTexture);
    scene = graph_scene(*layout);
    for (const LaidNode& n : layout->nodes) {
      if (n.node.link.empty()) continue;
      // Layout gives a box by its centre and size; the link needs corners in raster pixels. With x
      // = 50 and w = 40, the corners are at 60 and 140.
      links.push_back(RasterLink{(n.x - n.w / 2) * kRasterScale, (n.y - n.h / 2) * kRasterScale,
                                 (n.x + n.w / 2) * kRasterScale, (n.y + n.h / 2) * kRasterScale, n.node.link,
                                 n.node.link_tooltip});
    }
  } else if (type == "sequence") {
    auto diagram = parse_sequence_diagram(pre.text);
    if (!diagram) return std::move(diagram).error();
    if (auto refused = sequence_over_caps(*diagram)) return fail_text(*refused);
    const SequenceLayout laid = layout_sequence(*diagram, measure);
    if (too_large(laid.width, laid.height, max_side)) return fail_text(kLargerThanTexture);
    scene = sequence_scene(laid);
  } else if (type == "pie") {
    auto diagram = parse_pie(pre.text);
    if (!diagram) return std::move(diagram).error();
    scene = pie_scene(layout_pie(*diagram, measure));
  } else {
    return fail_text(type.empty() ? "not a diagram this preview knows"
                                  : "a " + type + " diagram is not drawn here");
  }
  // For a pie this is the only check against `max_side`, as its layout goes straight into the
  // scene.
  if (too_large(scene.width, scene.height, max_side)) return fail_text(kLargerThanTexture);
  if (given_up && given_up()) return fail_text(kRenderGivenUp);
  auto raster = paint_scene(scene, kRasterScale, face);
  // The painter knows nothing of links, so they are attached to the finished raster.
  if (raster) raster->links = std::move(links);
  return raster;
}

}  // namespace mossvane::mermaid
