/*
 * Drives the graph view frame by frame with hand-built input records, so placement, fitting,
 * gestures, the edge cap and painting are checked without a window. Each test keeps its
 * `GraphViewState` across calls: the first update places the nodes and fits the view, and later
 * updates act on what that frame left behind. The layout job comes in through a starter, which a
 * test may run at once, hold back or refuse. Painting is called after an update because it reads
 * the layout and visible edges stored there. Several tests overwrite zoom, pan or focus between
 * the two calls to get exact figures.
 */
#include "memory/graph_view/graph_view_state.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/activity.hpp"
#include "fmt/format.h"

namespace mossvane {
namespace {

// The middle of this view is (400, 300), and the 82 % fit leaves 656 by 492 points for the graph.
const Rect kView{0, 0, 800, 600};

// The label is built from `n.id`, not from `id`, which has already been moved from. `category` is
// cast straight to the node kind, so it should stay within 0..4.
BrainGraphNode gnode(std::string id, float weight, std::uint8_t category = 0) {
  BrainGraphNode n;
  n.id = std::move(id);
  n.label = "label " + n.id;
  n.strength = weight;
  n.kind = static_cast<BrainNodeKind>(category);
  return n;
}

// The kind keeps its default, so equal weights are ordered by `from` and then `to`.
BrainGraphLink gedge(std::string from, std::string to, float weight) {
  BrainGraphLink e;
  e.from = std::move(from);
  e.to = std::move(to);
  e.weight = weight;
  return e;
}

// Zero-padded ids make text order equal index order, and node i is always "m" plus three digits up
// to 1000 nodes. With weight 0.5 and category 0 the radius at zoom 1 is 0.5 × 15 + 5 = 12.5.
std::vector<BrainGraphNode> many(std::size_t n, std::uint8_t category = 0) {
  std::vector<BrainGraphNode> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(gnode(fmt::format("m{:03}", i), 0.5f, category));
  return out;
}

// No gesture at all, but the frame still does its own work: placing, taking a layout result,
// fitting and centring.
GraphViewInput idle() {
  GraphViewInput in;
  in.rect = kView;
  return in;
}

class ReadyClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return 100.0; }
};

// Runs the layout thread's body at once on the test's thread, behind a gate
// of the test's own that is always open.
struct InlineLayout {
  // The clock must stay first: members are built in declaration order, and the activity and the
  // gate are both constructed from it.
  ReadyClock clock;
  OperatorActivity activity{clock};
  QuietPointGate gate{activity, clock, [](std::chrono::milliseconds) {}};
  int runs = 0;
  GraphLayoutStarter starter() {
    // The lambda holds `this`, so the `InlineLayout` must outlive the starter. The job has
    // finished by the time true is returned, so the update that started it can already take the
    // result.
    return [this](GraphLayoutJob job) {
      ++runs;
      run_graph_layout_job(std::move(job), gate);
      return true;
    };
  }
};

TEST(GraphView, AnEmptyListReportsTheEmptyStateWithNoRectangle) {
  // The three-node frame fills the state first; without it the checks below would pass on a fresh
  // state too.
  GraphViewState state;
  (void)graph_view_update(state, many(3), {}, false, idle());
  const GraphViewUpdate update = graph_view_update(state, {}, {}, false, idle());
  EXPECT_TRUE(update.empty);
  EXPECT_FALSE(update.result.rect);
  EXPECT_TRUE(state.node_ids.empty());
  EXPECT_TRUE(state.layout.empty());
  // Zero is the count of the empty edge list, which is different from the sentinel a new state
  // starts with.
  EXPECT_EQ(state.edge_count_seen, 0u);
}

TEST(GraphView, ExploreRingsPutAOneCategoryGraphOnTheFirstRing) {
  InlineLayout inline_layout;
  GraphViewState state;
  // Category 2 on its own still gets the innermost ring: rings are handed out to the categories
  // present, not by category number.
  const std::vector<BrainGraphNode> nodes = many(5, 2);
  // A starter that does not run the job keeps the placement visible.
  int started = 0;
  (void)graph_view_update(state, nodes, {}, true, idle(), [&](GraphLayoutJob) {
    ++started;
    return true;
  });
  EXPECT_EQ(started, 1);
  for (const LayoutNode& node : state.layout) EXPECT_NEAR(std::hypot(node.x, node.y), 126.0f, 1e-3);
  EXPECT_NEAR(state.layout[0].x, 126.0f, 1e-3);  // ring 0 starts at angle 0
  // A second category goes to the next ring, turned by 0.6.
  GraphViewState two;
  std::vector<BrainGraphNode> mixed = many(2, 0);
  mixed.push_back(gnode("skill", 0.2f, 2));
  (void)graph_view_update(two, mixed, {}, true, idle(), [](GraphLayoutJob) { return true; });
  // The skill is alone on the second ring, so its angle is the 0.6 turn itself: x is about 208.0
  // and y about 142.3.
  EXPECT_NEAR(two.layout[2].x, 252.0f * std::cos(0.6f), 1e-2);
  EXPECT_NEAR(two.layout[2].y, 252.0f * std::sin(0.6f), 1e-2);
}

