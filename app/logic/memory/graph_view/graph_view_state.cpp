/*
 * Keeps the graph view's state from frame to frame and turns it into shapes to paint.
 * graph_view_update first brings the cached ids, edges and positions in line with the data, then
 * applies zoom, drag and clicks, moves the layout, and last fits or centres the view;
 * graph_view_paint reads the outcome. Positions, neighbours, focus and drag are indexes into the
 * node list, so a changed list resets them together. While a layout receiver is held the
 * background job owns the motion, and the frames step the physics only without one.
 */
#include "memory/graph_view/graph_view_state.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "base/float_order.hpp"
#include "base/perf.hpp"

namespace mossvane {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kRingStep = 90.0f * 1.4f;

// A weight as a 0..1 share; a NaN counts as nothing rather than poisoning
// radii and alphas.
float unit_weight(float weight) {
  // Only NaN differs from itself. std::clamp would hand it back unchanged, as its comparisons are
  // all false.
  if (!(weight == weight)) return 0.0f;
  return std::clamp(weight, 0.0f, 1.0f);
}

// Keeps the soonest request of the frame: 32 followed by 0 leaves 0, and 0 followed by 32 stays 0.
void ask_repaint(GraphViewUpdate& update, std::uint32_t ms) {
  if (!update.repaint_ms || ms < *update.repaint_ms) update.repaint_ms = ms;
}

// Order counts as well as content, because the rest of the state refers to nodes by position. A
// reordered list is a changed one.
bool same_ids(const std::vector<std::string>& seen, const std::vector<BrainGraphNode>& nodes) {
  if (seen.size() != nodes.size()) return false;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (seen[i] != nodes[i].id) return false;
  }
  return true;
}

