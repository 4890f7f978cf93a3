/*
 * Checks the brain view's steps one at a time and then the whole frame through drive_brain_view.
 * The fixtures fill a scene by hand and call a single step on it, so the expected floats and
 * camera values follow from the constants in that step. BrainFrame covers packing and the renderer
 * status, BrainPointer covers gestures and picking, and the plain tests cover target sizes and
 * labels. Only the driver test builds its scene from an overview, which is how it sees the cache
 * key at work.
 */
#include "memory/brain_view/brain_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "memory/memory_centre.hpp"

namespace mossvane {
namespace {

// The label differs from the id, so a test can tell which of the two was shown. The colour's alpha
// of 1 makes a plain node's packed alpha exactly 0.86.
GlowNode placed_node(std::string id, Vec3 at, float radius = 0.1f) {
  GlowNode g;
  g.id = id;
  g.label = "label of " + id;
  g.colour = {0.5f, 0.4f, 0.2f, 1.0f};
  g.position = at;
  g.radius = radius;
  return g;
}

// A view whose scene holds the given nodes, marked built so no rebuild
// replaces them.
BrainViewInput view_input(float w = 800, float h = 600) {
  // At the default size the pointer sits at (240, 420), well below the two control areas, which
  // end at y = 28, so gestures take effect unless a test moves it.
  BrainViewInput in;
  in.width = w;
  in.height = h;
  in.hovered = true;
  in.pointer = ViewPoint{w * 0.3f, h * 0.7f};
  return in;
}

// Dereferences the projection directly, so p must be a point the camera can project. Call it after
// any camera change the test makes, since the result holds only for the present camera.
ViewPoint screen_of(const BrainViewState& view, const Vec3& p, const BrainViewInput& in) {
  return *project_to_view(view.camera, p, in.width, in.height);
}

TEST(BrainTarget, SizesInPixelsAreRoundedUpAndHeldTo2048) {
  struct Row {
    float w, h, density;
    std::uint32_t pw, ph;
  };
  // The rows cover a side scaled down, a fraction rounded up (100.2 to 101), an empty view raised
  // to 1 × 1, a doubled size still under the limit, 3000 × 2000 scaled to 2048 × 1365.33 and
  // floored, and a fractional density.
  const Row rows[] = {
      {4096, 1000, 1, 2048, 500},  {100.2f, 50, 1, 101, 50},    {0, 0, 1, 1, 1},
      {1000, 1000, 2, 2000, 2000}, {1500, 1000, 2, 2048, 1365}, {300, 200, 1.5f, 450, 300},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(glow_target_size(r.w, r.h, r.density), (std::array<std::uint32_t, 2>{r.pw, r.ph}))
        << r.w << " x " << r.h << " at " << r.density;
  }
  // 9,000,000 pixels × 8 bytes is 72,000,000, plus the 34,048 bytes of buffers. The largest sides
  // would overflow when multiplied by 8 and must saturate instead of wrapping to a small size.
  EXPECT_EQ(glow_target_bytes({3000, 3000}), 72034048u);
  EXPECT_EQ(glow_target_bytes({UINT32_MAX, UINT32_MAX}), UINT64_MAX);
}

// Packs a two-node scene directly. Node a fills floats 0 to 7 and node b floats 8 to 15, each as
// position, radius, red, green, blue, alpha, so 8 + 3 is b's radius; sparks start at 16.
class BrainFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    centre.view_mode = GraphViewMode::ThreeD;
    centre.brain_view.scene.valid = true;
    centre.brain_view.scene.nodes = {placed_node("a", {0, 0, 0}), placed_node("b", {1, 0, 0}, 0.2f)};
  }
  // Valid only after a prepare_glow_frame that returned true. The reference points into the frame,
  // which the next call resets.
  const std::vector<float>& nodes() { return centre.brain_view.frame->node_floats; }
  MemoryCentreState centre;
};