TEST(GraphView, TheLayoutThreadsPositionsAreTakenOnceAndSettleTheView) {
  InlineLayout inline_layout;
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(4);
  const std::vector<BrainGraphLink> edges = {gedge("m000", "m001", 1)};
  (void)graph_view_update(state, nodes, edges, true, idle(), inline_layout.starter());
  EXPECT_EQ(inline_layout.runs, 1);
  EXPECT_FALSE(state.layout_receiver);
  EXPECT_TRUE(state.settled);
  // The spring pulled the linked pair closer than the ring put them.
  const float linked =
      std::hypot(state.layout[0].x - state.layout[1].x, state.layout[0].y - state.layout[1].y);
  // Four nodes stand a quarter turn apart on the ring, so neighbours start 126 × √2, about 178.2,
  // from each other.
  EXPECT_LT(linked, 126.0f * std::sqrt(2.0f));
  // Unchanged input keeps positions, zoom and pan.
  const std::vector<LayoutNode> before = state.layout;
  const float zoom = state.zoom;
  (void)graph_view_update(state, nodes, edges, true, idle(), inline_layout.starter());
  EXPECT_EQ(inline_layout.runs, 1);
  // Exact equality is meant: a frame with unchanged data must not recompute positions at all.
  EXPECT_EQ(state.layout[2].x, before[2].x);
  EXPECT_EQ(state.zoom, zoom);
}

TEST(GraphView, AResultOfTheWrongLengthIsDroppedAndTheViewCountsAsSettled) {
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(3);
  // Holding the job's sender lets the test decide when the result arrives, so one frame can be
  // seen still waiting for it.
  std::optional<Sender<LayoutPositions>> kept;
  (void)graph_view_update(state, nodes, {}, true, idle(), [&](GraphLayoutJob job) {
    kept = std::move(job.results);
    return true;
  });
  const std::vector<LayoutNode> placed = state.layout;
  ASSERT_TRUE(state.layout_receiver);
  const GraphViewUpdate waiting = graph_view_update(state, nodes, {}, true, idle());
  EXPECT_EQ(waiting.repaint_ms, 0u);  // the fit follows the moving layout
  // One position for three nodes: the length does not match, so the placement made by the first
  // frame must survive.
  kept->send(LayoutPositions{{1, 1}});
  (void)graph_view_update(state, nodes, {}, true, idle());
  EXPECT_FALSE(state.layout_receiver);
  EXPECT_TRUE(state.settled);
  EXPECT_EQ(state.layout[0].x, placed[0].x);
}

TEST(GraphView, ALayoutThreadThatCannotStartLeavesTheSettlingToTheFrames) {
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(6);
  const GraphViewUpdate first =
      graph_view_update(state, nodes, {}, true, idle(), [](GraphLayoutJob) { return false; });
  EXPECT_FALSE(state.layout_receiver);
  EXPECT_EQ(first.repaint_ms, 0u);
  // The update above counts as frame one. The 2000 limit turns a layout that never settles into a
  // failed check instead of an endless loop.
  int frames = 1;
  while (!state.settled && frames < 2000) {
    (void)graph_view_update(state, nodes, {}, true, idle());
    ++frames;
  }
  EXPECT_TRUE(state.settled);
  // More than two frames shows that the work is spread out and not finished in a single follow-up
  // frame.
  EXPECT_GT(frames, 2);
}

TEST(GraphView, ReorderingTheSameIdsIsADataChange) {
  GraphViewState state;
  std::vector<BrainGraphNode> nodes = many(3);
  (void)graph_view_update(state, nodes, {}, false, idle());
  // The swap below leaves m001 at index 1, yet the focus must go: the changed id order alone
  // counts as new data.
  state.focused = 1;
  std::swap(nodes[0], nodes[2]);
  (void)graph_view_update(state, nodes, {}, false, idle());
  EXPECT_EQ(state.node_ids.front(), "m002");
  EXPECT_FALSE(state.focused);
}