// Fills visible_edges with indexes into `edges` and works out each node's neighbours. It relies on
// node_ids and id_index already matching the current nodes, so it must run after the id check in
// graph_view_update.
void rebuild_edges(GraphViewState& state, const std::vector<BrainGraphLink>& edges, bool explore) {
  state.visible_edges.clear();
  state.visible_edges.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) state.visible_edges.push_back(i);
  // Outside explore mode only the strongest edges are kept: compare_graph_edges puts the heaviest
  // first and the tail is cut off. At or below the cap the edges stay in their given order.
  if (!explore && edges.size() > kGraphEdgeCap) {
    std::stable_sort(state.visible_edges.begin(), state.visible_edges.end(),
                     [&](std::size_t a, std::size_t b) { return compare_graph_edges(edges[a], edges[b]); });
    state.visible_edges.resize(kGraphEdgeCap);
  }
  state.neighbours.assign(state.node_ids.size(), {});
  // Goes over the full edge list, so nodes joined by an edge that was cut above still count as
  // neighbours. Self links and unknown ends are left out.
  for (const BrainGraphLink& edge : edges) {
    const auto a = state.id_index.find(edge.from);
    const auto b = state.id_index.find(edge.to);
    if (a == state.id_index.end() || b == state.id_index.end() || a->second == b->second) continue;
    state.neighbours[a->second].push_back(b->second);
    state.neighbours[b->second].push_back(a->second);
  }
  for (std::vector<std::size_t>& list : state.neighbours) {
    // unique removes only adjacent repeats, so the sort must come first. It folds parallel links,
    // and links in both directions, into one neighbour.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

// Gives the nodes their first positions. Explore mode sets up one ring per category and hands the
// result to a layout job; otherwise the nodes go on a spiral that is final at once.
void place_nodes(GraphViewState& state, const std::vector<BrainGraphNode>& nodes,
                 const std::vector<BrainGraphLink>& edges, bool explore,
                 const GraphLayoutStarter& start_layout) {
  const std::size_t n = nodes.size();
  if (explore) {
    std::size_t ring = 0;
    for (std::uint8_t category = 0; category <= 4; ++category) {
      std::vector<std::size_t> group;
      for (std::size_t i = 0; i < n; ++i) {
        if (graph_category(nodes[i]) == category) group.push_back(i);
      }
      if (group.empty()) continue;
      // `ring` advances only for categories that have nodes, so empty ones leave no gap: with just
      // categories 1 and 3 present the radii are 126 and 252. The 0.6 radian turn per ring keeps
      // the first nodes of the rings from lining up.
      const float radius = static_cast<float>(ring + 1) * kRingStep;
      for (std::size_t l = 0; l < group.size(); ++l) {
        const float angle = static_cast<float>(l) / static_cast<float>(group.size()) * kTwoPi +
                            static_cast<float>(ring) * 0.6f;
        state.layout[group[l]] = LayoutNode{radius * std::cos(angle), radius * std::sin(angle), 0, 0, false};
      }
      ring += 1;
    }
    // Categories beyond the five known ones stay where the reset put them.
    state.placed = true;
    state.settled = false;
    // Must come before stop_flag is replaced, or a running job would keep a flag that nobody can
    // raise any more.
    stop_graph_layout(state);
    auto [sender, receiver] = make_channel<LayoutPositions>();
    GraphLayoutJob job;
    job.results = std::move(sender);
    // A fresh flag for each job, because a raised one is not lowered again and would stop the new
    // job before its first step.
    state.stop_flag = make_job_cancel();
    job.stop = state.stop_flag;
    // The job works on its own copies, since the caller's lists may change while the thread runs.
    job.nodes = clone_graph_nodes(nodes);
    job.edges = clone_graph_edges(edges);
    job.start.reserve(n);
    for (const LayoutNode& node : state.layout) job.start.emplace_back(node.x, node.y);
    const bool started = start_layout ? start_layout(std::move(job)) : start_graph_layout_job(std::move(job));
    if (started) {
      state.layout_receiver = std::move(receiver);
      state.jobs_started += 1;
    }
    // Not started: no receiver, so the frames settle the layout themselves.
    return;
  }
  for (std::size_t l = 0; l < n; ++l) {
    // The square root spreads the nodes evenly over the area rather than crowding the middle. For
    // 100 nodes the radius runs from about 51.6 for the first to about 255.4 for the last.
    const float r = std::sqrt((static_cast<float>(l) + 0.5f) / static_cast<float>(n)) * 220.0f + 36.0f;
    const float angle = r * 0.0045f + static_cast<float>(graph_category(nodes[l])) * kTwoPi / 5.0f +
                        static_cast<float>(l) * 2.3999631f * 0.12f;
    state.layout[l] = LayoutNode{r * std::cos(angle), r * std::sin(angle), 0, 0, false};
  }
  state.placed = true;
  // Nothing will move these positions, so a pending fit can finish in this same frame.
  state.settled = true;
}

// Polls the job without blocking. While it is unfinished another frame is asked for in 32 ms. A
// closed channel, or a result of another size, leaves the positions as they are and still ends the
// wait.
void take_layout_result(GraphViewState& state, GraphViewUpdate& update) {
  if (!state.layout_receiver) return;
  Received<LayoutPositions> got = state.layout_receiver->try_recv();
  if (got.status == RecvStatus::Empty) {
    ask_repaint(update, 32);
    return;
  }
  if (got.has_message() && got.value->size() == state.layout.size()) {
    for (std::size_t i = 0; i < state.layout.size(); ++i) {
      state.layout[i].x = (*got.value)[i].first;
      state.layout[i].y = (*got.value)[i].second;
      // Leftover speed would carry the nodes on if a drag later starts the physics again.
      state.layout[i].vx = state.layout[i].vy = 0;
    }
  }
  state.layout_receiver.reset();
  state.settled = true;
  perf_count("graph.layout.ready");
}

Point centre_of(const Rect& rect) { return {(rect.x0 + rect.x1) * 0.5f, (rect.y0 + rect.y1) * 0.5f}; }

}  // namespace

Rgba graph_category_colour(std::uint8_t category) {
  switch (category) {
    case 0:
      return rgb(255, 180, 84);
    case 1:
      return rgb(90, 209, 230);
    case 2:
      return rgb(57, 217, 138);
    case 3:
      return rgb(157, 140, 255);
    default:
      return rgb(224, 106, 209);
  }
}

// Raises the flag and drops the receiver, so a late result has nowhere to arrive. Without a
// receiver it does nothing. `settled` is left to the caller: if it is still false, explore mode
// goes on stepping in the frames.
void stop_graph_layout(GraphViewState& state) {
  if (state.layout_receiver) {
    state.stop_flag->store(true);
    state.layout_receiver.reset();
  }
}

void reset_graph_layout(GraphViewState& state) {
  stop_graph_layout(state);
  state.placed = false;
  state.settled = false;
  state.fit_pending = true;
  // The sentinel makes the next update rebuild the edges even when their number has not changed.
  state.edge_count_seen = kGraphEdgeSentinel;
}

