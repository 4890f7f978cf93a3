#include "editor/mermaid/mermaid_layout.hpp"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <mutex>

namespace mossvane::mermaid {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Colour kNodeFill{236, 236, 255, 255};
constexpr Colour kNodeStroke{147, 112, 219, 255};
constexpr Colour kInk{51, 51, 51, 255};
constexpr Colour kEdgeInk{51, 51, 51, 255};
constexpr Colour kLabelFill{232, 232, 232, 255};
constexpr Colour kWhite{255, 255, 255, 255};
constexpr Colour kClusterFill{255, 255, 222, 255};
constexpr Colour kClusterStroke{170, 170, 51, 255};
constexpr Colour kNoteFill{255, 245, 173, 255};
constexpr Colour kNoteStroke{170, 170, 51, 255};
constexpr Colour kPieColours[] = {{236, 236, 255, 255}, {255, 255, 222, 255}, {185, 185, 255, 255},
                                  {255, 190, 130, 255}, {181, 235, 181, 255}, {255, 170, 190, 255},
                                  {170, 220, 255, 255}, {220, 190, 255, 255}, {240, 220, 150, 255},
                                  {200, 200, 200, 255}, {160, 210, 190, 255}, {255, 210, 230, 255}};

std::timed_mutex& graphviz_lock() {
  static std::timed_mutex m;
  return m;
}

// Graphviz's context, made once (it loads its plugins) and used under the lock.
GVC_t* graphviz_context() {
  static GVC_t* gvc = gvContext();
  return gvc;
}

char* cs(const char* s) { return const_cast<char*>(s); }

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

void set(void* obj, const char* name, const std::string& value) {
  agsafeset(obj, cs(name), cs(value.c_str()), cs(""));
}

// A spline's cubic pieces as points (Graphviz's own coordinates).
std::vector<Pt> flatten(const bezier& bz) {
  std::vector<Pt> out;
  auto at = [&](int i) { return Pt{bz.list[i].x, bz.list[i].y}; };
  if (bz.size < 1) return out;
  out.push_back(at(0));
  for (int i = 0; i + 3 < bz.size; i += 3) {
    const Pt p0 = at(i), p1 = at(i + 1), p2 = at(i + 2), p3 = at(i + 3);
    for (int s = 1; s <= 12; ++s) {
      const double t = s / 12.0, u = 1 - t;
      out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                     u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
  }
  return out;
}

std::pair<double, double> node_size(const GraphNode& n, const TextMeasure& measure) {
  const double text_w = measure(n.label, kTextSize);
  switch (n.shape) {
    case NodeShape::Start:
    case NodeShape::End:
      return {14, 14};
    case NodeShape::Circle: {
      const double d = std::max(text_w + 20, 40.0);
      return {d, d};
    }
    case NodeShape::Diamond: {
      const double s = std::max(text_w * 1.1 + 30, 60.0);
      return {s, std::max(s * 0.6, 50.0)};
    }
    case NodeShape::ClassBox: {
      double w = text_w;
      for (const auto& a : n.attributes) w = std::max(w, measure(a, kTextSize));
      for (const auto& m : n.methods) w = std::max(w, measure(m, kTextSize));
      const double lines = 1 + static_cast<double>(n.attributes.size() + n.methods.size());
      return {std::max(w + 24, 80.0), lines * kLineHeight + 24};
    }
    default:
      return {std::max(text_w + 30, 50.0), kLineHeight + 20};
  }
}

const char* graphviz_shape(NodeShape s) {
  switch (s) {
    case NodeShape::Diamond:
      return "diamond";
    case NodeShape::Circle:
    case NodeShape::Start:
    case NodeShape::End:
      return "circle";
    case NodeShape::Hexagon:
      return "hexagon";
    default:
      return "box";
  }
}

void fill(Scene& s, Contour c, Colour colour) { s.items.emplace_back(ScenePath{{std::move(c)}, colour}); }
void fill(Scene& s, std::vector<Contour> cs, Colour colour) {
  s.items.emplace_back(ScenePath{std::move(cs), colour});
}
void outline(Scene& s, const Contour& c, double width, Colour colour) {
  fill(s, stroke_contours(c, width, true), colour);
}
void text(Scene& s, const std::string& t, double x, double y, Colour colour = kInk, double size = kTextSize) {
  if (!t.empty()) s.items.emplace_back(SceneText{t, x, y, size, colour});
}

// A marker at `tip`, drawn back along the direction from `from`.
void marker(Scene& s, Marker m, Pt from, Pt tip, Colour ink = kEdgeInk) {
  const double dx = tip.x - from.x, dy = tip.y - from.y;
  const double len = std::hypot(dx, dy);
  const double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 1;
  switch (m) {
    case Marker::None:
      return;
    case Marker::Arrow:
      fill(s, arrowhead_contour(from, tip, 10, 9), ink);
      return;
    case Marker::Triangle: {
      const Contour tri = arrowhead_contour(from, tip, 16, 16);
      fill(s, tri, kWhite);
      outline(s, tri, 1.2, ink);
      return;
    }
    case Marker::FilledDiamond:
    case Marker::HollowDiamond: {
      const Pt mid{tip.x - ux * 9, tip.y - uy * 9};
      const Contour d{tip,
                      {mid.x - uy * 5, mid.y + ux * 5},
                      {tip.x - ux * 18, tip.y - uy * 18},
                      {mid.x + uy * 5, mid.y - ux * 5}};
      fill(s, d, m == Marker::FilledDiamond ? ink : kWhite);
      if (m == Marker::HollowDiamond) outline(s, d, 1.2, ink);
      return;
    }
    case Marker::Circle: {
      const Contour c = ellipse_contour(tip.x - ux * 5, tip.y - uy * 5, 5, 5, 24);
      fill(s, c, kWhite);
      outline(s, c, 1.5, ink);
      return;
    }
    case Marker::Cross: {
      const Pt c{tip.x - ux * 5, tip.y - uy * 5};
      fill(s, stroke_contours({{c.x - 4, c.y - 4}, {c.x + 4, c.y + 4}}, 1.5, false), ink);
      fill(s, stroke_contours({{c.x - 4, c.y + 4}, {c.x + 4, c.y - 4}}, 1.5, false), ink);
      return;
    }
  }
}

Colour css_colour_or(const std::string& css, Colour fallback) {
  if (css.empty()) return fallback;
  const auto rgb = parse_css_colour(css);
  return rgb ? Colour{(*rgb)[0], (*rgb)[1], (*rgb)[2], 255} : fallback;
}

bool across(const std::string& a, const std::string& b) {
  const auto vertical = [](const std::string& d) { return d == "TB" || d == "BT"; };
  return vertical(a) != vertical(b);
}

// Applies each block's own direction, as the diagrams' own tool does only
// while none of the block's nodes links outside it: across the diagram's
// direction the block's own nodes go into one rank (inside its cluster),
// so they line up across; a line between two of them that must run the
// other way is laid out backwards. Gives, per line, whether it was.
std::vector<bool> block_directions(const GraphDiagram& d, const std::vector<Agraph_t*>& clusters,
                                   const std::map<std::string, Agnode_t*>& nodes) {
  std::vector<bool> reversed(d.edges.size(), false);
  // Every node within each block, nested blocks' included.
  std::vector<std::set<std::string>> within(d.subgraphs.size());
  for (std::size_t i = 0; i < d.subgraphs.size(); ++i) {
    for (int b = static_cast<int>(i); b >= 0; b = d.subgraphs[static_cast<std::size_t>(b)].parent)
      within[static_cast<std::size_t>(b)].insert(d.subgraphs[i].nodes.begin(), d.subgraphs[i].nodes.end());
  }
  for (std::size_t i = 0; i < d.subgraphs.size(); ++i) {
    const Subgraph& block = d.subgraphs[i];
    if (block.direction.empty() || block.direction == d.direction || block.nodes.empty()) continue;
    const std::set<std::string>& in = within[i];
    const bool linked_out = std::any_of(d.edges.begin(), d.edges.end(), [&](const GraphEdge& e) {
      const bool a = in.count(e.from) > 0, b = in.count(e.to) > 0;
      return a != b || e.from_subgraph >= 0 || e.to_subgraph >= 0;
    });
    if (linked_out) continue;
    const std::set<std::string> own(block.nodes.begin(), block.nodes.end());
    bool backwards = false;
    if (across(block.direction, d.direction)) {
      // Graphviz lays one rank out left to right in a TB or BT diagram and
      // bottom to top in an LR or RL one.
      const bool vertical = d.direction == "TB" || d.direction == "BT";
      backwards = vertical ? block.direction == "RL" : block.direction == "TB";
      const std::string name = "rank_" + std::to_string(i);
      Agraph_t* rank = agsubg(clusters[i], cs(name.c_str()), 1);
      if (rank) {
        set(rank, "rank", "same");
        for (const std::string& id : block.nodes) agsubnode(rank, nodes.at(id), 1);
      }
    } else {
      backwards = true;  // the same axis, the other way
    }
    if (!backwards) continue;
    for (std::size_t e = 0; e < d.edges.size(); ++e)
      if (own.count(d.edges[e].from) && own.count(d.edges[e].to)) reversed[e] = true;
  }
  return reversed;
}

}  // namespace

Result<GraphLayout> layout_graph(const GraphDiagram& diagram, const TextMeasure& measure,
                                 const GivenUp& given_up) {
  GraphLayout out;
  // Diagrams take turns at Graphviz; one nobody wants any more leaves the
  // queue instead of waiting its turn.
  std::unique_lock<std::timed_mutex> lock(graphviz_lock(), std::defer_lock);
  while (!lock.try_lock_for(std::chrono::milliseconds(50))) {
    if (given_up && given_up()) return fail_text(kRenderGivenUp);
  }
  if (given_up && given_up()) return fail_text(kRenderGivenUp);
  GVC_t* gvc = graphviz_context();
  if (!gvc) return fail_text("the graph layout could not start");
  Agraph_t* g = agopen(cs("diagram"), Agdirected, nullptr);
  if (!g) return fail_text("the graph layout could not start");
  set(g, "rankdir", diagram.direction);
  set(g, "nodesep", "0.5");
  set(g, "ranksep", "0.55");
  set(g, "splines", "spline");
  set(g, "nslimit", kGraphvizNsLimit);
  set(g, "nslimit1", kGraphvizNsLimit);
  set(g, "mclimit", kGraphvizMcLimit);
  set(g, "searchsize", kGraphvizSearchSize);
  std::map<std::string, Agnode_t*> nodes;
  int counter = 0;
  for (const GraphNode& n : diagram.nodes) {
    const std::string name = "n" + std::to_string(counter++);
    Agnode_t* node = agnode(g, cs(name.c_str()), 1);
    const auto [w, h] = node_size(n, measure);
    set(node, "shape", graphviz_shape(n.shape));
    set(node, "fixedsize", "true");
    set(node, "width", num(w / 72.0));
    set(node, "height", num(h / 72.0));
    set(node, "label", "");
    nodes[n.id] = node;
    out.nodes.push_back(LaidNode{n, 0, 0, w, h});
  }
  // Subgraph blocks as Graphviz clusters, each inside its parent's; the
  // title's room is sized like an edge label's.
  std::vector<Agraph_t*> clusters;
  for (std::size_t i = 0; i < diagram.subgraphs.size(); ++i) {
    const Subgraph& block = diagram.subgraphs[i];
    Agraph_t* parent = block.parent >= 0 && static_cast<std::size_t>(block.parent) < clusters.size()
                           ? clusters[static_cast<std::size_t>(block.parent)]
                           : g;
    const std::string name = "cluster_" + std::to_string(i);
    Agraph_t* cluster = agsubg(parent, cs(name.c_str()), 1);
    if (!cluster) {
      agclose(g);
      return fail_text("the graph layout could not start");
    }
    if (!block.title.empty()) {
      const double w = measure(block.title, kTextSize) + 8;
      set(cluster, "label",
          std::string(std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(w / 8.4))), 'M'));
      set(cluster, "fontname", "Courier");
      set(cluster, "fontsize", "14");
    }
    set(cluster, "margin", "12");
    for (const std::string& id : block.nodes) {
      const auto node = nodes.find(id);
      if (node != nodes.end()) agsubnode(cluster, node->second, 1);
    }
    clusters.push_back(cluster);
  }
  // A block's own direction: across the diagram's, its nodes share one
  // rank; against it, its lines run backwards. Lines laid out backwards are
  // turned round again when read back.
  const std::vector<bool> reversed = block_directions(diagram, clusters, nodes);
  bool compound = false;
  for (const GraphEdge& e : diagram.edges) compound = compound || e.from_subgraph >= 0 || e.to_subgraph >= 0;
  if (compound) set(g, "compound", "true");
  std::vector<Agedge_t*> edges;
  for (std::size_t i = 0; i < diagram.edges.size(); ++i) {
    const GraphEdge& e = diagram.edges[i];
    Agnode_t* tail = nodes.at(e.from);
    Agnode_t* head = nodes.at(e.to);
    if (reversed[i]) std::swap(tail, head);
    Agedge_t* edge = agedge(g, tail, head, nullptr, 1);
    set(edge, "dir", "none");
    // A line to a block ends at the block's box.
    const int tail_block = reversed[i] ? e.to_subgraph : e.from_subgraph;
    const int head_block = reversed[i] ? e.from_subgraph : e.to_subgraph;
    if (tail_block >= 0) set(edge, "ltail", "cluster_" + std::to_string(tail_block));
    if (head_block >= 0) set(edge, "lhead", "cluster_" + std::to_string(head_block));
    if (!e.label.empty()) {
      // Graphviz sizes the label's room from its own font metrics: a run of
      // Courier letters (0.6 em each) as wide as our measured text.
      const double w = measure(e.label, kTextSize) + 8;
      set(edge, "label",
          std::string(std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(w / 8.4))), 'M'));
      set(edge, "fontname", "Courier");
      set(edge, "fontsize", "14");
    }
    edges.push_back(edge);
  }
  if (gvLayout(gvc, g, "dot") != 0) {
    agclose(g);
    return fail_text("the graph layout failed");
  }
  const boxf bb = GD_bb(g);
  const double pad = 8;
  out.width = bb.UR.x - bb.LL.x + 2 * pad;
  out.height = bb.UR.y - bb.LL.y + 2 * pad;
  auto map_x = [&](double x) { return x - bb.LL.x + pad; };
  auto map_y = [&](double y) { return bb.UR.y - y + pad; };
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const boxf box = GD_bb(clusters[i]);
    LaidCluster laid{diagram.subgraphs[i].title, map_x(box.LL.x), map_y(box.UR.y), map_x(box.UR.x),
                     map_y(box.LL.y), 0, 0};
    laid.title_x = (laid.x0 + laid.x1) / 2;
    laid.title_y = laid.y0 + kLineHeight / 2 + 2;
    if (GD_label(clusters[i])) {
      laid.title_x = map_x(GD_label(clusters[i])->pos.x);
      laid.title_y = map_y(GD_label(clusters[i])->pos.y);
    }
    out.clusters.push_back(std::move(laid));
  }
  for (std::size_t i = 0; i < diagram.nodes.size(); ++i) {
    Agnode_t* n = nodes.at(diagram.nodes[i].id);
    out.nodes[i].x = map_x(ND_coord(n).x);
    out.nodes[i].y = map_y(ND_coord(n).y);
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    LaidEdge laid{diagram.edges[i], {}, 0, 0, 0};
    Agedge_t* e = edges[i];
    if (ED_spl(e) && ED_spl(e)->size > 0) {
      for (Pt p : flatten(ED_spl(e)->list[0])) laid.points.push_back({map_x(p.x), map_y(p.y)});
      if (reversed[i]) std::reverse(laid.points.begin(), laid.points.end());
    }
    if (!laid.edge.label.empty() && ED_label(e)) {
      laid.label_x = map_x(ED_label(e)->pos.x);
      laid.label_y = map_y(ED_label(e)->pos.y);
      laid.label_w = measure(laid.edge.label, kTextSize);
    }
    out.edges.push_back(std::move(laid));
  }
  gvFreeLayout(gvc, g);
  agclose(g);
  return out;
}