TEST(GraphView, OutsideExploreOnlyTheThreeHundredStrongestEdgesAreDrawn) {
  struct Case {
    std::size_t edges;
    bool weakest_drawn;
  };
  // The two cases sit on either side of the cap: 300 edges all stay, 301 lose exactly one.
  for (const Case c : {Case{300, true}, Case{301, false}}) {
    GraphViewState state;
    const std::vector<BrainGraphNode> nodes = many(30);
    std::vector<BrainGraphLink> edges;
    // Weights run from 1 to 50. The ends differ by 6i + 1, which is never a multiple of 30, so no
    // edge joins a node to itself. Pairs repeat every 30 edges, and each copy counts towards the
    // cap.
    for (std::size_t i = 0; i < c.edges; ++i) {
      edges.push_back(gedge(fmt::format("m{:03}", i % 30), fmt::format("m{:03}", (i * 7 + 1) % 30),
                            1.0f + static_cast<float>(i % 50)));
    }
    // It would have weighed 1 + 23 = 24. `visible_edges` holds indices into `edges`, so the search
    // below looks for 123.
    edges[123].weight = 0.01f;  // the weakest
    (void)graph_view_update(state, nodes, edges, false, idle());
    EXPECT_EQ(state.visible_edges.size(), std::min<std::size_t>(c.edges, 300)) << c.edges;
    const bool drawn =
        std::find(state.visible_edges.begin(), state.visible_edges.end(), 123u) != state.visible_edges.end();
    EXPECT_EQ(drawn, c.weakest_drawn) << c.edges;
  }
  // In Explore every edge stays.
  GraphViewState state;
  std::vector<BrainGraphLink> edges(301, gedge("m000", "m001", 1));
  (void)graph_view_update(state, many(3), edges, true, idle(), [](GraphLayoutJob) { return true; });
  EXPECT_EQ(state.visible_edges.size(), 301u);
  // All 301 copies are visible, but the neighbour list names m001 just once.
  EXPECT_EQ(state.neighbours[0], (std::vector<std::size_t>{1}));
  EXPECT_TRUE(state.neighbours[2].empty());
}

TEST(GraphView, ADoubleClickOnTheBackgroundFitsTheGraphInto82PercentOfTheView) {
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(50);
  (void)graph_view_update(state, nodes, {}, false, idle());
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (const LayoutNode& n : state.layout) {
    x0 = std::min(x0, n.x);
    x1 = std::max(x1, n.x);
    y0 = std::min(y0, n.y);
    y1 = std::max(y1, n.y);
  }
  // The box spans node centres, without radii. The tighter axis decides: a box 400 wide and 400
  // high gives min(656 / 400, 492 / 400) = 1.23.
  const float want = std::min(800 * 0.82f / (x1 - x0), 600 * 0.82f / (y1 - y0));
  EXPECT_FLOAT_EQ(state.zoom, want);
  EXPECT_FALSE(state.fit_pending);
  // Zoom in, then double-click the empty corner.
  GraphViewInput wheel = idle();
  wheel.hovered = true;
  wheel.pointer = Point{400, 300};
  wheel.scroll_points = 300;
  (void)graph_view_update(state, nodes, {}, false, wheel);
  EXPECT_GT(state.zoom, want);
  GraphViewInput twice = idle();
  twice.hovered = true;
  twice.pointer = twice.click = Point{2, 2};
  twice.double_clicked = true;
  const GraphViewUpdate update = graph_view_update(state, nodes, {}, false, twice);
  EXPECT_FALSE(update.result.double_clicked_id);
  EXPECT_FLOAT_EQ(state.zoom, want);
  // This pan brings the middle of the box to the middle of the view. A box from -100 to 300 at
  // zoom 1 needs a pan of -100.
  EXPECT_NEAR(state.pan.x, -(x0 + x1) * 0.5f * want, 1e-3);
  // On a node it reports the node instead.
  const Point on = graph_to_screen(state, kView, 7);
  // The point was worked out after the refit, so it matches the zoom and pan this frame starts
  // with.
  twice.pointer = twice.click = on;
  EXPECT_EQ(graph_view_update(state, nodes, {}, false, twice).result.double_clicked_id, "m007");
}