// An absent or unknown id clears the focus and returns false. The move to the node itself happens
// in the next graph_view_update.
bool focus_graph_node(GraphViewState& state, const std::optional<std::string>& id) {
  if (id) {
    const auto at = std::find(state.node_ids.begin(), state.node_ids.end(), *id);
    if (at != state.node_ids.end()) {
      state.focused = static_cast<std::size_t>(at - state.node_ids.begin());
      // A fit still pending while the layout moves would take the view back in the next frame.
      state.fit_pending = false;
      state.centre_pending = true;
      return true;
    }
  }
  state.focused.reset();
  return false;
}

float graph_node_radius(const std::vector<BrainGraphNode>& nodes, std::size_t i, float zoom) {
  const std::uint8_t category = graph_category(nodes[i]);
  const float base = category == 2 ? 6.0f : (category == 3 ? 7.0f : 5.0f);
  // At zoom 1 a node of weight 0.5 and category 2 gets 0.5 × 15 + 6 = 13.5. The floor keeps nodes
  // visible when zoomed far out: at zoom 0.1 the same node would shrink to 1.35 and gets 2.5.
  return std::max(zoom * (unit_weight(graph_weight(nodes[i])) * 15.0f + base), 2.5f);
}

// `pan` is in screen units and is not scaled by the zoom. The zoom and drag code in
// graph_view_update inverts this formula, so they have to change together.
Point graph_to_screen(const GraphViewState& state, const Rect& rect, std::size_t i) {
  const Point c = centre_of(rect);
  return {state.layout[i].x * state.zoom + c.x + state.pan.x,
          state.layout[i].y * state.zoom + c.y + state.pan.y};
}