Scene graph_scene(const GraphLayout& layout) {
  Scene s;
  s.width = layout.width;
  s.height = layout.height;
  for (const LaidCluster& c : layout.clusters) {
    const Contour box = rect_contour(c.x0, c.y0, c.x1, c.y1, 0);
    fill(s, box, kClusterFill);
    outline(s, box, 1.0, kClusterStroke);
    if (!c.title.empty()) text(s, c.title, c.title_x, c.title_y);
  }
  for (const LaidEdge& e : layout.edges) {
    if (e.points.size() < 2) continue;
    const double width = e.edge.look.stroke_width > 0           ? e.edge.look.stroke_width
                         : e.edge.style == LineStyle::Thick ? 3.0
                                                            : 1.5;
    const Colour ink = css_colour_or(e.edge.look.stroke, kEdgeInk);
    fill(s, stroke_contours(e.points, width, false, e.edge.style == LineStyle::Dotted ? 4 : 0), ink);
    marker(s, e.edge.end, e.points[e.points.size() - 2], e.points.back(), ink);
    marker(s, e.edge.start, e.points[1], e.points.front(), ink);
  }
  for (const LaidNode& n : layout.nodes) {
    const double x0 = n.x - n.w / 2, y0 = n.y - n.h / 2, x1 = n.x + n.w / 2, y1 = n.y + n.h / 2;
    Contour shape;
    switch (n.node.shape) {
      case NodeShape::Round:
        shape = rect_contour(x0, y0, x1, y1, 8);
        break;
      case NodeShape::Stadium:
        shape = rect_contour(x0, y0, x1, y1, n.h / 2);
        break;
      case NodeShape::Diamond:
        shape = diamond_contour(n.x, n.y, n.w, n.h);
        break;
      case NodeShape::Circle:
        shape = ellipse_contour(n.x, n.y, n.w / 2, n.h / 2);
        break;
      case NodeShape::Hexagon:
        shape = hexagon_contour(n.x, n.y, n.w, n.h);
        break;
      case NodeShape::Start:
        fill(s, ellipse_contour(n.x, n.y, 7, 7), kInk);
        continue;
      case NodeShape::End: {
        const Contour ring = ellipse_contour(n.x, n.y, 7, 7);
        fill(s, ring, kWhite);
        outline(s, ring, 1.5, kInk);
        fill(s, ellipse_contour(n.x, n.y, 4, 4), kInk);
        continue;
      }
      default:
        shape = rect_contour(x0, y0, x1, y1, 0);
        break;
    }
    const NodeLook& look = n.node.look;
    fill(s, shape, css_colour_or(look.fill, kNodeFill));
    outline(s, shape, look.stroke_width > 0 ? look.stroke_width : 1.2, css_colour_or(look.stroke, kNodeStroke));
    const Colour ink = css_colour_or(look.color, kInk);
    if (n.node.shape == NodeShape::ClassBox) {
      double y = y0 + 8 + kLineHeight / 2;
      text(s, n.node.label, n.x, y);
      y += kLineHeight / 2 + 4;
      fill(s, stroke_contours({{x0, y}, {x1, y}}, 1, false), kNodeStroke);
      y += 4;
      for (const auto& a : n.node.attributes) {
        s.items.emplace_back(SceneText{a, n.x, y + kLineHeight / 2, kTextSize, kInk});
        y += kLineHeight;
      }
      fill(s, stroke_contours({{x0, y + 2}, {x1, y + 2}}, 1, false), kNodeStroke);
      y += 4;
      for (const auto& m : n.node.methods) {
        s.items.emplace_back(SceneText{m, n.x, y + kLineHeight / 2, kTextSize, kInk});
        y += kLineHeight;
      }
    } else {
      text(s, n.node.label, n.x, n.y, ink);
    }
  }
  for (const LaidEdge& e : layout.edges) {
    if (e.edge.label.empty()) continue;
    fill(s,
         rect_contour(e.label_x - e.label_w / 2 - 3, e.label_y - 10, e.label_x + e.label_w / 2 + 3,
                      e.label_y + 10),
         kLabelFill);
    text(s, e.edge.label, e.label_x, e.label_y, css_colour_or(e.edge.look.color, kInk));
  }
  return s;
}

