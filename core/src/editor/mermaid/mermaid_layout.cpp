/*
 * Turns parsed diagrams into positioned shapes and then into a flat list of filled paths and
 * texts. Flowcharts, state and class diagrams go through Graphviz: layout_graph measures the
 * texts, forks a child that runs dot on them, and reads the positions back over a pipe as a run of
 * doubles, which graph_scene then paints. Sequence diagrams and pies are placed by plain
 * arithmetic in this process, and their scene functions paint the result in the same way. The
 * child writes and the parent reads the doubles in one fixed order, so lay_out and layout_graph
 * have to change together.
 */
#include "editor/mermaid/mermaid_layout.hpp"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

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
// Slices take these in order and wrap round, so the thirteenth slice has the first one's colour
// again.
constexpr Colour kPieColours[] = {{236, 236, 255, 255}, {255, 255, 222, 255}, {185, 185, 255, 255},
                                  {255, 190, 130, 255}, {181, 235, 181, 255}, {255, 170, 190, 255},
                                  {170, 220, 255, 255}, {220, 190, 255, 255}, {240, 220, 150, 255},
                                  {200, 200, 200, 255}, {160, 210, 190, 255}, {255, 210, 230, 255}};

// Graphviz declares its string parameters as plain char*. It keeps its own copy of names and
// values, so handing it a temporary's text is enough.
char* cs(const char* s) { return const_cast<char*>(s); }

// Fixed four decimals, as in "12.5000". build_graph uses it for sizes in inches, and pie_scene
// trims the trailing zeros before drawing, which relies on the decimal point being there.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// agsafeset declares the attribute with the default "" when the graph does not have it yet, so
// callers need not declare attributes before setting them.
void set(void* obj, const char* name, const std::string& value) {
  agsafeset(obj, cs(name), cs(value.c_str()), cs(""));
}

// A spline's cubic pieces as points (Graphviz's own coordinates).
std::vector<Pt> flatten(const bezier& bz) {
  // A Graphviz curve has 3n + 1 control points, with neighbouring pieces sharing one. The first
  // point is pushed once and each piece adds twelve samples ending on its last control point: 7
  // points make 2 pieces and 1 + 24 = 25 points out, with no doubled joints.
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

// Width and height in points. dot is told to keep exactly these sizes, and graph_scene draws into
// them, so a change to the drawing of a shape has to be matched here.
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
    // A diamond narrows away from its middle, so it needs more room than its text. Text 100 wide
    // gives 140 by 84; text 40 wide gives 74 by 50, where the minimum height takes over.
    case NodeShape::Diamond: {
      const double s = std::max(text_w * 1.1 + 30, 60.0);
      return {s, std::max(s * 0.6, 50.0)};
    }
    // The widest of the name, attributes and methods sets the width. The height is one line for
    // the name and one for each member, plus 24 for the gaps and rules that graph_scene puts
    // between them: two attributes and one method make 4 lines and 24 points.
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

// Tells dot which outline to clip lines against. Shapes without a case of their own, such as
// rounded boxes, stadiums and class boxes, are clipped as plain boxes.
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
// The stroke is turned into an area and filled, so a scene holds only filled paths and texts. The
// `true` closes the contour back to its start.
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
  // The unit vector along the line. When both points coincide there is no direction, and the
  // marker falls back to pointing down instead of dividing by zero.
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
      // The diamond reaches 18 back from the tip and is 10 across at its middle, 9 back. The side
      // corners come from turning the unit vector by a right angle, (-uy, ux) and (uy, -ux).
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

// Both an unset colour and one that parse_css_colour does not know give the fallback, so an odd
// colour text never stops the drawing.
Colour css_colour_or(const std::string& css, Colour fallback) {
  if (css.empty()) return fallback;
  const auto rgb = parse_css_colour(css);
  return rgb ? Colour{(*rgb)[0], (*rgb)[1], (*rgb)[2], 255} : fallback;
}

// True when the two directions lie on different axes: "LR" in a "TB" diagram is across, while "BT"
// in a "TB" one is not. Whatever is neither "TB" nor "BT" counts as horizontal.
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
  // Walks from each block up through its parents, adding the block's nodes at each step, so an
  // outer block's set also holds what its inner blocks contain.
  for (std::size_t i = 0; i < d.subgraphs.size(); ++i) {
    for (int b = static_cast<int>(i); b >= 0; b = d.subgraphs[static_cast<std::size_t>(b)].parent)
      within[static_cast<std::size_t>(b)].insert(d.subgraphs[i].nodes.begin(), d.subgraphs[i].nodes.end());
  }
  for (std::size_t i = 0; i < d.subgraphs.size(); ++i) {
    const Subgraph& block = d.subgraphs[i];
    if (block.direction.empty() || block.direction == d.direction || block.nodes.empty()) continue;
    const std::set<std::string>& in = within[i];
    // A line with just one end inside the block leaves it. The nested blocks' nodes count as
    // inside here, so a line from the block to one of its own inner blocks' nodes does not switch
    // the direction off.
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
      // Within one rank a line runs left to right in a vertical diagram, so "LR" needs nothing
      // more and "RL" has its lines turned. In a horizontal diagram the rank runs bottom to top,
      // so "TB" is the one to turn.
      backwards = vertical ? block.direction == "RL" : block.direction == "TB";
      const std::string name = "rank_" + std::to_string(i);
      // Made inside the block's cluster and not at the top of the graph, so that its nodes stay
      // members of the cluster while they share a rank.
      Agraph_t* rank = agsubg(clusters[i], cs(name.c_str()), 1);
      if (rank) {
        set(rank, "rank", "same");
        for (const std::string& id : block.nodes) agsubnode(rank, nodes.at(id), 1);
      }
    } else {
      backwards = true;  // the same axis, the other way
    }
    if (!backwards) continue;
    // Only lines between two of the block's own nodes are turned. Lines that touch a nested
    // block's nodes keep their way, as `own` leaves those nodes out.
    for (std::size_t e = 0; e < d.edges.size(); ++e)
      if (own.count(d.edges[e].from) && own.count(d.edges[e].to)) reversed[e] = true;
  }
  return reversed;
}

}  // namespace