std::optional<std::size_t> hit_test_graph_node(const GraphViewState& state,
                                               const std::vector<BrainGraphNode>& nodes, const Rect& rect,
                                               Point point) {
  std::optional<std::size_t> best;
  float best_distance = 0;
  const std::size_t n = std::min(nodes.size(), state.layout.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Point s = graph_to_screen(state, rect, i);
    const float d = std::hypot(s.x - point.x, s.y - point.y);
    // The 4 unit margin makes small nodes easier to hit. Where nodes overlap the nearest centre
    // wins, and at equal distance the lower index.
    if (d > graph_node_radius(nodes, i, state.zoom) + 4.0f) continue;
    if (!best || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// Strict ordering with the heaviest first. Ties go on to both ends and the kind, so which edges
// survive the cap does not depend on the order they came in.
bool compare_graph_edges(const BrainGraphLink& a, const BrainGraphLink& b) {
  const int by_weight = f32_total_cmp(a.weight, b.weight);
  if (by_weight != 0) return by_weight > 0;
  if (a.from != b.from) return std::string_view(a.from) < std::string_view(b.from);
  if (a.to != b.to) return std::string_view(a.to) < std::string_view(b.to);
  return graph_edge_kind(a) < graph_edge_kind(b);
}

// Runs the numbered steps of one frame, and their order matters. Ids come before edges, which look
// them up; placement comes before the poll for its result; input comes before the physics, so a
// dragged node acts at once; fitting comes after the motion it has to enclose, and centring last
// so that it wins over the fit.
GraphViewUpdate graph_view_update(GraphViewState& state, const std::vector<BrainGraphNode>& nodes,
                                  const std::vector<BrainGraphLink>& edges, bool explore,
                                  const GraphViewInput& input, const GraphLayoutStarter& start_layout) {
  const PerfSpan span("graph.show");
  GraphViewUpdate update;
  // 1.
  if (nodes.empty()) {
    stop_graph_layout(state);
    // With node_ids empty, the next non-empty list counts as changed and sets placement and fit
    // afresh, so those need no reset here.
    state.node_ids.clear();
    state.layout.clear();
    state.visible_edges.clear();
    state.neighbours.clear();
    state.id_index.clear();
    state.edge_count_seen = 0;
    state.nodes_drawn = state.nodes_culled = state.edges_drawn = state.edges_culled = 0;
    state.dragged.reset();
    state.focused.reset();
    update.empty = true;
    return update;
  }
  // 2.
  if (explore != state.explore_for_layout) {
    // The two modes place nodes differently, so a job from the other mode must not deliver into
    // this one.
    stop_graph_layout(state);
    state.explore_for_layout = explore;
    state.settled = false;
    state.placed = false;
    state.fit_pending = true;
    state.edge_count_seen = kGraphEdgeSentinel;
  }
  // 3.
  if (!same_ids(state.node_ids, nodes)) {
    stop_graph_layout(state);
    state.node_ids.clear();
    state.id_index.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      state.node_ids.push_back(nodes[i].id);
      // A repeated id keeps its first index, so edges and neighbours attach to the first such
      // node.
      state.id_index.emplace(nodes[i].id, i);
    }
    // Also drops the pins of nodes dragged earlier. The size now matches the node list, which
    // later steps rely on.
    state.layout.assign(nodes.size(), LayoutNode{});
    state.dragged.reset();
    state.focused.reset();
    state.settled = false;
    state.placed = false;
    state.fit_pending = true;
    // The neighbour lists are indexed by node, so they must be rebuilt for the new list even if
    // the edge count is unchanged.
    state.edge_count_seen = kGraphEdgeSentinel;
  }
  // 4.
  if (explore != state.explore_for_edges || edges.size() != state.edge_count_seen) {
    state.explore_for_edges = explore;
    state.edge_count_seen = edges.size();
    rebuild_edges(state, edges, explore);
  }
  // 5.
  const Rect& rect = input.rect;
  update.result.rect = rect;
  const Point centre = centre_of(rect);
  // 6.
  if (!state.placed) place_nodes(state, nodes, edges, explore, start_layout);
  // 7.
  take_layout_result(state, update);
  // 8.
  if (input.hovered) {
    // Scrolling by 100 points gives a factor of 1.15.
    const float factor = (1.0f + 0.0015f * input.scroll_points) * input.zoom_factor;
    if (std::fabs(factor - 1.0f) > 0.0001f && input.pointer) {
      const float old_zoom = state.zoom;
      const float new_zoom = std::clamp(old_zoom * factor, kGraphZoomMin, kGraphZoomMax);
      const float px = input.pointer->x - centre.x;
      const float py = input.pointer->y - centre.y;
      // Keeps the layout point under the pointer in place. With px = 100, pan 0 and zoom going
      // from 1 to 2 the new pan is −100, and layout x 100 shows at 200 − 100 = 100 again. Using
      // the clamped zoom keeps the view still at the limits.
      state.pan.x = px - (px - state.pan.x) / old_zoom * new_zoom;
      state.pan.y = py - (py - state.pan.y) / old_zoom * new_zoom;
      state.zoom = new_zoom;
      // Otherwise the fit further down would undo the user's zoom in the same frame.
      state.fit_pending = false;
    }
  }
  // 9.
  if (input.drag_started) {
    // A result that arrived during the drag would overwrite the dragged position. From here the
    // frames move the layout themselves.
    stop_graph_layout(state);
    // The press marks where the drag began; by now the pointer may have left the node.
    const std::optional<Point> at = input.press ? input.press : input.pointer;
    const std::optional<std::size_t> hit = at ? hit_test_graph_node(state, nodes, rect, *at) : std::nullopt;
    state.dragged = hit;
    state.panning = !hit;
    if (hit) state.focused = hit;
    state.fit_pending = false;
  }
  // 10.
  if (input.dragging) {
    if (state.panning) {
      state.pan.x += input.drag_delta.x;
      state.pan.y += input.drag_delta.y;
    } else if (state.dragged && input.pointer && *state.dragged < state.layout.size()) {
      LayoutNode& node = state.layout[*state.dragged];
      // Inverse of graph_to_screen: centre 400, pan 50, zoom 2 and pointer 650 give (650 − 400 −
      // 50) / 2 = 100.
      node.x = (input.pointer->x - centre.x - state.pan.x) / state.zoom;
      node.y = (input.pointer->y - centre.y - state.pan.y) / state.zoom;
      // The pin outlasts the drag, so the node stays where it is dropped.
      node.pinned = true;
      // Wakes a resting explore layout so that the neighbours follow the dragged node.
      state.settled = false;
    }
  }
  // 11.
  if (input.drag_stopped) {
    state.dragged.reset();
    state.panning = false;
  }
  // 12-13.
  const std::optional<Point> click_at =
      input.click ? input.click : (input.hovered ? input.pointer : std::nullopt);
  if (input.clicked) {
    const std::optional<std::size_t> hit =
        click_at ? hit_test_graph_node(state, nodes, rect, *click_at) : std::nullopt;
    // A click on the background finds no hit and so clears the focus.
    state.focused = hit;
    if (hit) {
      update.result.clicked_id = nodes[*hit].id;
    } else {
      update.result.background_clicked = true;
    }
  }
  if (input.double_clicked) {
    const std::optional<std::size_t> hit =
        click_at ? hit_test_graph_node(state, nodes, rect, *click_at) : std::nullopt;
    if (hit) {
      update.result.double_clicked_id = nodes[*hit].id;
    } else {
      state.fit_pending = true;
    }
  }
  // 14.
  if (explore && !state.settled && !state.layout_receiver) {
    const PerfSpan step_span("graph.step");
    // Small graphs take three steps a frame and settle in fewer frames; above 120 nodes one step
    // is the limit.
    const int steps = nodes.size() <= kLayoutBarnesHutAbove ? 3 : 1;
    float energy = 0;
    for (int i = 0; i < steps; ++i) {
      // The fallback index 0 is never used, because the step ignores it when nothing is dragged.
      energy = graph_force_step(state.layout, edges, state.id_index, state.dragged.has_value(),
                                state.dragged.value_or(0));
    }
    // During a drag the layout is kept awake even at low energy, since the next pointer move will
    // disturb it again.
    if (energy < kLayoutRestEnergy && !state.dragged) {
      state.settled = true;
    } else {
      perf_count("graph");
      ask_repaint(update, 0);
    }
  }
  // 15.
  if (state.fit_pending) {
    // There is a first element: an empty list returned early, and the layout has the node list's
    // size.
    float x0 = state.layout[0].x;
    float x1 = x0;
    float y0 = state.layout[0].y;
    float y1 = y0;
    for (const LayoutNode& node : state.layout) {
      x0 = std::min(x0, node.x);
      x1 = std::max(x1, node.x);
      y0 = std::min(y0, node.y);
      y1 = std::max(y1, node.y);
    }
    // The tighter side decides the zoom. The minimum span of 1 avoids dividing by zero for a
    // single node or a straight line of them.
    state.zoom = std::clamp(std::min(rect.width() * kGraphFitShare / std::max(x1 - x0, 1.0f),
                                     rect.height() * kGraphFitShare / std::max(y1 - y0, 1.0f)),
                            kGraphZoomMin, kGraphZoomMax);
    // Puts the middle of the bounding box at the centre of the view: x from −100 to 300 at zoom 2
    // gives a pan of −200, and the middle, 100 × 2 − 200, comes out at 0.
    state.pan = LayoutVec{-(x0 + x1) * 0.5f * state.zoom, -(y0 + y1) * 0.5f * state.zoom};
    // The fit repeats each frame until the layout rests, so the view follows the nodes as they
    // spread.
    if (state.settled) {
      state.fit_pending = false;
    } else {
      perf_count("graph");
      ask_repaint(update, 0);
    }
  }
  // 16.
  if (state.centre_pending) {
    if (state.focused && *state.focused < state.layout.size()) {
      // Centring may zoom in up to the floor but does not zoom out from a closer view.
      state.zoom = std::clamp(std::max(state.zoom, kGraphCentreZoomFloor), kGraphZoomMin, kGraphZoomMax);
      state.pan = LayoutVec{-state.layout[*state.focused].x * state.zoom,
                            -state.layout[*state.focused].y * state.zoom};
    }
    state.centre_pending = false;
    perf_count("graph");
    ask_repaint(update, 0);
  }
  // 18.
  if (state.focused && *state.focused < nodes.size()) update.result.focused_id = nodes[*state.focused].id;
  return update;
}

// Builds screen-space shapes from the current state and writes nothing back but the drawn and
// culled counters. Edges and nodes outside the view are counted and dropped. Positions come from
// the last graph_view_update, so that has to run first.
GraphPaint graph_view_paint(GraphViewState& state, const std::vector<BrainGraphNode>& nodes,
                            const std::vector<BrainGraphLink>& edges,
                            const std::unordered_map<std::string, Rgba>& colours, bool explore,
                            const Rect& rect, std::optional<std::size_t> hovered) {
  GraphPaint paint;
  state.nodes_drawn = state.nodes_culled = state.edges_drawn = state.edges_culled = 0;
  const std::size_t n = std::min(nodes.size(), state.layout.size());
  if (n == 0) return paint;
  paint.dense = !explore && n > kGraphDenseAbove;
  // Without a focus everything is bright. With one, only the focused node and its direct
  // neighbours are.
  std::vector<bool> bright(n, true);
  if (state.focused && *state.focused < n) {
    std::fill(bright.begin(), bright.end(), false);
    bright[*state.focused] = true;
    if (*state.focused < state.neighbours.size()) {
      for (std::size_t j : state.neighbours[*state.focused]) {
        if (j < n) bright[j] = true;
      }
    }
  }
  const bool focusing = state.focused && *state.focused < n;

  const Rect grown{rect.x0 - 32, rect.y0 - 32, rect.x1 + 32, rect.y1 + 32};
  for (std::size_t e : state.visible_edges) {
    if (e >= edges.size()) continue;
    const BrainGraphLink& edge = edges[e];
    const auto a_at = state.id_index.find(edge.from);
    const auto b_at = state.id_index.find(edge.to);
    if (a_at == state.id_index.end() || b_at == state.id_index.end()) continue;
    if (a_at->second >= n || b_at->second >= n) continue;
    const Point a = graph_to_screen(state, rect, a_at->second);
    const Point b = graph_to_screen(state, rect, b_at->second);
    // Compares the edge's bounding box with the view grown by 32. This may keep a diagonal that
    // misses a corner, but it drops no edge that crosses the view.
    if (std::max(a.x, b.x) < grown.x0 || std::min(a.x, b.x) > grown.x1 || std::max(a.y, b.y) < grown.y0 ||
        std::min(a.y, b.y) > grown.y1) {
      state.edges_culled += 1;
      continue;
    }
    const float w = edge.weight == edge.weight ? edge.weight : 0.0f;
    // Weight 1 gives 28 + 30 = 58, and weights from 5 up give 170.
    int alpha = static_cast<int>(std::clamp(std::min(w, 5.0f) / 5.0f * 140.0f + 30.0f, 0.0f, 255.0f));
    if (paint.dense) alpha = std::min(alpha, 70);
    // One bright end is enough, so links from a neighbour to nodes outside the focus stay lit as
    // well.
    const bool lit = !focusing || bright[a_at->second] || bright[b_at->second];
    if (!lit) alpha /= 4;
    Rgba colour = kGraphEdgeColour;
    colour.a = static_cast<std::uint8_t>(alpha);
    paint.edges.push_back(GraphPaintEdge{a, b, colour});
    state.edges_drawn += 1;
  }

  for (std::size_t i = 0; i < n; ++i) {
    Rgba colour = graph_category_colour(graph_category(nodes[i]));
    if (!colours.empty()) {
      const auto found = colours.find(nodes[i].id);
      if (found != colours.end()) colour = found->second;
    }
    if (!bright[i]) {
      const auto dim = [](std::uint8_t c) {
        // Scales to 30 percent, the added 0.5 rounding to nearest: 200 becomes 60. The alpha is
        // dimmed along with the colour.
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(c) * 0.3f + 0.5f, 0.0f, 255.0f));
      };
      colour = Rgba{dim(colour.r), dim(colour.g), dim(colour.b), dim(colour.a)};
    }
    float r = graph_node_radius(nodes, i, state.zoom);
    if (paint.dense) r = std::min(r, 4.5f);
    const Point c = graph_to_screen(state, rect, i);
    // The margin of 24 covers the halo, which reaches at most 14 + 3 = 17 beyond the radius, so no
    // visible glow is cut off.
    if (c.x < rect.x0 - r - 24 || c.x > rect.x1 + r + 24 || c.y < rect.y0 - r - 24 ||
        c.y > rect.y1 + r + 24) {
      state.nodes_culled += 1;
      continue;
    }
    GraphPaintNode node;
    node.index = i;
    node.centre = c;
    node.radius = r;
    node.colour = colour;
    const float s = unit_weight(graph_weight(nodes[i]));
    if (bright[i] && !paint.dense && s > 0.05f) {
      // A weight of 0.5 on a radius of 13.5 gives a halo of 7 + 13.5 + 3 = 23.5 with alpha 35.
      node.halo_radius = s * 14.0f + r + 3.0f;
      node.halo_colour = colour;
      node.halo_colour.a = static_cast<std::uint8_t>(std::min(static_cast<int>(s * 70.0f), 70));
    }
    node.focus_ring = focusing && *state.focused == i;
    paint.nodes.push_back(node);
    state.nodes_drawn += 1;
    // The focused and hovered nodes get a label at any zoom. Others need explore mode, a finished
    // fit, zoom 2 or more and a radius of at least 7, which keeps an overview free of text. Culled
    // nodes never get here.
    const bool labelled = node.focus_ring || (hovered && *hovered == i) ||
                          (explore && bright[i] && !state.fit_pending && state.zoom >= 2.0f && r >= 7.0f);
    if (labelled) paint.labels.push_back(GraphPaintLabel{i, nodes[i].label, c, r});
  }
  return paint;
}

}  // namespace mossvane
