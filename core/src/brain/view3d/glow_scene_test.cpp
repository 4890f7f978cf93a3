/*
 * Checks the glow scene's layout, cache and link limits, the float stamp, and the orbit camera's
 * matrix, basis and projection. The scene tests build small graphs from the helpers below and
 * compare with values worked out from the layout formulas. Where a result depends on how far apart
 * two nodes fall, the test measures the placed nodes itself instead of assuming an angle.
 */
#include "brain/view3d/glow_scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace mossvane {
namespace {

// The defaults give every node the same strength and category, so tests that don't set them vary
// only by index and id.
BrainGraphNode scene_node(std::string id, float strength = 1.0f, BrainNodeKind kind = BrainNodeKind::Memory) {
  return BrainGraphNode{id, "label " + id, strength, kind};
}

BrainGraphLink scene_link(std::string from, std::string to, float weight,
                          EdgeRelation relation = EdgeRelation::Uses) {
  return BrainGraphLink{std::move(from), std::move(to), weight, relation};
}

std::vector<BrainGraphNode> numbered_nodes(std::size_t n) {
  std::vector<BrainGraphNode> nodes;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back(scene_node("n" + std::to_string(i)));
  return nodes;
}

// Recomputes the angular gap independently, because the scene's own helper has internal linkage
// and can't be called from here.
float azimuth_apart(const Vec3& a, const Vec3& b) {
  float gap = std::fabs(std::atan2(a[2], a[0]) - std::atan2(b[2], b[0]));
  if (gap > 3.14159265f) gap = 6.2831853f - gap;
  return gap;
}

TEST(GlowScene, ASingleNodeSitsAtTheMiddleRadiusWithItsCategoryColour) {
  GlowScene scene;
  build_glow_scene(scene, {scene_node("only", 1.0f, BrainNodeKind::Skill)}, {}, 7, {}, 0);
  ASSERT_EQ(scene.nodes.size(), 1u);
  const GlowNode& g = scene.nodes[0];
  // One node has m = 0.5, so the expected distance is about 2.0. Only x and z are measured, since
  // the height carries jitter.
  EXPECT_NEAR(std::hypot(g.position[0], g.position[2]), (std::sqrt(0.5f) * 0.84f + 0.16f) * 2.65f, 1e-5f);
  EXPECT_FLOAT_EQ(g.colour[0], 0.22352941f);
  EXPECT_FLOAT_EQ(g.colour[3], 1.0f);
  // Strength 1 is expected to arrive as weight 1, whose square root leaves the two constants, 0.07
  // in all.
  EXPECT_NEAR(g.radius, 1.0f * 0.048f + 0.022f, 1e-6f);
  EXPECT_EQ(g.label, "label only");
}

TEST(GlowScene, TheLayoutIsTheSameEveryTimeAndBlankLabelsShowTheId) {
  std::vector<BrainGraphNode> nodes = numbered_nodes(30);
  nodes[3].label = "   ";
  GlowScene a;
  GlowScene b;
  build_glow_scene(a, nodes, {}, 1, {}, 0);
  // The key and stamp differ from the first build on purpose: they steer the cache and must not
  // influence positions.
  build_glow_scene(b, nodes, {}, 2, {}, 9);
  ASSERT_EQ(a.nodes.size(), 30u);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.nodes[3].label, "n3");
  std::set<std::pair<float, float>> places;
  for (const GlowNode& g : a.nodes) {
    // The spiral's radius tops out at 2.65; the slack covers rounding in the sine and cosine.
    EXPECT_LE(std::hypot(g.position[0], g.position[2]), 2.65f + 1e-4f);
    places.insert({g.position[0], g.position[2]});
  }
  EXPECT_EQ(places.size(), 30u);
}

TEST(GlowScene, AtMostFourHundredNodesArePlaced) {
  GlowScene scene;
  build_glow_scene(scene, numbered_nodes(450), {}, 1, {}, 0);
  EXPECT_EQ(scene.nodes.size(), 400u);
}