namespace {

// What the child lays out: the diagram and every size measured before the
// fork (the child never touches the font).
struct Plan {
  // Held by reference, so the diagram has to outlive the plan. The three vectors run parallel to
  // its nodes, edges and subgraphs, and are looked up by the same index.
  const GraphDiagram& diagram;
  std::vector<std::pair<double, double>> node_sizes;
  std::vector<double> edge_label_widths;  // 0: no label
  std::vector<double> title_widths;       // 0: no title
};

// Room Graphviz gives a label: a run of Courier letters (0.6 em each) as
// wide as our measured text.
std::string courier_room(double width) {
  // At 14 points a Courier letter is 0.6 × 14 = 8.4 wide, which is why the labels are set in that
  // font and size. A text 50 wide gives ceil(5.95) = 6 letters, or 50.4 points; at least one
  // letter is always given.
  return std::string(std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(width / 8.4))), 'M');
}

// Ties the Graphviz objects back to the diagram: nodes by the diagram's id, clusters, edges and
// `reversed` by the index of the block or line they were made from.
struct Built {
  Agraph_t* g = nullptr;
  std::map<std::string, Agnode_t*> nodes;
  std::vector<Agraph_t*> clusters;
  std::vector<Agedge_t*> edges;
  std::vector<bool> reversed;
};