TEST_F(BrainFrame, ANodeBothSelectedAndHoveredCompoundsItsHighlights) {
  centre.brain_view.selected = "b";
  centre.brain_view.hovered = 1;
  ASSERT_TRUE(prepare_glow_frame(centre, view_input()));
  ASSERT_EQ(nodes().size(), 16u);
  EXPECT_FLOAT_EQ(nodes()[3], 0.1f);   // a: unchanged radius
  EXPECT_FLOAT_EQ(nodes()[7], 0.86f);  // a: alpha × 0.86
  // 0.2 × 1.48 × 1.22 is about 0.361. The alpha stays 1 because hovering only raises it to at
  // least 0.92 and never lowers it.
  EXPECT_FLOAT_EQ(nodes()[8 + 3], 0.2f * 1.48f * 1.22f);
  EXPECT_FLOAT_EQ(nodes()[8 + 4], 0.5f * 0.68f + 0.32f);
  EXPECT_FLOAT_EQ(nodes()[8 + 7], 1.0f);
}

TEST_F(BrainFrame, APulseGrowsAndWhitensItsNodeAfterTheOtherHighlights) {
  centre.brain_view.hovered = 0;
  // Two entries for one node: the expected values use 0.5, the stronger, and not the sum of 0.75.
  // The alpha comes to 0.92 + 0.225 = 1.145 and is cut to 1.
  centre.brain_view.pulse_intensity = {{"a", 0.5f}, {"a", 0.25f}};
  ASSERT_TRUE(prepare_glow_frame(centre, view_input()));
  EXPECT_FLOAT_EQ(nodes()[3], 0.1f * 1.22f * (1 + 0.9f * 0.5f));
  EXPECT_FLOAT_EQ(nodes()[4], 0.5f * (1 - 0.325f) + 0.325f);
  EXPECT_FLOAT_EQ(nodes()[7], std::min(0.92f + 0.45f * 0.5f, 1.0f));
}