SequenceLayout layout_sequence(const SequenceDiagram& d, const TextMeasure& measure) {
  SequenceLayout out;
  double box_w = 80;
  for (const auto& label : d.labels) box_w = std::max(box_w, measure(label, kTextSize) + 30);
  // Every lifeline the same distance apart: wide enough for the widest
  // participant and the widest message between neighbours.
  double spacing = box_w + 50;
  for (const auto& m : d.messages) {
    if (m.note) continue;
    const auto a = std::find(d.ids.begin(), d.ids.end(), m.from) - d.ids.begin();
    const auto b = std::find(d.ids.begin(), d.ids.end(), m.to) - d.ids.begin();
    const double span = std::max<double>(1, static_cast<double>(std::abs(a - b)));
    spacing = std::max(spacing, (measure(m.text, kTextSize) + 30) / span);
  }
  const double margin = 10;
  out.box_h = 40;
  out.top_box_y = margin;
  for (std::size_t i = 0; i < d.ids.size(); ++i)
    out.participants.push_back(
        LaidParticipant{d.labels[i], margin + box_w / 2 + spacing * static_cast<double>(i), box_w});
  double y = margin + out.box_h + 30;
  auto x_of = [&](const std::string& id) {
    const auto i = static_cast<std::size_t>(std::find(d.ids.begin(), d.ids.end(), id) - d.ids.begin());
    return out.participants[i].x;
  };
  for (const auto& m : d.messages) {
    LaidMessage laid{m, y, x_of(m.from), x_of(m.to)};
    out.messages.push_back(laid);
    y += m.note ? 44 : (m.from == m.to ? 56 : 40);
  }
  out.bottom_box_y = y;
  out.width = margin * 2 + box_w + spacing * static_cast<double>(d.ids.size() - 1);
  out.height = y + out.box_h + margin;
  return out;
}