// Builds the same graph for the rank check and for the real layout; `quick` trades finish for
// speed through the search limits and straight line pieces. On false `b.g` may already be set, and
// closing it is left to the caller.
bool build_graph(const Plan& plan, bool quick, Built& b) {
  const GraphDiagram& diagram = plan.diagram;
  b.g = agopen(cs("diagram"), Agdirected, nullptr);
  if (!b.g) return false;
  Agraph_t* g = b.g;
  set(g, "rankdir", diagram.direction);
  set(g, "nodesep", "0.5");
  set(g, "ranksep", "0.55");
  set(g, "splines", quick ? "polyline" : "spline");
  set(g, "nslimit", quick ? kQuickNsLimit : kGraphvizNsLimit);
  // The ranking keeps its limit in both modes, so the ranks the size check
  // saw are the ranks the layout uses.
  set(g, "nslimit1", kGraphvizNsLimit);
  set(g, "mclimit", quick ? kQuickMcLimit : kGraphvizMcLimit);
  set(g, "searchsize", quick ? kQuickSearchSize : kGraphvizSearchSize);
  int counter = 0;
  for (std::size_t i = 0; i < diagram.nodes.size(); ++i) {
    const GraphNode& n = diagram.nodes[i];
    // Made-up names keep the diagram's own ids out of Graphviz, where a name could clash or carry
    // a meaning. `b.nodes` leads back from the id.
    const std::string name = "n" + std::to_string(counter++);
    Agnode_t* node = agnode(g, cs(name.c_str()), 1);
    // Sizes are kept in points, 72 to the inch, while Graphviz takes width and height in inches.
    // The label stays empty because the text is drawn by graph_scene, and the fixed size stops
    // Graphviz from fitting the node to it.
    const auto [w, h] = plan.node_sizes[i];
    set(node, "shape", graphviz_shape(n.shape));
    set(node, "fixedsize", "true");
    set(node, "width", num(w / 72.0));
    set(node, "height", num(h / 72.0));
    set(node, "label", "");
    b.nodes[n.id] = node;
  }
  // Subgraph blocks as Graphviz clusters, each inside its parent's; the
  // title's room is sized like an edge label's.
  for (std::size_t i = 0; i < diagram.subgraphs.size(); ++i) {
    const Subgraph& block = diagram.subgraphs[i];
    // Relies on outer blocks coming before the blocks inside them: the parent's cluster must
    // already be in the vector. A parent that is not there yet puts the block at the top level.
    Agraph_t* parent = block.parent >= 0 && static_cast<std::size_t>(block.parent) < b.clusters.size()
                           ? b.clusters[static_cast<std::size_t>(block.parent)]
                           : g;
    // dot treats a subgraph as a box of its own only when its name begins with "cluster". The
    // ltail and lhead attributes set below refer to the same name by index.
    const std::string name = "cluster_" + std::to_string(i);
    Agraph_t* cluster = agsubg(parent, cs(name.c_str()), 1);
    if (!cluster) return false;
    if (plan.title_widths[i] > 0) {
      set(cluster, "label", courier_room(plan.title_widths[i]));
      set(cluster, "fontname", "Courier");
      set(cluster, "fontsize", "14");
    }
    set(cluster, "margin", "12");
    for (const std::string& id : block.nodes) {
      const auto node = b.nodes.find(id);
      if (node != b.nodes.end()) agsubnode(cluster, node->second, 1);
    }
    b.clusters.push_back(cluster);
  }
  // A block's own direction: across the diagram's, its nodes share one
  // rank; against it, its lines run backwards. Lines laid out backwards are
  // turned round again when read back.
  b.reversed = block_directions(diagram, b.clusters, b.nodes);
  bool compound = false;
  for (const GraphEdge& e : diagram.edges) compound = compound || e.from_subgraph >= 0 || e.to_subgraph >= 0;
  // dot heeds ltail and lhead only in a compound graph, so without this the lines would run on to
  // the node inside the block.
  if (compound) set(g, "compound", "true");
  for (std::size_t i = 0; i < diagram.edges.size(); ++i) {
    const GraphEdge& e = diagram.edges[i];
    Agnode_t* tail = b.nodes.at(e.from);
    Agnode_t* head = b.nodes.at(e.to);
    if (b.reversed[i]) std::swap(tail, head);
    // With no name given, each call makes a new edge, so two lines between the same nodes stay
    // apart and `b.edges` keeps the order of the diagram's lines. Where the ends were swapped, the
    // block each end stops at is swapped with them.
    Agedge_t* edge = agedge(g, tail, head, nullptr, 1);
    set(edge, "dir", "none");
    // A line to a block ends at the block's box.
    const int tail_block = b.reversed[i] ? e.to_subgraph : e.from_subgraph;
    const int head_block = b.reversed[i] ? e.from_subgraph : e.to_subgraph;
    if (tail_block >= 0) set(edge, "ltail", "cluster_" + std::to_string(tail_block));
    if (head_block >= 0) set(edge, "lhead", "cluster_" + std::to_string(head_block));
    if (plan.edge_label_widths[i] > 0) {
      set(edge, "label", courier_room(plan.edge_label_widths[i]));
      set(edge, "fontname", "Courier");
      set(edge, "fontsize", "14");
    }
    b.edges.push_back(edge);
  }
  return true;
}

