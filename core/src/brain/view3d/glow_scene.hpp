// The three-dimensional brain's scene: node sprites placed on a flattened
// golden-angle spiral around the vertical axis (the same places every time
// for the same node order), coloured by category, and a short list of line
// segments approximating curved edges between them. The scene is cached
// under a key and the memory data's invalidation stamp and rebuilt only
// when one of them moves. Also the hash that stamps a list of floats, so
// the renderer can skip uploading a list that did not change.
//
// Pure; any thread (the cache belongs to its caller's thread). Nothing fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "brain/view3d/graph_view_model.hpp"
#include "brain/view3d/orbit_camera.hpp"

namespace mossvane {

inline constexpr std::size_t kGlowSceneNodeLimit = 400;
inline constexpr std::size_t kGlowSceneSegmentLimit = 288;
inline constexpr std::size_t kGlowSceneFarEdgeLimit = 10;
inline constexpr float kGlowSceneRadius = 2.65f;

struct GlowNode {
  std::string id;
  std::string label;
  std::array<float, 4> colour{};
  Vec3 position{};
  float radius = 0;
  bool highlighted = false;
  bool operator==(const GlowNode&) const = default;
};

// Ten floats: colour (r, g, b, a), then the two end points.
struct EdgeSegment {
  std::array<float, 4> colour{};
  Vec3 from{};
  Vec3 to{};
  bool operator==(const EdgeSegment&) const = default;
};

struct GlowScene {
  bool valid = false;
  std::uint64_t key = 0;
  std::uint64_t stamp = 0;
  std::vector<GlowNode> nodes;
  std::vector<EdgeSegment> segments;
  // Rebuilds performed, for callers that check the cache held.
  std::uint64_t builds = 0;
  void invalidate() { valid = false; }
};

// The category colours (memory, artifact, skill, and two more), shared
// with the flat map.
std::array<float, 3> glow_category_colour(std::uint8_t category);

// Rebuilds the scene from the nodes and edges unless it is valid for the
// same key (folded with the highlight ids' hash) and `stamp`; returns the
// scene's stamp.
std::uint64_t build_glow_scene(GlowScene& scene, const std::vector<BrainGraphNode>& nodes,
                               const std::vector<BrainGraphLink>& edges, std::uint64_t key,
                               const std::vector<std::string>& highlight_ids, std::uint64_t stamp);
std::uint64_t build_glow_scene(GlowScene& scene, const GraphViewModel& model, std::uint64_t key,
                               const std::vector<std::string>& highlight_ids, std::uint64_t stamp);

struct ArcControl {
  Vec3 point{};
  bool far = false;
};
// The control point of the quadratic curve from `a` to `b`, bowed towards
// the vertical axis; far when the ends' azimuths lie more than 0.85 apart.
ArcControl edge_arc_control_point(const Vec3& a, const Vec3& b);
// (1 − t)² a + 2 (1 − t) t c + t² b.
Vec3 quadratic_point(const Vec3& a, const Vec3& c, const Vec3& b, float t);

void append_edge_segments(std::vector<EdgeSegment>& into, const std::vector<EdgeSegment>& more);

// A 64-bit stamp of a float list, by the floats' bit patterns.
std::uint64_t glow_float_stamp(const std::vector<float>& floats);

}  // namespace mossvane