TEST(GraphView, ZoomStaysInBoundsAndCentringRaisesItToPointEight) {
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(10);
  (void)graph_view_update(state, nodes, {}, false, idle());
  GraphViewInput wheel = idle();
  wheel.hovered = true;
  wheel.pointer = Point{100, 100};
  // Even from the lowest zoom, 0.1 × 50 = 5 is above the limit, so the clamp must act whatever the
  // fit chose.
  wheel.zoom_factor = 50;
  (void)graph_view_update(state, nodes, {}, false, wheel);
  EXPECT_EQ(state.zoom, 4.0f);
  // The point under the pointer stays put while zooming out.
  const Point before = graph_to_screen(state, kView, 3);
  wheel.pointer = before;
  // This goes from 4 to 2, inside the bounds, so the anchoring is tested without the clamp
  // interfering.
  wheel.zoom_factor = 0.5f;
  (void)graph_view_update(state, nodes, {}, false, wheel);
  const Point after = graph_to_screen(state, kView, 3);
  EXPECT_NEAR(after.x, before.x, 1e-2);
  EXPECT_NEAR(after.y, before.y, 1e-2);
  wheel.zoom_factor = 0.001f;
  (void)graph_view_update(state, nodes, {}, false, wheel);
  EXPECT_EQ(state.zoom, 0.1f);
  ASSERT_TRUE(focus_graph_node(state, std::string("m004")));
  // `focus_graph_node` only records the request; this update moves the view and raises the zoom
  // from 0.1 to the 0.8 floor.
  const GraphViewUpdate centred = graph_view_update(state, nodes, {}, false, idle());
  EXPECT_EQ(state.zoom, 0.8f);
  EXPECT_FALSE(state.centre_pending);
  EXPECT_EQ(centred.repaint_ms, 0u);
  const Point focus = graph_to_screen(state, kView, 4);
  EXPECT_NEAR(focus.x, 400, 1e-2);
  EXPECT_NEAR(focus.y, 300, 1e-2);
  EXPECT_EQ(centred.result.focused_id, "m004");
  EXPECT_FALSE(focus_graph_node(state, std::string("nope")));
  // A failed lookup also clears the earlier focus on m004.
  EXPECT_FALSE(state.focused);
}

TEST(GraphView, ClicksSelectANodeOrReportTheBackground) {
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(10);
  (void)graph_view_update(state, nodes, {}, false, idle());
  GraphViewInput click = idle();
  click.hovered = true;
  click.clicked = true;
  click.pointer = click.click = graph_to_screen(state, kView, 5);
  const GraphViewUpdate hit = graph_view_update(state, nodes, {}, false, click);
  EXPECT_EQ(hit.result.clicked_id, "m005");
  EXPECT_EQ(state.focused, 5u);
  // The fit keeps node centres at least 72 points from the left edge and 54 from the bottom, so
  // this corner is background.
  click.pointer = click.click = Point{1, 599};
  const GraphViewUpdate miss = graph_view_update(state, nodes, {}, false, click);
  EXPECT_FALSE(miss.result.clicked_id);
  EXPECT_TRUE(miss.result.background_clicked);
  EXPECT_FALSE(state.focused);
}

TEST(GraphView, DraggingANodePinsItAndDraggingTheBackgroundPans) {
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(10);
  (void)graph_view_update(state, nodes, {}, true, idle(), [](GraphLayoutJob) { return false; });
  const Point at = graph_to_screen(state, kView, 2);
  GraphViewInput drag = idle();
  drag.hovered = true;
  drag.drag_started = true;
  // The node is picked by where the button went down, not by the pointer, which is already 40
  // points further on.
  drag.press = at;
  drag.dragging = true;
  drag.pointer = Point{at.x + 40, at.y};
  (void)graph_view_update(state, nodes, {}, true, drag);
  EXPECT_EQ(state.dragged, 2u);
  EXPECT_EQ(state.focused, 2u);
  EXPECT_TRUE(state.layout[2].pinned);
  // The layout has not been settled by a job here, so the pin is what holds the node under the
  // pointer.
  EXPECT_NEAR(graph_to_screen(state, kView, 2).x, at.x + 40, 1e-2);
  GraphViewInput stop = idle();
  // The drag has to end in a frame of its own before the next press can start a pan.
  stop.drag_stopped = true;
  (void)graph_view_update(state, nodes, {}, true, stop);
  EXPECT_FALSE(state.dragged);
  const LayoutVec pan = state.pan;
  GraphViewInput sweep = idle();
  sweep.hovered = true;
  sweep.drag_started = true;
  sweep.press = Point{1, 1};
  sweep.dragging = true;
  // The movement is added to the pan unscaled: pan is in screen points, whatever the zoom.
  sweep.drag_delta = Point{15, -5};
  sweep.pointer = Point{16, -4};
  (void)graph_view_update(state, nodes, {}, true, sweep);
  EXPECT_TRUE(state.panning);
  EXPECT_NEAR(state.pan.x, pan.x + 15, 1e-3);
  EXPECT_NEAR(state.pan.y, pan.y - 5, 1e-3);
}