// The child's answer, a flat run of doubles: a status, then the layout.
enum ChildStatus { kChildDone = 0, kChildCouldNotStart = 1, kChildFailed = 2, kChildTooLarge = 3 };

// The default values let the layout go ahead in full quality. check_ranks returns them when it
// cannot build or rank the graph, which leaves it to the real layout to report the failure.
struct RankCheck {
  bool too_large = false;
  // A line from rank 0 to rank 3 adds 3. Long lines cost dot work on each rank they pass, so
  // lay_out goes over to the quick settings when this sum is above kQuickLayoutRankSpan.
  long span = 0;  // ranks crossed by all lines together
};

// dot's ranking alone (its "phase" 1, milliseconds even for large graphs):
// the length of the graph along its ranks, which no later pass can
// shorten, and the work the placement would face.
RankCheck check_ranks(GVC_t* gvc, const Plan& plan, int max_side) {
  RankCheck out;
  Built b;
  if (!build_graph(plan, false, b)) {
    if (b.g) agclose(b.g);
    return out;
  }
  set(b.g, "phase", "1");
  if (gvLayout(gvc, b.g, "dot") == 0) {
    // After stopping at this phase dot leaves each node's rank in its "rank" attribute as text. If
    // the attribute is missing, nothing is judged and the defaults stand.
    Agsym_t* rank_sym = agattr(b.g, AGNODE, cs("rank"), nullptr);
    if (rank_sym) {
      const GraphDiagram& d = plan.diagram;
      const bool vertical = d.direction == "TB" || d.direction == "BT";
      std::map<long, double> deepest;  // rank → the node's size along the ranks
      std::map<const Agnode_t*, long> rank_of;
      for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        Agnode_t* n = b.nodes.at(d.nodes[i].id);
        const char* r = agxget(n, rank_sym);
        if (!r || !*r) continue;
        const long rank = std::strtol(r, nullptr, 10);
        rank_of[n] = rank;
        // Ranks follow one another down a vertical diagram and along a horizontal one, so the size
        // that counts is the height in the first and the width in the second. The largest node of
        // a rank sets its depth.
        const double size = vertical ? plan.node_sizes[i].second : plan.node_sizes[i].first;
        double& at = deepest[rank];
        at = std::max(at, size);
      }
      if (!deepest.empty()) {
        bool labels = false;
        for (double w : plan.edge_label_widths) labels = labels || w > 0;
        // dot halves the rank separation (0.55 in, 39.6 points) when lines
        // carry labels; taken a little short, so this stays a lower bound.
        const double sep = labels ? 19 : 39;
        double length = 0;
        // Sums the ranks' depths and the gaps between the first and last rank, including ranks
        // that hold no node. Three unlabelled ranks of nodes 40 deep give 120 + 2 × 39 = 198
        // points, then 16 for the 8 of padding lay_out adds on each side, before scaling to
        // pixels.
        for (const auto& [rank, size] : deepest) length += size;
        length += sep * static_cast<double>(deepest.rbegin()->first - deepest.begin()->first);
        out.too_large = std::ceil(kRasterScale * (length + 16)) > max_side;
      }
      for (Agedge_t* e : b.edges) {
        const auto t = rank_of.find(agtail(e)), h = rank_of.find(aghead(e));
        if (t != rank_of.end() && h != rank_of.end()) out.span += std::labs(h->second - t->second);
      }
    }
    gvFreeLayout(gvc, b.g);
  }
  agclose(b.g);
  return out;
}