TEST(GlowScene, HighlightedNodesAreBrighterAndLarger) {
  GlowScene scene;
  build_glow_scene(scene, {scene_node("a"), scene_node("b")}, {}, 1, {"b"}, 0);
  EXPECT_FALSE(scene.nodes[0].highlighted);
  EXPECT_TRUE(scene.nodes[1].highlighted);
  // Red is already 1.0, and 0.72 + 0.28 brings it back to 1.0, so the brightening shows in green
  // (about 0.79) and blue (about 0.46).
  EXPECT_FLOAT_EQ(scene.nodes[1].colour[0], 1.0f);
  EXPECT_FLOAT_EQ(scene.nodes[1].colour[1], std::min(0.70588237f * 0.72f + 0.28f, 1.0f));
  EXPECT_FLOAT_EQ(scene.nodes[1].colour[2], 0.32941177f * 0.72f + 0.22f);
  // Both nodes have equal strength, so the highlight is the only source of the size ratio.
  EXPECT_FLOAT_EQ(scene.nodes[1].radius, scene.nodes[0].radius * 1.32f);
}

TEST(GlowScene, TheCacheHoldsUntilKeyStampOrHighlightOrderMoves) {
  const std::vector<BrainGraphNode> nodes = numbered_nodes(5);
  GlowScene scene;
  build_glow_scene(scene, nodes, {}, 4, {"n1", "n2"}, 3);
  build_glow_scene(scene, nodes, {}, 4, {"n1", "n2"}, 3);
  EXPECT_EQ(scene.builds, 1u);
  // The same ids in another order hash differently, so swapping them forces a rebuild although the
  // highlighted set is unchanged.
  build_glow_scene(scene, nodes, {}, 4, {"n2", "n1"}, 3);
  EXPECT_EQ(scene.builds, 2u);
  build_glow_scene(scene, nodes, {}, 4, {"n2", "n1"}, 4);
  EXPECT_EQ(scene.builds, 3u);
  // The return value is the stamp, 4, not the key, 5.
  EXPECT_EQ(build_glow_scene(scene, nodes, {}, 5, {"n2", "n1"}, 4), 4u);
  EXPECT_EQ(scene.builds, 4u);
  // All inputs stay the same here, so only the cleared valid flag can cause the fifth build.
  scene.invalidate();
  build_glow_scene(scene, nodes, {}, 5, {"n2", "n1"}, 4);
  EXPECT_EQ(scene.builds, 5u);
}

TEST(GlowScene, ANodeWithFiveStrongEdgesDrawsFourAndSelfLinksDrawNothing) {
  GlowScene scene;
  std::vector<BrainGraphLink> links;
  for (int i = 1; i <= 5; ++i) links.push_back(scene_link("n0", "n" + std::to_string(i), 0.9f));
  // The self-link has the highest weight and no angular gap, so it sorts first. Drawing it would
  // raise the total to 20.
  links.push_back(scene_link("n3", "n3", 1.0f));
  build_glow_scene(scene, numbered_nodes(6), links, 1, {}, 0);
  // n0 reaches its allowance after four links, and four links of four segments make 16. The count
  // holds whichever of the five links are near or far.
  EXPECT_EQ(scene.segments.size(), 16u);
  GlowScene self_only;
  build_glow_scene(self_only, numbered_nodes(6), {scene_link("n2", "n2", 1.0f)}, 1, {}, 0);
  EXPECT_TRUE(self_only.segments.empty());
}

TEST(GlowScene, AnEdgeIsFourSegmentsAlongItsCurveInItsClassColour) {
  GlowScene scene;
  build_glow_scene(scene, numbered_nodes(3), {scene_link("n0", "n1", 0.5f, EdgeRelation::RelatedTo)}, 1, {},
                   0);
  ASSERT_EQ(scene.segments.size(), 4u);
  const Vec3 a = scene.nodes[0].position;
  const Vec3 b = scene.nodes[1].position;
  // The first start is a plain copy of the node's position and can be compared exactly; the final
  // end goes through the curve formula and gets a tolerance.
  EXPECT_EQ(scene.segments[0].from, a);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(scene.segments[3].to[k], b[k], 1e-6f);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(scene.segments[i].from, scene.segments[i - 1].to);
  // Whether this pair is far depends on the layout, so the expected alpha follows the measured
  // gap: 0.171 if near, about 0.072 if far.
  const bool far = azimuth_apart(a, b) > 0.85f;
  EXPECT_FLOAT_EQ(scene.segments[0].colour[0], 0.78f);
  EXPECT_NEAR(scene.segments[0].colour[3], (0.5f * 0.22f + 0.08f) * 0.9f * (far ? 0.42f : 1.0f), 1e-6f);
  // The second segment ends after two quarter steps, which is t = 0.5.
  const Vec3 mid = quadratic_point(a, edge_arc_control_point(a, b).point, b, 0.5f);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(scene.segments[1].to[k], mid[k], 1e-6f);
}