Scene sequence_scene(const SequenceLayout& l) {
  Scene s;
  s.width = l.width;
  s.height = l.height;
  for (const auto& p : l.participants) {
    fill(s, stroke_contours({{p.x, l.top_box_y + l.box_h}, {p.x, l.bottom_box_y}}, 1, false, 4), kNodeStroke);
    for (double top : {l.top_box_y, l.bottom_box_y}) {
      const Contour box = rect_contour(p.x - p.box_w / 2, top, p.x + p.box_w / 2, top + l.box_h, 3);
      fill(s, box, kNodeFill);
      outline(s, box, 1.2, kNodeStroke);
      text(s, p.label, p.x, top + l.box_h / 2);
    }
  }
  for (const auto& m : l.messages) {
    if (m.message.note) {
      const double x0 = std::min(m.x0, m.x1) - 50, x1 = std::max(m.x0, m.x1) + 50;
      const Contour note = rect_contour(x0, m.y - 14, x1, m.y + 16);
      fill(s, note, kNoteFill);
      outline(s, note, 1, kNoteStroke);
      text(s, m.message.text, (x0 + x1) / 2, m.y + 1);
      continue;
    }
    std::vector<Pt> line;
    Pt from, tip;
    if (m.message.from == m.message.to) {
      line = {{m.x0, m.y}, {m.x0 + 40, m.y}, {m.x0 + 40, m.y + 20}, {m.x0, m.y + 20}};
      from = line[2];
      tip = line[3];
      text(s, m.message.text, m.x0 + 40 + 8 + 30, m.y - 10);
    } else {
      line = {{m.x0, m.y}, {m.x1, m.y}};
      from = line[0];
      tip = line[1];
      text(s, m.message.text, (m.x0 + m.x1) / 2, m.y - 12);
    }
    fill(s, stroke_contours(line, 1.5, false, m.message.dotted ? 4 : 0), kEdgeInk);
    if (m.message.arrow) fill(s, arrowhead_contour(from, tip, 10, 9), kEdgeInk);
  }
  return s;
}