// Runs in the child only. A single status stands for a failure; otherwise the order is status,
// width, height, quick, six numbers per block, two per node, and for each line its label's centre,
// a point count and the points.
std::vector<double> lay_out(const Plan& plan, int max_side) {
  GVC_t* gvc = gvContext();
  if (!gvc) return {kChildCouldNotStart};
  // Ranking first is cheap and settles two things before the costly passes: whether the picture
  // can fit at all, and whether to use the quick settings.
  const RankCheck ranks = check_ranks(gvc, plan, max_side);
  if (ranks.too_large) return {kChildTooLarge};
  const bool quick = ranks.span > kQuickLayoutRankSpan;
  Built b;
  if (!build_graph(plan, quick, b)) return {kChildCouldNotStart};
  if (gvLayout(gvc, b.g, "dot") != 0) return {kChildFailed};
  std::vector<double> out{kChildDone};
  const boxf bb = GD_bb(b.g);
  const double pad = 8;
  out.push_back(bb.UR.x - bb.LL.x + 2 * pad);
  out.push_back(bb.UR.y - bb.LL.y + 2 * pad);
  out.push_back(quick ? 1 : 0);
  auto map_x = [&](double x) { return x - bb.LL.x + pad; };
  // Graphviz measures y upwards from the bottom, the scene downwards from the top. With a box from
  // 0 to 100, y = 100 becomes 8 and y = 0 becomes 108.
  auto map_y = [&](double y) { return bb.UR.y - y + pad; };
  for (Agraph_t* cluster : b.clusters) {
    const boxf box = GD_bb(cluster);
    // The flip also swaps the corners: the box's upper edge in Graphviz gives the smaller y here,
    // so y0 stays above y1.
    const double x0 = map_x(box.LL.x), y0 = map_y(box.UR.y), x1 = map_x(box.UR.x), y1 = map_y(box.LL.y);
    double title_x = (x0 + x1) / 2, title_y = y0 + kLineHeight / 2 + 2;
    if (GD_label(cluster)) {
      title_x = map_x(GD_label(cluster)->pos.x);
      title_y = map_y(GD_label(cluster)->pos.y);
    }
    out.insert(out.end(), {x0, y0, x1, y1, title_x, title_y});
  }
  for (const GraphNode& node : plan.diagram.nodes) {
    Agnode_t* n = b.nodes.at(node.id);
    out.push_back(map_x(ND_coord(n).x));
    out.push_back(map_y(ND_coord(n).y));
  }
  for (std::size_t i = 0; i < b.edges.size(); ++i) {
    Agedge_t* e = b.edges[i];
    std::vector<Pt> points;
    // A line without a route is still written, with a count of 0, so the reader stays in step;
    // graph_scene then leaves the line out.
    if (ED_spl(e) && ED_spl(e)->size > 0) {
      for (Pt p : flatten(ED_spl(e)->list[0])) points.push_back({map_x(p.x), map_y(p.y)});
      // Puts the points back in the diagram's order, from `from` to `to`. graph_scene places the
      // end marker at the last point and the start marker at the first, so they would otherwise
      // sit on the wrong ends.
      if (b.reversed[i]) std::reverse(points.begin(), points.end());
    }
    const bool label = plan.edge_label_widths[i] > 0 && ED_label(e);
    out.push_back(label ? map_x(ED_label(e)->pos.x) : 0);
    out.push_back(label ? map_y(ED_label(e)->pos.y) : 0);
    out.push_back(static_cast<double>(points.size()));
    for (Pt p : points) out.insert(out.end(), {p.x, p.y});
  }
  // The process ends next: no need to free the layout.
  return out;
}