TEST(GlowScene, FifteenFarEdgesKeepTheTenStrongestAtReducedAlpha) {
  // Place the nodes, then link pairs whose ends lie far apart round the axis.
  const std::vector<BrainGraphNode> nodes = numbered_nodes(60);
  GlowScene placed;
  build_glow_scene(placed, nodes, {}, 1, {}, 0);
  std::vector<BrainGraphLink> links;
  std::vector<int> use(60, 0);
  for (std::size_t i = 0; i < 60 && links.size() < 15; ++i) {
    for (std::size_t j = i + 1; j < 60 && links.size() < 15; ++j) {
      // Each node joins at most one pair, so the limit of four links per node can't interfere with
      // the far limit. Fifteen pairs need 30 of the 60 nodes.
      if (use[i] >= 1 || use[j] >= 1) continue;
      // A gap above 1.0 leaves a margin over the 0.85 threshold, so rounding can't turn a pair
      // near.
      if (azimuth_apart(placed.nodes[i].position, placed.nodes[j].position) <= 1.0f) continue;
      use[i] += 1;
      use[j] += 1;
      links.push_back(scene_link(nodes[i].id, nodes[j].id, 0.05f * static_cast<float>(links.size() + 1)));
    }
  }
  ASSERT_EQ(links.size(), 15u);
  GlowScene scene;
  build_glow_scene(scene, nodes, links, 1, {}, 0);
  // Ten far links at four segments each.
  ASSERT_EQ(scene.segments.size(), 40u);
  // The four segments of a link share one alpha, so the set shrinks to one entry per link.
  std::set<float> alphas;
  for (const EdgeSegment& s : scene.segments) alphas.insert(s.colour[3]);
  std::set<float> want;
  // Weights run from 0.05 to 0.75, so the ten strongest start at k = 6. That link has weight 0.30
  // and alpha (0.066 + 0.08) × 0.42, about 0.061.
  for (int k = 6; k <= 15; ++k)
    want.insert((std::min(0.05f * static_cast<float>(k), 1.0f) * 0.22f + 0.08f) * 0.42f);
  // Must hold before the loop below, which advances through both sets together and would otherwise
  // run past the end.
  ASSERT_EQ(alphas.size(), want.size());
  auto got = alphas.begin();
  for (const float w : want) EXPECT_NEAR(*got++, w, 1e-6f);
}

TEST(GlowScene, EqualNearEdgesRunInFromThenToOrderAndTheListStopsAtTwoHundredEightyEight) {
  GlowScene scene;
  // Neighbours on the spiral are near each other.
  build_glow_scene(scene, numbered_nodes(4), {scene_link("n2", "n3", 0.5f), scene_link("n0", "n1", 0.5f)}, 1,
                   {}, 0);
  ASSERT_EQ(scene.segments.size(), 8u);
  // The links were passed in reverse with equal weights, so n0's link can only come first through
  // the index tie-break. Segment 4 opens the second link.
  EXPECT_EQ(scene.segments[0].from, scene.nodes[0].position);
  EXPECT_EQ(scene.segments[4].from, scene.nodes[2].position);

  // A chain of 399 links gives each node at most two, so the total limit is what stops the list,
  // after 72 links.
  std::vector<BrainGraphLink> many;
  for (int i = 0; i + 1 < 400; ++i)
    many.push_back(scene_link("n" + std::to_string(i), "n" + std::to_string(i + 1), 0.7f));
  GlowScene big;
  build_glow_scene(big, numbered_nodes(400), many, 1, {}, 0);
  EXPECT_EQ(big.segments.size(), 288u);
}

TEST(GlowScene, TheFloatStampFollowsEveryBit) {
  const std::vector<float> a{1.0f, 2.0f, 3.0f};
  EXPECT_EQ(glow_float_stamp(a), glow_float_stamp(std::vector<float>{1.0f, 2.0f, 3.0f}));
  // The last value is the next float above 3, one bit away.
  EXPECT_NE(glow_float_stamp(a), glow_float_stamp(std::vector<float>{1.0f, 2.0f, 3.0000002f}));
  // The two zeros compare equal as floats but differ in the sign bit, which the stamp must notice.
  EXPECT_NE(glow_float_stamp(std::vector<float>{0.0f}), glow_float_stamp(std::vector<float>{-0.0f}));
  EXPECT_EQ(glow_float_stamp({}), 0u);
  // By hand for one float: h = 1, then (rotl(1, 5) ^ bits(1.0f)) × the constant.
  EXPECT_EQ(glow_float_stamp(std::vector<float>{1.0f}), (32ull ^ 0x3F800000ull) * 0x9E3779B185EBCA87ull);
}