TEST_F(BrainFrame, SparksFollowTheNodesAndStampsFollowTheFloats) {
  centre.brain_view.sparks = {SparkSprite{{0, 1, 0}, {0.9f, 0.8f, 0.4f, 0.95f}, 0.075f}};
  // EdgeSegment takes its colour first, while the packed floats put it last, so the comparison
  // below also checks the reordering.
  centre.brain_view.scene.segments = {EdgeSegment{{0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0}, {1, 0, 0}}};
  ASSERT_TRUE(prepare_glow_frame(centre, view_input()));
  const GlowFrame& f = *centre.brain_view.frame;
  ASSERT_EQ(f.node_floats.size(), 24u);
  EXPECT_FLOAT_EQ(f.node_floats[16 + 3], 0.075f);
  EXPECT_EQ(f.edge_floats, (std::vector<float>{0, 0, 0, 1, 0, 0, 0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(f.node_stamp, glow_float_stamp(f.node_floats));
  // With no trails the pulse stamp is that of an empty list.
  EXPECT_EQ(f.pulse_stamp, glow_float_stamp({}));
  EXPECT_EQ(f.pixel_size, (std::array<std::uint32_t, 2>{800, 600}));
  EXPECT_EQ(f.renderer, centre.glow_renderer);
  EXPECT_EQ(f.clear_colour, (std::array<float, 4>{0.008f, 0.01f, 0.024f, 1.0f}));
  // Copied out, because the next prepare_glow_frame resets the frame that f refers to.
  const std::uint64_t before = f.node_stamp;
  centre.brain_view.selected = "a";
  ASSERT_TRUE(prepare_glow_frame(centre, view_input()));
  EXPECT_NE(centre.brain_view.frame->node_stamp, before);
}

TEST_F(BrainFrame, NoFrameIn2DOrAfterAFailureOrForAnEmptyClip) {
  BrainViewInput in = view_input();
  centre.view_mode = GraphViewMode::TwoD;
  EXPECT_FALSE(prepare_glow_frame(centre, in));
  centre.view_mode = GraphViewMode::ThreeD;
  in.clip_empty = true;
  EXPECT_FALSE(prepare_glow_frame(centre, in));
  EXPECT_FALSE(centre.brain_view.frame);
  in.clip_empty = false;
  // The failed status comes last: set earlier, it would refuse the frame by itself and hide what
  // the clip case checks.
  centre.renderer_status = {RendererStatus::Kind::Failed, "x"};
  EXPECT_FALSE(prepare_glow_frame(centre, in));
}

TEST_F(BrainFrame, TheCentreCopiesTheRenderersStatusUntilShutDown) {
  {
    // The inner scope frees the lock before copy_glow_status takes it; std::mutex is not
    // recursive, so holding it across that call could deadlock.
    const std::lock_guard lock(centre.glow_renderer->lock);
    centre.glow_renderer->status = {RendererStatus::Kind::Failed, "3D shader link failed: x"};
  }
  copy_glow_status(centre);
  EXPECT_EQ(centre.renderer_status.message, "3D shader link failed: x");
  EXPECT_EQ(renderer_fallback_line(centre), "Showing 2D map — 3D shader link failed: x");
  // The renderer still says Failed here, so the copy would change the centre's status if ShutDown
  // did not block it.
  centre.renderer_status = {RendererStatus::Kind::ShutDown, ""};
  copy_glow_status(centre);
  EXPECT_EQ(centre.renderer_status.kind, RendererStatus::Kind::ShutDown);
}

class BrainPointer : public ::testing::Test {
 protected:
  void SetUp() override {
    view.scene.valid = true;
    view.scene.nodes = {placed_node("a", {0, 0, 0}), placed_node("b", {1.5f, 0, 0})};
  }
  // Each step starts with a fresh outcome, so its flags belong to that frame alone, while the view
  // carries camera, hover and selection from step to step.
  BrainViewOutcome step(const BrainViewInput& in) {
    BrainViewOutcome out;
    handle_brain_pointer(view, in, out);
    return out;
  }
  BrainViewState view;
};

TEST_F(BrainPointer, DraggingOrbitsAndPitchStopsAtItsLimits) {
  BrainViewInput in = view_input();
  in.primary_drag = true;
  in.drag_dx = 10;
  // Dragging up raises the pitch. The huge values run far past either limit, so only the clamp
  // decides the result.
  in.drag_dy = -1e6f;
  step(in);
  EXPECT_FLOAT_EQ(view.camera.yaw, 0.92f + 0.1f);
  EXPECT_FLOAT_EQ(view.camera.pitch, 1.45f);
  in.drag_dy = 1e6f;
  step(in);
  EXPECT_FLOAT_EQ(view.camera.pitch, -1.45f);
}

TEST_F(BrainPointer, SecondaryDraggingPansAlongTheScreen) {
  BrainViewInput in = view_input();
  in.secondary_drag = true;
  in.drag_dx = 40;
  // Taken before the step, as the handler does before it moves the target.
  const OrbitBasis b = orbit_camera_basis(view.camera);
  step(in);
  const float k = 0.0025f * 11.0f;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(view.camera.target[i], b.right[i] * (-40 * k), 1e-6f);
}

TEST_F(BrainPointer, TheWheelZoomsByABoundedFactorWithinTheDistanceLimits) {
  struct Row {
    float scroll;
    float distance;
  };
  // From distance 11, scrolls of 100 and -100 give factors 0.85 and 1.15, while the huge ones stop
  // at the factor limits 0.5 and 1.8.
  const Row rows[] = {{100, 11 * 0.85f}, {-100, 11 * 1.15f}, {1e9f, 5.5f}, {-1e9f, 19.8f}, {0, 11}};
  for (const Row& r : rows) {
    view.camera = OrbitCamera{};
    BrainViewInput in = view_input();
    in.scroll = r.scroll;
    step(in);
    EXPECT_FLOAT_EQ(view.camera.distance, r.distance) << r.scroll;
  }
  view.camera = OrbitCamera{};
  BrainViewInput in = view_input();
  in.scroll = 1e9f;
  // Zooming in goes 11, 5.5, 2.75 and then holds at 2.4. Zooming out from there needs all five
  // steps: 4.32, 7.78, 14.0, 25.2, then 45.3 held to 28.
  for (int i = 0; i < 5; ++i) step(in);
  EXPECT_FLOAT_EQ(view.camera.distance, 2.4f);
  in.scroll = -1e9f;
  for (int i = 0; i < 5; ++i) step(in);
  EXPECT_FLOAT_EQ(view.camera.distance, 28.0f);
}

TEST_F(BrainPointer, PickingTakesTheNearestNodeWithinFourteenPointsAndClicksSelectIt) {
  BrainViewInput in = view_input();
  const ViewPoint b = screen_of(view, view.scene.nodes[1].position, in);
  // The squared distance is 81 + 81 = 162, within the limit of 196; ten points each way gives 200
  // and misses.
  in.pointer = ViewPoint{b.x + 9, b.y + 9};  // 12.7 points away
  in.clicked = true;
  BrainViewOutcome out = step(in);
  EXPECT_EQ(view.hovered, std::optional<std::size_t>(1));
  EXPECT_EQ(out.clicked, std::optional<std::string>("b"));
  EXPECT_EQ(view.selected, std::optional<std::string>("b"));
  in.pointer = ViewPoint{b.x + 10, b.y + 10};  // 14.1 points away
  out = step(in);
  EXPECT_FALSE(view.hovered);
  EXPECT_TRUE(out.background_clicked);
  EXPECT_FALSE(out.clicked);
  // The pointer now lies exactly on b, so only the hovered flag can be what prevents the pick.
  in.hovered = false;
  in.pointer = ViewPoint{b.x, b.y};
  step(in);
  EXPECT_FALSE(view.hovered);
}

TEST_F(BrainPointer, TheControlsAndResetAreasAreDeadZones) {
  BrainViewInput in = view_input();
  in.primary_drag = true;
  in.drag_dx = 50;
  in.clicked = true;
  in.scroll = 100;
  // At width 800 the controls span x 658 to 736 and the reset button 742 to 794, so x = 700 and x
  // = 770 fall in one each.
  in.pointer = ViewPoint{800 - 100, 15};  // Controls
  BrainViewOutcome out = step(in);
  EXPECT_EQ(view.camera, OrbitCamera{});
  EXPECT_FALSE(out.background_clicked);
  in.pointer = ViewPoint{800 - 30, 15};  // Reset
  out = step(in);
  EXPECT_EQ(view.camera, OrbitCamera{});
  EXPECT_FALSE(out.background_clicked);
  in.pointer = ViewPoint{800 - 30, 40};  // below them: the canvas again
  step(in);
  EXPECT_NE(view.camera, OrbitCamera{});
}

TEST_F(BrainPointer, DoubleClickingEmptySpaceResetsButNotOnANode) {
  BrainViewInput in = view_input();
  view.camera.yaw = 3;
  view.camera.distance = 20;
  const ViewPoint a = screen_of(view, view.scene.nodes[0].position, in);
  in.pointer = a;
  step(in);  // hover the node first, as the frame before the double-click does
  in.double_clicked = true;
  step(in);
  EXPECT_FLOAT_EQ(view.camera.yaw, 3.0f);
  in.pointer = ViewPoint{5, 590};
  in.double_clicked = false;
  // This plain step clears the hover left on node a. Without it the double-click would still count
  // as one on a node and the camera would not reset.
  step(in);
  in.double_clicked = true;
  step(in);
  EXPECT_EQ(view.camera, OrbitCamera{});
}

TEST(BrainLabels, ALongLabelIsCutToTheBudgetWithThreeDots) {
  const std::string hundred(100, 'm');
  const std::optional<std::string> shown = brain_label_text(hundred, 400, 300);
  ASSERT_TRUE(shown);
  // The budget at this width is 52, of which the three dots take 3, leaving 49 letters.
  EXPECT_EQ(*shown, std::string(49, 'm') + "...");
  EXPECT_EQ(brain_label_text("short", 400, 300), std::optional<std::string>("short"));
  EXPECT_EQ(
      brain_label_text("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 68, 300),
      std::optional<std::string>("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"));  // 8 fit at 68 wide
  EXPECT_EQ(brain_label_text(std::string(9, 'x'), 68, 300), std::optional<std::string>("xxxxx..."));
  // Each is one point short of the smallest view that shows a label, 60 wide and 34 high.
  EXPECT_FALSE(brain_label_text("x", 59, 300));
  EXPECT_FALSE(brain_label_text("x", 300, 33));
}

TEST(BrainLabels, TheBoxStaysInsideTheViewOrIsNotDrawn) {
  const std::optional<ViewPoint> c = brain_label_corner({790, 590}, 100, 20, 800, 600);
  ASSERT_TRUE(c);
  // The far corner is held six points inside: 800 - 6 - 100 = 694 and 600 - 6 - 20 = 574. A box
  // 790 wide exceeds the 788 available, so it gets no corner.
  EXPECT_FLOAT_EQ(c->x, 694);
  EXPECT_FLOAT_EQ(c->y, 574);
  const std::optional<ViewPoint> low = brain_label_corner({-50, 2}, 100, 20, 800, 600);
  ASSERT_TRUE(low);
  EXPECT_FLOAT_EQ(low->x, 6);
  EXPECT_FLOAT_EQ(low->y, 6);
  EXPECT_FALSE(brain_label_corner({0, 0}, 790, 20, 800, 600));
}

TEST(BrainLabels, TheHoveredLabelSitsByThePointerElseTheSelectedByItsNode) {
  BrainViewState view;
  view.scene.nodes = {placed_node("a", {0, 0, 0})};
  BrainViewInput in = view_input();
  view.hovered = 0;
  std::optional<BrainLabel> label = brain_label(view, in);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text, "label of a");
  EXPECT_FLOAT_EQ(label->anchor.x, in.pointer->x + 12);
  EXPECT_FALSE(label->selected);
  view.hovered.reset();
  view.selected = "a";
  label = brain_label(view, in);
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->selected);
  // The node lies at the camera's target and projects to the middle of the view, x = 400; the
  // label sits 10 to its right.
  EXPECT_NEAR(label->anchor.x, 400 + 10, 1e-2f);
  view.selected = "gone";
  EXPECT_FALSE(brain_label(view, in));
}

TEST(BrainDriver, TheSceneFollowsAFilterChangeAndTheModelsFocusAdds) {
  MemoryCentreState centre;
  centre.view_mode = GraphViewMode::ThreeD;
  MemoryOverview overview;
  for (int i = 0; i < 3; ++i)
    overview.candidate_nodes.push_back(
        BrainGraphNode{"m" + std::to_string(i), "", 0.5f, BrainNodeKind::Memory});
  centre.overview_misses = 1;
  drive_brain_view(centre, overview, view_input(), 0, false);
  EXPECT_EQ(centre.brain_view.scene.nodes.size(), 3u);
  ASSERT_TRUE(centre.brain_view.frame);
  // A filter change: the overview is rebuilt with fewer nodes, same data.
  overview.candidate_nodes.pop_back();
  // Only overview_misses moves, not the data version. That alone must change the key, or the
  // cached three-node scene would stay.
  centre.overview_misses = 2;
  drive_brain_view(centre, overview, view_input(), 0, false);
  EXPECT_EQ(centre.brain_view.scene.nodes.size(), 2u);
  EXPECT_EQ(centre.brain_view.frame->node_floats.size(), 16u);
  // Minimised: no frame, the camera untouched.
  BrainViewInput in = view_input();
  in.minimised = true;
  in.primary_drag = true;
  in.drag_dx = 100;
  drive_brain_view(centre, overview, in, 0, false);
  EXPECT_FALSE(centre.brain_view.frame);
  EXPECT_EQ(centre.brain_view.camera, OrbitCamera{});
  // The Reset button works even over its dead zone.
  centre.brain_view.camera.yaw = 2;
  in = view_input();
  // The pointer is over the button, where handle_brain_pointer returns early, so the reset has to
  // come from drive_brain_view itself.
  in.pointer = ViewPoint{800 - 30, 15};
  in.reset_clicked = true;
  drive_brain_view(centre, overview, in, 0, false);
  EXPECT_EQ(centre.brain_view.camera, OrbitCamera{});
}

}  // namespace
}  // namespace mossvane