// A pipe may take only part of a large answer at a time, so this goes on from where the last write
// stopped. An interrupted write is tried again; any other failure gives false, and the child then
// exits with 1.
bool write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Leaves the child holding its answer's pipe (as descriptor 3) and the null
// device as its standard streams, nothing else of the parent's: a pipe
// another reader waits on would not see its end while the layout runs, and
// a lock the parent let go of would stay held. Only async-signal-safe calls.
int keep_only_answer_pipe(int answer) {
  constexpr int kAnswerFd = 3;
  if (answer != kAnswerFd) {
    if (::dup2(answer, kAnswerFd) < 0) return -1;
  }
  // Where close_range is not available, descriptors are closed one by one, up to 65536 at most so
  // that a huge limit does not turn into a long loop.
  if (::close_range(kAnswerFd + 1, ~0U, 0) != 0) {
    const long most = std::min<long>(::sysconf(_SC_OPEN_MAX), 1 << 16);
    for (int fd = kAnswerFd + 1; fd < most; ++fd) ::close(fd);
  }
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return -1;
  for (int fd = 0; fd < kAnswerFd; ++fd) ::dup2(null_fd, fd);
  // If the parent ran without one of its standard streams, the null device may itself have been
  // opened as 0, 1 or 2. It then has to stay open, and only a higher number is a spare to close.
  if (null_fd >= kAnswerFd) ::close(null_fd);
  return kAnswerFd;
}

// Kills and then reaps the child, so that no finished process is left in the table. The wait is
// short, as SIGKILL cannot be caught or put off by the child.
void end_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The layout in a child of its own, its answer read back over a pipe.
// Stopped when its processor time or the time in all runs out, or when the
// render is given up. A crash of Graphviz ends only the child.
Result<std::vector<double>> lay_out_in_child(const Plan& plan, const GivenUp& given_up,
                                             const LayoutBounds& bounds) {
  int fds[2];
  // Close-on-exec keeps the pipe out of programs other threads may start meanwhile; a copy of the
  // write end held there would delay the end of file this function waits for.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail_text("the graph layout could not start");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail_text("the graph layout could not start");
  }
  if (pid == 0) {
    // Only this thread lives on in the child: it calls nothing but Graphviz
    // and write, and leaves without running the parent's exit handlers.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended between the fork and the prctl call, in which case the death
    // signal would never come. A changed parent id shows that, and the child leaves at once.
    if (::getppid() != parent) ::_exit(1);
    const int answer_fd = keep_only_answer_pipe(fds[1]);
    if (answer_fd < 0) ::_exit(1);
    // No warnings on standard error: another thread of the parent may have
    // held its lock at the fork, and the answer says what went wrong.
    agseterr(AGMAX);
    // The kernel stops the child once its processor time runs out (and no
    // core file is left behind).
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // At least one second. The soft limit brings SIGXCPU and the hard one, a second later,
    // SIGKILL; the parent reads both as a layout that took too long.
    const auto cpu = static_cast<rlim_t>(std::max<long long>(1, bounds.cpu_limit.count()));
    const rlimit cpu_limit{cpu, cpu + 1};
    ::setrlimit(RLIMIT_CPU, &cpu_limit);
    const std::vector<double> answer = lay_out(plan, bounds.max_side);
    const bool written = write_all(answer_fd, answer.data(), answer.size() * sizeof(double));
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + bounds.wall_limit;
  std::string bytes;
  char buf[65536];
  // The answer is read while the child runs, since a child with more to say than the pipe holds
  // would block in its write until someone reads. Each round asks first whether the render is
  // given up, then whether time is left.
  for (;;) {
    if (given_up && given_up()) {
      ::close(fds[0]);
      end_child(pid);
      return fail_text(kRenderGivenUp);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::close(fds[0]);
      end_child(pid);
      return fail_text(kLayoutTooSlow);
    }
    pollfd p{fds[0], POLLIN, 0};
    // Waits 50 ms at most, so a given-up render is noticed soon even while the child is silent. A
    // timeout or an interrupted poll just goes round again.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero is the end of the answer. It comes once the write end is closed everywhere, which is
    // why the parent closed its own copy before the loop.
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
    return fail_text(kLayoutTooSlow);
  // An answer counts only from a child that exited with 0 and sent a whole number of doubles. It
  // is also never empty, so layout_graph may read the status at index 0 without a check.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.empty() || bytes.size() % sizeof(double) != 0)
    return fail_text("the graph layout failed");
  std::vector<double> answer(bytes.size() / sizeof(double));
  std::memcpy(answer.data(), bytes.data(), bytes.size());
  return answer;
}

}  // namespace