PieLayout layout_pie(const PieDiagram& d, const TextMeasure& measure) {
  PieLayout out;
  out.title = d.title;
  out.show_data = d.show_data;
  out.radius = 120;
  const double top = d.title.empty() ? 10 : 40;
  out.cx = 10 + out.radius;
  out.cy = top + out.radius;
  double total = 0;
  for (const auto& slice : d.slices) total += slice.value;
  double at = 0;
  double legend_w = 0;
  for (std::size_t i = 0; i < d.slices.size(); ++i) {
    const double share = total > 0 ? d.slices[i].value / total : 1.0 / static_cast<double>(d.slices.size());
    const double end = at + share * 2 * kPi;
    out.slices.push_back(LaidSlice{d.slices[i], at, end, kPieColours[i % std::size(kPieColours)]});
    at = end;
    std::string label = d.slices[i].label;
    if (d.show_data) label += " [" + num(d.slices[i].value) + "]";
    legend_w = std::max(legend_w, measure(label, kTextSize));
  }
  out.legend_x = out.cx + out.radius + 30;
  out.legend_y = out.cy - static_cast<double>(d.slices.size()) * 22 / 2;
  out.width = std::max(out.legend_x + 24 + legend_w + 10, d.title.empty() ? 0.0 : measure(d.title, 16) + 20);
  out.height =
      std::max(out.cy + out.radius + 10, out.legend_y + static_cast<double>(d.slices.size()) * 22 + 10);
  return out;
}

Scene pie_scene(const PieLayout& l) {
  Scene s;
  s.width = l.width;
  s.height = l.height;
  if (!l.title.empty()) text(s, l.title, l.width / 2, 20, kInk, 16);
  for (const auto& slice : l.slices) {
    if (slice.end - slice.start <= 0) continue;
    const Contour c = slice_contour(l.cx, l.cy, l.radius, slice.start, slice.end);
    fill(s, c, slice.colour);
    outline(s, c, 1.5, kInk);
  }
  double y = l.legend_y;
  for (const auto& slice : l.slices) {
    const Contour sq = rect_contour(l.legend_x, y + 2, l.legend_x + 16, y + 18);
    fill(s, sq, slice.colour);
    outline(s, sq, 1, kInk);
    std::string label = slice.slice.label;
    if (l.show_data) {
      std::string v = num(slice.slice.value);
      while (v.find('.') != std::string::npos && (v.back() == '0' || v.back() == '.')) v.pop_back();
      label += " [" + v + "]";
    }
    if (!label.empty())
      s.items.emplace_back(SceneText{label, l.legend_x + 24, y + 10, kTextSize, kInk, true});
    y += 22;
  }
  return s;
}

}  // namespace mossvane::mermaid