TEST(GraphView, AboveOneHundredSixtyNodesTheOverviewIsDense) {
  // Dense mode starts above 160, so exactly 160 nodes are still drawn in full.
  for (const std::size_t n : {160u, 161u}) {
    GraphViewState state;
    std::vector<BrainGraphNode> nodes = many(n);
    for (BrainGraphNode& node : nodes) node.strength = 1.0f;
    (void)graph_view_update(state, nodes, {}, false, idle());
    // Set after the update, whose fit would overwrite it. The full radius becomes 2 × (1 × 15 + 5)
    // = 40.
    state.zoom = 2;  // big discs
    const GraphPaint paint = graph_view_paint(state, nodes, {}, {}, false, kView, std::nullopt);
    // Without this an empty list would skip the loop below and the test would pass having checked
    // nothing.
    ASSERT_FALSE(paint.nodes.empty());
    const bool dense = n > 160;
    EXPECT_EQ(paint.dense, dense);
    for (const GraphPaintNode& node : paint.nodes) {
      if (dense) {
        EXPECT_EQ(node.radius, 4.5f);
        EXPECT_FALSE(node.halo_radius);
      } else {
        EXPECT_EQ(node.radius, 40.0f);
        ASSERT_TRUE(node.halo_radius);
        EXPECT_EQ(*node.halo_radius, 57.0f);
        EXPECT_EQ(node.halo_colour.a, 70);
      }
    }
  }
}

TEST(GraphView, AFocusedNodeDimsEdgesAwayFromItsNeighbourhood) {
  GraphViewState state;
  // More than 160 nodes, so the edge and label limits of dense mode apply.
  const std::vector<BrainGraphNode> nodes = many(170);
  // The list is already in the cap's order, weight descending and then `from`, so the indices
  // below match these positions.
  const std::vector<BrainGraphLink> edges = {gedge("m000", "m001", 5), gedge("m002", "m003", 5),
                                             gedge("m004", "m005", 1)};
  (void)graph_view_update(state, nodes, edges, false, idle());
  state.zoom = 1;
  state.pan = {};
  // Set directly, because `focus_graph_node` would also ask for centring.
  state.focused = 0;
  const GraphPaint paint = graph_view_paint(state, nodes, edges, {}, false, kView, std::nullopt);
  ASSERT_EQ(paint.edges.size(), 3u);
  EXPECT_EQ(paint.edges[0].colour.a, 70);  // bright, capped by dense mode
  EXPECT_EQ(paint.edges[1].colour.a, 17);  // dim: 70 / 4
  EXPECT_EQ(paint.edges[2].colour.a, 14);  // weight 1: 58, dim 14
  // Dim nodes at about 30 %, the focused one with its ring and label.
  const auto of = [&](std::size_t i) {
    // Culled nodes are missing from the paint list, so an entry is found by its `index` and not
    // its position; `i` must be a painted node.
    return *std::find_if(paint.nodes.begin(), paint.nodes.end(),
                         [&](const GraphPaintNode& p) { return p.index == i; });
  };
  // Node 1 is linked to the focused node and keeps its full colour; node 2 is not and fades, to
  // alpha 77, about 0.3 × 255.
  EXPECT_EQ(of(1).colour, graph_category_colour(0));
  EXPECT_EQ(of(2).colour, (Rgba{77, 54, 25, 77}));
  EXPECT_TRUE(of(0).focus_ring);
  // With nothing hovered, the focused node is the only one of 170 to get a label.
  ASSERT_EQ(paint.labels.size(), 1u);
  EXPECT_EQ(paint.labels[0].text, "label m000");
}

TEST(GraphView, TierColoursWinOverCategoryColoursAndOffscreenNodesAreCulled) {
  GraphViewState state;
  const std::vector<BrainGraphNode> nodes = many(3);
  (void)graph_view_update(state, nodes, {}, false, idle());
  // Moved after the update, so the fit does not take the far node into account and it falls
  // outside the view.
  state.layout[2].x = 100000;
  const std::unordered_map<std::string, Rgba> colours = {{"m001", rgb(63, 174, 90)}};
  const GraphPaint paint = graph_view_paint(state, nodes, {}, colours, false, kView, std::nullopt);
  ASSERT_EQ(paint.nodes.size(), 2u);
  // m000 has no entry in `colours` and falls back to its category colour.
  EXPECT_EQ(paint.nodes[0].colour, graph_category_colour(0));
  EXPECT_EQ(paint.nodes[1].colour, rgb(63, 174, 90));
  // Painting fills both counters, and together they account for all three nodes.
  EXPECT_EQ(state.nodes_culled, 1u);
  EXPECT_EQ(state.nodes_drawn, 2u);
}

}  // namespace
}  // namespace mossvane