// Measures the texts here, before the fork, then reads the child's answer in the order lay_out
// wrote it. A render already given up returns before measuring, and the given-up check goes on
// inside the wait for the child.
Result<GraphLayout> layout_graph(const GraphDiagram& diagram, const TextMeasure& measure,
                                 const GivenUp& given_up, const LayoutBounds& bounds) {
  if (given_up && given_up()) return fail_text(kRenderGivenUp);
  Plan plan{diagram, {}, {}, {}};
  GraphLayout out;
  for (const GraphNode& n : diagram.nodes) {
    plan.node_sizes.push_back(node_size(n, measure));
    // The size is known now, while the centre stays 0, 0 until the answer is read. Nodes keep the
    // diagram's order, which is also the order of the answer.
    out.nodes.push_back(LaidNode{n, 0, 0, plan.node_sizes.back().first, plan.node_sizes.back().second});
  }
  for (const GraphEdge& e : diagram.edges)
    plan.edge_label_widths.push_back(e.label.empty() ? 0 : measure(e.label, kTextSize) + 8);
  for (const Subgraph& block : diagram.subgraphs)
    plan.title_widths.push_back(block.title.empty() ? 0 : measure(block.title, kTextSize) + 8);
  auto answer = lay_out_in_child(plan, given_up, bounds);
  if (!answer) return std::move(answer).error();
  const std::vector<double>& a = *answer;
  switch (static_cast<int>(a[0])) {
    case kChildDone:
      break;
    case kChildTooLarge:
      return fail_text(kLargerThanTexture);
    case kChildCouldNotStart:
      return fail_text("the graph layout could not start");
    default:
      return fail_text("the graph layout failed");
  }
  const auto malformed = [] { return fail_text("the graph layout failed"); };
  std::size_t at = 1;
  // Asks whether `count` more numbers are there. Each group is checked before it is read, so an
  // answer that is too short ends in an error and not in a read past its end.
  const auto take = [&](std::size_t count) { return at + count <= a.size(); };
  if (!take(3)) return malformed();
  out.width = a[at++];
  out.height = a[at++];
  out.quick = a[at++] != 0;
  if (!take(6 * diagram.subgraphs.size() + 2 * diagram.nodes.size())) return malformed();
  for (const Subgraph& block : diagram.subgraphs) {
    out.clusters.push_back(
        LaidCluster{block.title, a[at], a[at + 1], a[at + 2], a[at + 3], a[at + 4], a[at + 5]});
    at += 6;
  }
  for (LaidNode& n : out.nodes) {
    n.x = a[at++];
    n.y = a[at++];
  }
  for (const GraphEdge& e : diagram.edges) {
    if (!take(3)) return malformed();
    LaidEdge laid{e, {}, a[at], a[at + 1], 0};
    // The count comes from the answer itself, so the points are checked for separately before the
    // loop takes them.
    const auto points = static_cast<std::size_t>(a[at + 2]);
    at += 3;
    if (!take(2 * points)) return malformed();
    for (std::size_t p = 0; p < points; ++p, at += 2) laid.points.push_back({a[at], a[at + 1]});
    // Measured without the 8 points added for Graphviz, as graph_scene adds its own edge of 3 on
    // each side to the label's background.
    if (!e.label.empty()) laid.label_w = measure(e.label, kTextSize);
    out.edges.push_back(std::move(laid));
  }
  return out;
}

