/*
 * Lays out memory graph nodes as a flattened spiral of coloured sprites and turns their links into
 * short curved polylines. Nodes are placed first, because each link is looked up by node id and
 * judged near or far from the finished positions. Surviving links are then sorted, limited per
 * node, per far link and in total, and drawn through the same arc helpers that the header exposes.
 * Positions depend on a node's index, category and the node count, with hashed jitter in place of
 * a random generator, so a rebuild repeats them.
 */
#include "brain/view3d/glow_scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "base/float_order.hpp"

namespace mossvane {

namespace {

// Every step (xor with a right shift, multiplication by an odd number) can be undone modulo 2^32,
// so different inputs never collide. Zero maps to zero.
std::uint32_t lowbias32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Divides in double, then narrows: inputs hashing near 2^32 round up to exactly 1.0f, so the range
// includes both ends.
float scene_rand(std::uint32_t x) {
  return static_cast<float>(static_cast<double>(lowbias32(x)) / 4294967296.0);
}

float azimuth(const Vec3& p) { return std::atan2(p[2], p[0]); }

float azimuth_gap(const Vec3& a, const Vec3& b) {
  float gap = std::fabs(azimuth(a) - azimuth(b));
  // atan2 jumps from pi to minus pi behind the axis, so the raw difference can reach two pi.
  // Azimuths 3.0 and -3.0 differ by 6.0, which folds to about 0.28.
  if (gap > std::numbers::pi_v<float>) gap = 2.0f * std::numbers::pi_v<float> - gap;
  return gap;
}

constexpr float kFarGap = 0.85f;

struct EdgeClassLook {
  float r, g, b, alpha;
};
constexpr EdgeClassLook kEdgeClasses[3] = {
    {0.62f, 0.84f, 0.98f, 1.0f},
    {0.78f, 0.70f, 0.52f, 0.9f},
    {0.48f, 0.54f, 0.66f, 0.7f},
};

int edge_class(std::uint8_t kind) {
  if (kind >= 6) return 2;
  if (kind == 2) return 1;
  return 0;
}

float scene_length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct Candidate {
  std::size_t from;
  std::size_t to;
  float weight;
  int cls;
  bool far;
};

}  // namespace

std::array<float, 3> glow_category_colour(std::uint8_t category) {
  static constexpr std::array<std::array<float, 3>, 5> kPalette = {{
      {1.0f, 0.70588237f, 0.32941177f},
      {0.3529412f, 0.81960785f, 0.9019608f},
      {0.22352941f, 0.8509804f, 0.5411765f},
      {0.6156863f, 0.54901963f, 1.0f},
      {0.8784314f, 0.41568628f, 0.81960785f},
  }};
  // Categories past the palette share its last colour, so no value reads outside the table.
  return kPalette[std::min<std::size_t>(category, kPalette.size() - 1)];
}

Vec3 quadratic_point(const Vec3& a, const Vec3& c, const Vec3& b, float t) {
  const float u = 1.0f - t;
  Vec3 p{};
  for (std::size_t k = 0; k < 3; ++k) p[k] = u * u * a[k] + 2.0f * u * t * c[k] + t * t * b[k];
  return p;
}

ArcControl edge_arc_control_point(const Vec3& a, const Vec3& b) {
  ArcControl out;
  out.far = azimuth_gap(a, b) > kFarGap;
  const Vec3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float d = scene_length(ab);
  // Coincident ends have no direction; the vertical stands in and avoids dividing by zero.
  const Vec3 u = d < 0.000001f ? Vec3{0, 1, 0} : Vec3{ab[0] / d, ab[1] / d, ab[2] / d};
  // The bow grows with the chord but stays bounded: at length 1 a near link lifts 0.18 and a far
  // one 0.10, while a near link of length 3 would get 0.54 and is held to 0.42.
  const float lift =
      out.far ? std::min(0.28f, std::max(0.05f, 0.10f * d)) : std::min(0.42f, std::max(0.08f, 0.18f * d));
  const Vec3 m{(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f};
  const float mu = m[0] * u[0] + m[1] * u[1] + m[2] * u[2];
  // The vector from the midpoint to the origin, less its part along the edge, so the bow is
  // perpendicular to the chord. It vanishes when the chord's line runs through the origin, and the
  // next step then bows upwards.
  const Vec3 q{-m[0] + u[0] * mu, -m[1] + u[1] * mu, -m[2] + u[2] * mu};
  const float ql = scene_length(q);
  const Vec3 qh = ql < 0.000001f ? Vec3{0, 1, 0} : Vec3{q[0] / ql, q[1] / ql, q[2] / ql};
  out.point = {m[0] + qh[0] * lift, m[1] + qh[1] * lift, m[2] + qh[2] * lift};
  out.point[1] -= 0.1f * std::min(std::fabs(m[1]), 0.22f);
  return out;
}

void append_edge_segments(std::vector<EdgeSegment>& into, const std::vector<EdgeSegment>& more) {
  into.insert(into.end(), more.begin(), more.end());
}

// Seeding with the length and rotating before each xor makes the result depend on count and order.
// An empty list gives 0.
std::uint64_t glow_float_stamp(const std::vector<float>& floats) {
  std::uint64_t h = floats.size();
  for (const float f : floats) {
    const auto p = static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(f));
    h = (std::rotl(h, 5) ^ p) * 0x9E3779B185EBCA87ull;
  }
  return h;
}

std::uint64_t build_glow_scene(GlowScene& scene, const GraphViewModel& model, std::uint64_t key,
                               const std::vector<std::string>& highlight_ids, std::uint64_t stamp) {
  return build_glow_scene(scene, model.nodes, model.edges, key, highlight_ids, stamp);
}

std::uint64_t build_glow_scene(GlowScene& scene, const std::vector<BrainGraphNode>& nodes,
                               const std::vector<BrainGraphLink>& edges, std::uint64_t key,
                               const std::vector<std::string>& highlight_ids, std::uint64_t stamp) {
  // Without highlights the key is used unchanged. Nodes and edges are not compared, so a caller
  // that changes them must also move the key or the stamp, or call invalidate().
  const std::uint64_t folded = highlight_ids.empty() ? key : key ^ graph_focus_hash(highlight_ids);
  if (scene.valid && scene.key == folded && scene.stamp == stamp) return scene.stamp;
  scene.nodes.clear();
  scene.segments.clear();
  scene.valid = true;
  scene.key = folded;
  scene.stamp = stamp;
  scene.builds += 1;

  const std::size_t n = std::min(nodes.size(), kGlowSceneNodeLimit);
  // The views point into the caller's nodes, not into scene.nodes, whose strings can move as that
  // vector grows.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < n; ++i) {
    const BrainGraphNode& node = nodes[i];
    const auto s = static_cast<std::uint32_t>(49407u + static_cast<std::uint32_t>(i) * 0x9E3779B9u);
    // The half step centres each node in its share of the disc: a single node gets 0.5, a radius
    // of about 2.0. With no nodes the loop never runs, so n is not zero here.
    const float m = std::min((static_cast<float>(i) + 0.5f) / static_cast<float>(n), 1.0f);
    // The square root spreads nodes roughly evenly by area, and the 0.16 floor keeps them at least
    // 0.42 from the axis.
    const float rho = (std::sqrt(m) * 0.84f + 0.16f) * kGlowSceneRadius;
    const std::uint8_t category = graph_category(node);
    // Each category starts a fifth of a turn after the previous one; radius and index add the
    // twist, and the jitter stays within 0.14 radians.
    const float angle = rho * 0.85f + static_cast<float>(category) * 1.2566371f +
                        static_cast<float>(i) * 2.3999631f * 0.015f + (scene_rand(s - 7614u) - 0.5f) * 0.28f;
    const float outer = 1.0f - m;
    GlowNode g;
    g.id = node.id;
    // An empty label counts as blank too, since all_of holds on an empty range.
    const bool blank = std::all_of(node.label.begin(), node.label.end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
    g.label = blank ? node.id : node.label;
    g.position = {rho * std::cos(angle),
                  (scene_rand(s) - 0.5f) * 0.16f * outer * outer +
                      (outer * 0.6f + 0.4f) * (scene_rand(s - 28434u) - 0.5f) * 0.42f,
                  rho * std::sin(angle)};
    g.highlighted = std::find(highlight_ids.begin(), highlight_ids.end(), node.id) != highlight_ids.end();
    std::array<float, 3> rgb = glow_category_colour(category);
    if (g.highlighted) {
      rgb[0] = std::min(rgb[0] * 0.72f + 0.28f, 1.0f);
      rgb[1] = std::min(rgb[1] * 0.72f + 0.28f, 1.0f);
      rgb[2] = std::min(rgb[2] * 0.72f + 0.22f, 1.0f);
    }
    g.colour = {rgb[0], rgb[1], rgb[2], 1.0f};
    float w = graph_weight(node);
    // clamp would pass NaN through and give the sprite a NaN radius.
    if (std::isnan(w)) w = 0.15f;
    g.radius = std::sqrt(std::clamp(w, 0.15f, 2.5f)) * 0.048f + 0.022f;
    if (g.highlighted) g.radius *= 1.32f;
    index.emplace(std::string_view(nodes[i].id), i);  // the first node of an id wins
    scene.nodes.push_back(std::move(g));
  }

  std::vector<Candidate> candidates;
  for (const BrainGraphLink& edge : edges) {
    const auto from = index.find(edge.from);
    const auto to = index.find(edge.to);
    // Links to unknown ids, or to nodes beyond the node limit, are dropped.
    if (from == index.end() || to == index.end()) continue;
    const bool far =
        azimuth_gap(scene.nodes[from->second].position, scene.nodes[to->second].position) > kFarGap;
    candidates.push_back({from->second, to->second, edge.weight, edge_class(graph_edge_kind(edge)), far});
  }
  // Near links come before far ones, then heavier before lighter, so the limits below cut the
  // least important. Index ties keep the order repeatable, and f32_total_cmp is used because a
  // plain less-than on NaN breaks the ordering the sort needs.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.far != b.far) return !a.far;
    if (const int c = f32_total_cmp(a.weight, b.weight); c != 0) return c > 0;
    if (a.from != b.from) return a.from < b.from;
    return a.to < b.to;
  });
  std::vector<std::uint8_t> used(n, 0);
  std::size_t far_drawn = 0;
  for (const Candidate& c : candidates) {
    // Each link adds four segments and 288 is a multiple of four, so the list ends on a whole
    // link, the 72nd at most.
    if (scene.segments.size() > kGlowSceneSegmentLimit - 1) break;
    // A node takes part in at most four drawn links. Skipped links use up none of that allowance.
    if (c.from == c.to || used[c.from] > 3 || used[c.to] > 3) continue;
    if (c.far && far_drawn >= kGlowSceneFarEdgeLimit) continue;
    if (used[c.from] < 255) used[c.from] += 1;
    if (used[c.to] < 255) used[c.to] += 1;
    if (c.far) far_drawn += 1;
    const EdgeClassLook& look = kEdgeClasses[c.cls];
    const float weight = std::isnan(c.weight) ? 0.0f : std::clamp(c.weight, 0.0f, 1.0f);
    // A weight of 0.5 gives 0.19; the middle class scales it to 0.171, and a far link drops to
    // about 0.072.
    float alpha = (weight * 0.22f + 0.08f) * look.alpha;
    if (c.far) alpha *= 0.42f;
    const Vec3& a = scene.nodes[c.from].position;
    const Vec3& b = scene.nodes[c.to].position;
    const Vec3 control = edge_arc_control_point(a, b).point;
    Vec3 previous = a;
    // Quarter steps are exact in floating point, so the last point is taken at t = 1, and each
    // segment starts where the previous one ended.
    for (int step = 1; step <= 4; ++step) {
      const Vec3 next = quadratic_point(a, control, b, static_cast<float>(step) * 0.25f);
      scene.segments.push_back(EdgeSegment{{look.r, look.g, look.b, alpha}, previous, next});
      previous = next;
    }
  }
  return scene.stamp;
}

}  // namespace mossvane
