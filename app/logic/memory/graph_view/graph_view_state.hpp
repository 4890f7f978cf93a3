// The two-dimensional memory graph's state and its frame logic: change
// detection, placement (rings by category for the explorer, a fixed
// sunflower for the overview), the 300-edge cap, neighbour lists, the
// layout thread's result, zoom and pan, node dragging, clicks, fit and
// centring, and what a frame paints (edges, nodes with halos and focus
// ring, the label queue, dense mode). Gestures arrive as a plain input
// record so tests drive the view without a window; the view turns ImGui's
// state into that record and paints the lists this returns.
//
// Interface thread only. The layout thread works on copies and talks back
// through the state's receiver and stop flag. Nothing fails: edges with an
// unknown end are ignored, a layout result of the wrong length is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "memory/graph_view/graph_layout.hpp"
#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

inline constexpr std::size_t kGraphEdgeCap = 300;
inline constexpr std::size_t kGraphDenseAbove = 160;
inline constexpr float kGraphZoomMin = 0.1f;
inline constexpr float kGraphZoomMax = 4.0f;
inline constexpr float kGraphCentreZoomFloor = 0.8f;
inline constexpr float kGraphFitShare = 0.82f;
inline constexpr std::size_t kGraphEdgeSentinel = std::numeric_limits<std::size_t>::max();

inline constexpr const char* kGraphEmptyText =
    "No nodes match. Adjust the filter, or add memories to populate the graph.";

inline constexpr Rgba kGraphBackground = rgb(7, 11, 10);
inline constexpr Rgba kGraphEdgeColour = rgb(120, 170, 150);
inline constexpr Rgba kGraphFocusRing = rgb(255, 255, 255);
inline constexpr Rgba kGraphLabelText = rgb(207, 230, 218);
inline constexpr Rgba kGraphLabelBackground = Rgba{7, 11, 10, 225};
// Colours of node categories 0..4 (memory, artifact, skill, then agents and
// missions).
Rgba graph_category_colour(std::uint8_t category);

struct GraphViewState {
  std::optional<std::size_t> dragged;
  std::optional<std::size_t> focused;
  std::optional<Receiver<LayoutPositions>> layout_receiver;
  JobCancel stop_flag = make_job_cancel();
  std::vector<LayoutNode> layout;
  std::vector<std::string> node_ids;
  std::vector<std::size_t> visible_edges;
  std::vector<std::vector<std::size_t>> neighbours;
  std::unordered_map<std::string, std::size_t> id_index;
  LayoutVec pan;
  std::size_t edge_count_seen = kGraphEdgeSentinel;
  std::uint64_t nodes_drawn = 0;
  std::uint64_t nodes_culled = 0;
  std::uint64_t edges_drawn = 0;
  std::uint64_t edges_culled = 0;
  float zoom = 1.0f;
  bool panning = false;
  bool settled = false;
  bool placed = false;
  bool fit_pending = true;
  bool centre_pending = false;
  bool explore_for_layout = false;
  bool explore_for_edges = false;
  // Layout jobs started, for the host's diagnostics and tests.
  std::uint64_t jobs_started = 0;
  // The view's own gesture bookkeeping: a drag is under way, and the
  // current press has turned into a drag (so its release is no click).
  bool gesture_dragging = false;
  bool press_dragged = false;
};

// What the operator did over the view this frame, in screen points.
struct GraphViewInput {
  Rect rect;
  bool hovered = false;          // the pointer is over the view
  std::optional<Point> pointer;  // where it is, when known
  float scroll_points = 0;       // vertical wheel, in points
  float zoom_factor = 1;         // Ctrl+wheel or pinch, 1 for none
  bool drag_started = false;
  std::optional<Point> press;  // where the drag's button went down
  bool dragging = false;       // a drag is under way this frame
  Point drag_delta;            // the pointer's movement this frame
  bool drag_stopped = false;
  bool clicked = false;        // primary press and release without a drag
  std::optional<Point> click;  // where, when known
  bool double_clicked = false;
};

struct GraphViewResult {
  std::optional<std::string> clicked_id;
  std::optional<std::string> double_clicked_id;
  std::optional<std::string> focused_id;
  std::optional<Rect> rect;  // none in the empty state
  bool background_clicked = false;
};

// How the view starts its layout thread; empty: `start_graph_layout_job`
// behind the brain jobs' gate. False when it could not start: the frames
// then settle the layout themselves.
using GraphLayoutStarter = std::function<bool(GraphLayoutJob)>;

struct GraphViewUpdate {
  GraphViewResult result;
  // The soonest repaint asked for, in milliseconds (0: at once).
  std::optional<std::uint32_t> repaint_ms;
  bool empty = false;
};

// One frame's logic over the nodes and edges handed in.
GraphViewUpdate graph_view_update(GraphViewState& state, const std::vector<BrainGraphNode>& nodes,
                                  const std::vector<BrainGraphLink>& edges, bool explore,
                                  const GraphViewInput& input, const GraphLayoutStarter& start_layout = {});

// Sets the stop flag and drops the receiver, when a job exists.
void stop_graph_layout(GraphViewState& state);
// Lays a new model out from scratch: the job stopped, neither placed nor
// settled, a fit asked for and the edge list rebuilt.
void reset_graph_layout(GraphViewState& state);
// Focuses the node with `id` and asks the view to centre on it; clears the
// focus when the id is not drawn. True when found.
bool focus_graph_node(GraphViewState& state, const std::optional<std::string>& id);

// On-screen radius of node `i`: zoom × (clamp(weight, 0, 1) × 15 + base),
// at least 2.5; base 6 for skills, 7 for category 3, 5 otherwise.
float graph_node_radius(const std::vector<BrainGraphNode>& nodes, std::size_t i, float zoom);
Point graph_to_screen(const GraphViewState& state, const Rect& rect, std::size_t i);
std::optional<std::size_t> hit_test_graph_node(const GraphViewState& state,
                                               const std::vector<BrainGraphNode>& nodes, const Rect& rect,
                                               Point point);
// The edge cap's order: weight descending (total order), then from, to and
// kind ascending.
bool compare_graph_edges(const BrainGraphLink& a, const BrainGraphLink& b);

// What one frame paints, in order.
struct GraphPaintEdge {
  Point a;
  Point b;
  Rgba colour;
};
struct GraphPaintNode {
  std::size_t index = 0;
  Point centre;
  float radius = 0;
  Rgba colour;
  std::optional<float> halo_radius;
  Rgba halo_colour;
  bool focus_ring = false;
};
struct GraphPaintLabel {
  std::size_t index = 0;
  std::string text;
  Point centre;
  float radius = 0;
};
struct GraphPaint {
  std::vector<GraphPaintEdge> edges;
  std::vector<GraphPaintNode> nodes;
  std::vector<GraphPaintLabel> labels;
  bool dense = false;
};

// The frame's painting lists (and the drawn and culled counters) for the
// nodes laid out by `graph_view_update`; `hovered` is the node under the
// pointer. `colours` maps node ids to colours (the tier colours).
GraphPaint graph_view_paint(GraphViewState& state, const std::vector<BrainGraphNode>& nodes,
                            const std::vector<BrainGraphLink>& edges,
                            const std::unordered_map<std::string, Rgba>& colours, bool explore,
                            const Rect& rect, std::optional<std::size_t> hovered);

}  // namespace mossvane