TEST(OrbitCamera, TheProjectionHoldsItsFieldOfViewAndDepthTerms) {
  // Looking down −z from the origin: the view is no rotation, no translation.
  OrbitCamera camera;
  camera.yaw = 1.5707964f;
  camera.pitch = 0;
  camera.distance = 11;
  camera.target = {0, 0, -11};
  const Mat4 m = orbit_view_projection(camera, 1.0f);
  // 3.1218 is 1 / tan(0.31), a vertical field of view of 0.62 radians.
  EXPECT_NEAR(m[0], 3.1218047f, 1e-5f);
  EXPECT_NEAR(m[5], 3.1218047f, 1e-5f);
  // With clip depth running from -1 to 1, this term and m[14] correspond to a near plane at 0.18
  // and a far plane at 120.
  EXPECT_NEAR(m[10], -1.0030044f, 1e-5f);
  EXPECT_NEAR(m[14], -0.36054081f, 1e-5f);
  EXPECT_NEAR(m[11], -1.0f, 1e-6f);
  // Doubling the aspect halves the horizontal scale. Zero and NaN aspects are expected to give the
  // same scale as an aspect of 1.
  EXPECT_NEAR(orbit_view_projection(camera, 2.0f)[0], 3.1218047f / 2.0f, 1e-5f);
  EXPECT_NEAR(orbit_view_projection(camera, 0.0f)[0], 3.1218047f, 1e-5f);
  EXPECT_NEAR(orbit_view_projection(camera, NAN)[0], 3.1218047f, 1e-5f);
}

TEST(OrbitCamera, TheBasisIsOrthonormalAndFollowsYaw) {
  const OrbitCamera camera;
  const OrbitBasis b = orbit_camera_basis(camera);
  const auto dot = [](const Vec3& x, const Vec3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  EXPECT_NEAR(dot(b.right, b.right), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(b.up, b.up), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(b.right, b.up), 0.0f, 1e-5f);
  EXPECT_NEAR(dot(b.forward, b.up), 0.0f, 1e-5f);
  EXPECT_NEAR(b.right[1], 0.0f, 1e-6f);  // right stays level
  EXPECT_GT(b.up[1], 0.0f);
  // Straight above the target the cross product vanishes: right falls back.
  OrbitCamera overhead;
  overhead.pitch = 1.5707964f;
  overhead.yaw = 0;
  const OrbitBasis o = orbit_camera_basis(overhead);
  // A pitch of a quarter turn puts the eye above the target, so forward points straight down.
  EXPECT_NEAR(o.forward[1], -1.0f, 1e-5f);
}

TEST(OrbitCamera, ProjectionPlacesTheTargetInTheMiddleAndDropsWhatCannotBeSeen) {
  const OrbitCamera camera;
  const std::optional<ViewPoint> mid = project_to_view(camera, camera.target, 800, 600);
  ASSERT_TRUE(mid);
  EXPECT_NEAR(mid->x, 400.0f, 1e-2f);
  EXPECT_NEAR(mid->y, 300.0f, 1e-2f);
  // The eye has zero depth in its own view, so there is nothing to divide by and no point is
  // expected.
  EXPECT_FALSE(project_to_view(camera, orbit_camera_eye(camera), 800, 600));
  const OrbitBasis b = orbit_camera_basis(camera);
  const Vec3 eye = orbit_camera_eye(camera);
  // 200 units ahead of the eye lies past the far plane.
  const Vec3 beyond{eye[0] + b.forward[0] * 200, eye[1] + b.forward[1] * 200, eye[2] + b.forward[2] * 200};
  EXPECT_FALSE(project_to_view(camera, beyond, 800, 600));
  EXPECT_FALSE(project_to_view(camera, camera.target, 1, 600));
  // A point up the screen lands above the middle.
  const Vec3 above{b.up[0] * 0.5f, b.up[1] * 0.5f, b.up[2] * 0.5f};
  const std::optional<ViewPoint> up = project_to_view(camera, above, 800, 600);
  ASSERT_TRUE(up);
  // Screen y grows downwards, so higher on the screen means a value below 300.
  EXPECT_LT(up->y, 300.0f);
  EXPECT_NEAR(up->x, 400.0f, 1e-2f);
}

}  // namespace
}  // namespace mossvane