// Later items cover earlier ones: blocks at the back, with outer ones before inner ones, then
// lines, then nodes over the line ends, and the line labels on top.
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
    // A width from `linkStyle` wins over the line's style; 0 stands for unset.
    const double width = e.edge.look.stroke_width > 0       ? e.edge.look.stroke_width
                         : e.edge.style == LineStyle::Thick ? 3.0
                                                            : 1.5;
    const Colour ink = css_colour_or(e.edge.look.stroke, kEdgeInk);
    fill(s, stroke_contours(e.points, width, false, e.edge.style == LineStyle::Dotted ? 4 : 0), ink);
    // Each marker points along the last stretch of the route at its end, so on a curved line it
    // follows the curve and not the straight way between the nodes.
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
    outline(s, shape, look.stroke_width > 0 ? look.stroke_width : 1.2,
            css_colour_or(look.stroke, kNodeStroke));
    const Colour ink = css_colour_or(look.color, kInk);
    if (n.node.shape == NodeShape::ClassBox) {
      // From the top: 8, the name, 4, a rule, 4, the attributes, 4 with a rule in it, the methods.
      // That makes 20 points besides the lines and leaves 4 of node_size's 24 below the last
      // method. Text is placed by its middle, hence the half line heights.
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

// Participants stand in a row at even distances and messages run downwards in their order. Each
// message's two ends, a note's included, have to be among `ids`, as the place found there is used
// as an index straight away.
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
    // A message across several lifelines shares its width among the gaps it crosses: a text 570
    // wide over 3 gaps asks for (570 + 30) / 3 = 200 each. A message to oneself has a distance of
    // 0 and counts as one gap.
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
    // The step down to the next message: one to oneself needs more, as its loop ends 20 lower than
    // it starts, and a note needs room for its box.
    y += m.note ? 44 : (m.from == m.to ? 56 : 40);
  }
  out.bottom_box_y = y;
  // The outer lifelines run through the middle of their boxes, so half a box on each side makes up
  // the one box_w.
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
    // Each participant's box is drawn twice, above and below the messages, with the dashed
    // lifeline running between the two.
    for (double top : {l.top_box_y, l.bottom_box_y}) {
      const Contour box = rect_contour(p.x - p.box_w / 2, top, p.x + p.box_w / 2, top + l.box_h, 3);
      fill(s, box, kNodeFill);
      outline(s, box, 1.2, kNodeStroke);
      text(s, p.label, p.x, top + l.box_h / 2);
    }
  }
  for (const auto& m : l.messages) {
    if (m.message.note) {
      // A note over two participants spans both lifelines, whichever is named first, and reaches
      // 50 past them on each side.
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
      // A loop out to the right and back, 20 lower. The arrowhead takes its direction from the
      // last stretch, so it points left at the lifeline.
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

// Gives each slice its start and end angle, with the legend to the right of the pie and centred on
// its height. The width also covers a title that is wider than both.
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
    // Values 1 and 3 give shares of 0.25 and 0.75, so the slices run from 0 to π/2 and on to 2π.
    // When the values add up to 0 the circle is split evenly, which avoids dividing by zero.
    const double share = total > 0 ? d.slices[i].value / total : 1.0 / static_cast<double>(d.slices.size());
    const double end = at + share * 2 * kPi;
    out.slices.push_back(LaidSlice{d.slices[i], at, end, kPieColours[i % std::size(kPieColours)]});
    at = end;
    std::string label = d.slices[i].label;
    // Measured with all four decimals, while pie_scene draws the trimmed number, so the room kept
    // is for a text at least as long as the drawn one.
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
    // A slice with no angle has no area to draw; it still gets its row in the legend below.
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
      // Trims "12.5000" to "12.5" and "10.0000" to "10". The loop ends once the point is gone,
      // which keeps the zero of a whole number such as 10.
      std::string v = num(slice.slice.value);
      while (v.find('.') != std::string::npos && (v.back() == '0' || v.back() == '.')) v.pop_back();
      label += " [" + v + "]";
    }
    if (!label.empty())
      s.items.emplace_back(SceneText{label, l.legend_x + 24, y + 10, kTextSize, kInk, true});
    // The same 22 per row that layout_pie counted on for the legend's top and the picture's
    // height.
    y += 22;
  }
  return s;
}

}  // namespace mossvane::mermaid
