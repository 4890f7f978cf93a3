/*
 * Turns one frame of pointer and window input into camera moves, a hover and selection, a label,
 * and packed floats for the renderer. drive_brain_view sets the order: the scene is built first so
 * that picking and packing index the same nodes, gestures then move the camera, and the frame and
 * label are made with that camera. BrainViewState carries the results between steps and into the
 * next frame. A minimised view stops after the scene and pulse work and keeps no frame.
 */
#include "memory/brain_view/brain_view.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturating.hpp"
#include "base/utf8.hpp"
#include "fmt/format.h"
#include "memory/brain_view/brain_pulses.hpp"
#include "memory/memory_centre.hpp"

namespace mossvane {

namespace {

bool inside(const std::array<float, 4>& r, const ViewPoint& p) {
  return p.x >= r[0] && p.x <= r[2] && p.y >= r[1] && p.y <= r[3];
}

void push_floats(std::vector<float>& out, std::initializer_list<float> values) {
  out.insert(out.end(), values.begin(), values.end());
}

// Writes from, to, colour: the ten floats of kGlowSegmentFloats. Edges and live trails both go
// through here, so they share one layout.
void push_segment(std::vector<float>& out, const EdgeSegment& s) {
  push_floats(out, {s.from[0], s.from[1], s.from[2], s.to[0], s.to[1], s.to[2], s.colour[0], s.colour[1],
                    s.colour[2], s.colour[3]});
}

// Blends up to 65% of the way to white as i goes from 0 to 1: c = 0.5 with i = 0.5 gives 0.5 ×
// 0.675 + 0.325 = 0.6625.
float channel_toward_white(float c, float i) {
  return std::clamp(c * (1.0f - 0.65f * i) + 0.65f * i, 0.0f, 1.0f);
}

}  // namespace

std::array<float, 4> brain_controls_area(float width) { return {width - 142, 6, width - 64, 28}; }
std::array<float, 4> brain_reset_area(float width) { return {width - 58, 6, width - 6, 28}; }

void build_brain_model_and_scene(MemoryCentreState& centre, const MemoryOverview& overview, bool minimised) {
  BrainViewState& view = centre.brain_view;
  // The multiplier keeps the two counters apart: misses 1 with version 5 gives 1000008, misses 2
  // with version 5 gives 2000011.
  const std::uint64_t key = centre.overview_misses * 1000003ull + centre.data_version;
  if (!minimised) {
    const GraphViewModel model = build_graph_view_model(view.model_cache, overview.candidate_nodes,
                                                        overview.candidate_edges, view.focus_ids, key);
    view.live_reserved = model.focus_added;
    view.additional = model.focus_skipped;
    // The scene's key is the model's: a filter change rebuilds the model
    // without touching the data version, and the scene must follow it.
    build_glow_scene(view.scene, model, key, model.focus_ids, view.model_cache.stamp);
    return;
  }
  // Minimised, the model is not rebuilt: the scene comes straight from the overview's lists, with
  // no focus ids and the model cache's present stamp.
  const bool explore = centre.explore;
  build_glow_scene(view.scene, explore ? overview.candidate_nodes : overview.shown_nodes,
                   explore ? overview.candidate_edges : overview.shown_edges, key, {},
                   view.model_cache.stamp);
}

void handle_brain_pointer(BrainViewState& view, const BrainViewInput& in, BrainViewOutcome& out) {
  if (!in.hovered || !in.pointer) {
    view.hovered.reset();
    return;
  }
  const ViewPoint p = *in.pointer;
  if (inside(brain_controls_area(in.width), p)) {
    view.hovered.reset();
    return;
  }
  if (inside(brain_reset_area(in.width), p)) {
    view.hovered.reset();
    return;  // the button itself still works
  }
  // view.hovered is still the previous frame's pick here. Testing it after the reset further down
  // would let a double-click on a node reset the camera too.
  if (in.double_clicked && !view.hovered) view.camera = OrbitCamera{};
  if (in.primary_drag) {
    view.camera.yaw += in.drag_dx * 0.01f;
    view.camera.pitch = std::clamp(view.camera.pitch - in.drag_dy * 0.01f, -1.45f, 1.45f);
  }
  if (in.secondary_drag) {
    // Panning scales with distance: at distance 11, k is 0.0275 and a 40-point drag shifts the
    // target by 1.1 units.
    const float k = 0.0025f * view.camera.distance;
    const OrbitBasis b = orbit_camera_basis(view.camera);
    for (std::size_t i = 0; i < 3; ++i)
      view.camera.target[i] += b.right[i] * (-in.drag_dx * k) + b.up[i] * (in.drag_dy * k);
  }
  if (in.scroll != 0) {
    // The clamp bounds one frame's zoom however large the scroll. A NaN passes through std::clamp,
    // and the isnormal test turns it into a factor of 1.
    float f = std::clamp(1.0f - in.scroll * 0.0015f, 0.5f, 1.8f);
    if (!std::isnormal(f)) f = 1.0f;
    view.camera.distance = std::clamp(view.camera.distance * f, 2.4f, 28.0f);
  }
  view.hovered.reset();
  // The pick radius squared, 14 × 14 points, compared with squared distances. Picking comes after
  // the gestures, so it uses the camera they leave.
  float best = 196.0f;
  for (std::size_t i = 0; i < view.scene.nodes.size(); ++i) {
    const std::optional<ViewPoint> at =
        project_to_view(view.camera, view.scene.nodes[i].position, in.width, in.height);
    if (!at) continue;
    const float dx = at->x - p.x;
    const float dy = at->y - p.y;
    const float d = dx * dx + dy * dy;
    // The first hit may lie exactly on the radius; later ones must be strictly nearer, so of two
    // equally near nodes the lower index wins.
    if (d <= best && (!view.hovered || d < best)) {
      best = d;
      view.hovered = i;
    }
  }
  if (in.clicked) {
    if (view.hovered) {
      view.selected = view.scene.nodes[*view.hovered].id;
      out.clicked = view.selected;
    } else {
      out.background_clicked = true;
    }
  }
}

void copy_glow_status(MemoryCentreState& centre) {
  // Once the centre's copy says ShutDown, no later renderer status replaces it.
  if (centre.renderer_status.kind == RendererStatus::Kind::ShutDown || !centre.glow_renderer) return;
  const std::lock_guard lock(centre.glow_renderer->lock);
  centre.renderer_status = centre.glow_renderer->status;
}

std::array<std::uint32_t, 2> glow_target_size(float width, float height, float density) {
  const auto side = [&](float points) {
    const double px = std::ceil(static_cast<double>(points) * static_cast<double>(density));
    // The negated comparison sends NaN, as well as zero and negative sizes, to 1. The upper bound
    // keeps an infinite size finite for the scaling below.
    return !(px >= 1.0) ? 1.0 : std::min(px, 1e9);
  };
  double w = side(width);
  double h = side(height);
  const double larger = std::max(w, h);
  if (larger > 2048.0) {
    // One factor for both sides keeps the proportions: 3000 × 2000 becomes 2048 × 1365. Flooring
    // could take a very thin side to 0, hence the minimum.
    const double scale = 2048.0 / larger;
    w = std::max(std::floor(w * scale), 1.0);
    h = std::max(std::floor(h * scale), 1.0);
  }
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::uint64_t glow_target_bytes(std::array<std::uint32_t, 2> size) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(size[0]) * size[1];
  // Eight bytes per pixel. The product of two 32-bit sides fits in 64 bits, but eight times it may
  // not, so it saturates.
  const std::uint64_t bytes = pixels > UINT64_MAX / 8 ? UINT64_MAX : pixels * 8;
  return saturating_add<std::uint64_t>(bytes, kGlowBufferBytes);
}

bool prepare_glow_frame(MemoryCentreState& centre, const BrainViewInput& in) {
  BrainViewState& view = centre.brain_view;
  // Cleared before the early returns, so a refused frame never leaves the previous one waiting to
  // be painted.
  view.frame.reset();
  if (centre.view_mode != GraphViewMode::ThreeD || centre.renderer_status.falls_back()) return false;
  const std::array<std::uint32_t, 2> size = glow_target_size(in.width, in.height, in.pixel_density);
  view.target_size = size;
  view.target_density = in.pixel_density;
  view.target_bytes = glow_target_bytes(size);
  if (view.target_bytes > kGlowMemoryCap) {
    centre.renderer_status = {RendererStatus::Kind::Failed, std::string(kBrainBudgetFailure)};
    return false;
  }
  GlowFrame frame;
  const std::size_t node_count = std::min(view.scene.nodes.size(), kGlowNodeCapacity);
  frame.node_floats.reserve((node_count + view.sparks.size()) * kGlowNodeFloats);
  for (std::size_t i = 0; i < node_count; ++i) {
    const GlowNode& g = view.scene.nodes[i];
    float radius = g.radius;
    float r = g.colour[0], gr = g.colour[1], b = g.colour[2];
    float alpha = g.colour[3] * 0.86f;
    // Selection, hover and pulse apply in this order, each multiplying the radius the one before
    // left.
    if (view.selected && *view.selected == g.id) {
      radius *= 1.48f;
      r = std::min(r * 0.68f + 0.32f, 1.0f);
      gr = std::min(gr * 0.68f + 0.32f, 1.0f);
      b = std::min(b * 0.68f + 0.32f, 1.0f);
      alpha = 1.0f;
    }
    if (view.hovered && *view.hovered == i) {
      radius *= 1.22f;
      alpha = std::max(alpha, 0.92f);
    }
    float pulse = 0;
    // An id may be listed more than once; its strongest entry counts and the entries do not add
    // up.
    for (const auto& [id, intensity] : view.pulse_intensity) {
      if (id == g.id) pulse = std::max(pulse, intensity);
    }
    if (pulse > 0) {
      radius *= 1.0f + 0.9f * pulse;
      r = channel_toward_white(r, pulse);
      gr = channel_toward_white(gr, pulse);
      b = channel_toward_white(b, pulse);
      alpha = std::min(alpha + 0.45f * pulse, 1.0f);
    }
    push_floats(frame.node_floats, {g.position[0], g.position[1], g.position[2], radius, r, gr, b, alpha});
  }
  for (const SparkSprite& s : view.sparks) {
    // Sparks share the node buffer and get only the room the nodes leave; those past the capacity
    // are dropped.
    if (frame.node_floats.size() / kGlowNodeFloats >= kGlowNodeCapacity) break;
    push_floats(frame.node_floats, {s.position[0], s.position[1], s.position[2], s.size, s.colour[0],
                                    s.colour[1], s.colour[2], s.colour[3]});
  }
  frame.edge_floats.reserve(view.scene.segments.size() * kGlowSegmentFloats);
  for (const EdgeSegment& s : view.scene.segments) push_segment(frame.edge_floats, s);
  const std::size_t trails = std::min(view.trails.size(), kGlowPulseCapacity);
  for (std::size_t i = 0; i < trails; ++i) push_segment(frame.pulse_floats, view.trails[i]);
  frame.node_stamp = glow_float_stamp(frame.node_floats);
  frame.pulse_stamp = glow_float_stamp(frame.pulse_floats);
  // Highlights alter node floats without a scene change, so those are stamped by content. Edge
  // floats come from the scene alone, so its key and stamp identify them.
  frame.edge_stamp = {view.scene.key, view.scene.stamp};
  const float aspect = size[1] == 0 ? 1.0f : static_cast<float>(size[0]) / static_cast<float>(size[1]);
  frame.view_proj = orbit_view_projection(view.camera, aspect);
  const OrbitBasis basis = orbit_camera_basis(view.camera);
  frame.camera_right = basis.right;
  frame.camera_up = basis.up;
  frame.pixel_size = size;
  frame.renderer = centre.glow_renderer;
  if (in.clip_empty) return false;
  view.frame = std::move(frame);
  return true;
}

std::optional<BrainLabel> brain_label(const BrainViewState& view, const BrainViewInput& in) {
  if (view.hovered && *view.hovered < view.scene.nodes.size() && in.pointer) {
    return BrainLabel{view.scene.nodes[*view.hovered].label, {in.pointer->x + 12, in.pointer->y + 10}, false};
  }
  if (!view.selected) return std::nullopt;
  for (const GlowNode& g : view.scene.nodes) {
    if (g.id != *view.selected) continue;
    const std::optional<ViewPoint> at = project_to_view(view.camera, g.position, in.width, in.height);
    // A selected node outside the view gets no label, rather than one pinned to the border.
    if (!at || at->x < 0 || at->y < 0 || at->x > in.width || at->y > in.height) return std::nullopt;
    return BrainLabel{g.label, {at->x + 10, at->y + 10}, true};
  }
  return std::nullopt;
}

BrainViewOutcome drive_brain_view(MemoryCentreState& centre, const MemoryOverview& overview,
                                  const BrainViewInput& in, std::uint64_t now_ms, bool still) {
  BrainViewOutcome out;
  build_brain_model_and_scene(centre, overview, in.minimised);
  build_pulse_visuals(centre.brain_view, now_ms, still);
  if (in.minimised) {
    centre.brain_view.frame.reset();
    return out;
  }
  handle_brain_pointer(centre.brain_view, in, out);
  // Done here because the button lies in a dead zone where handle_brain_pointer returns early. It
  // must come before the frame and label, which read the camera.
  if (in.reset_clicked) centre.brain_view.camera = OrbitCamera{};
  copy_glow_status(centre);
  out.paint = prepare_glow_frame(centre, in);
  out.label = brain_label(centre.brain_view, in);
  out.repaint_soon = centre.brain_view.pulses_running;
  return out;
}

std::optional<std::string> brain_label_text(std::string_view text, float width, float height) {
  if (width - 12 < 48 || height - 12 < 22) return std::nullopt;
  // About seven points a character: width 400 gives 55, held to 52. The check above leaves a width
  // of at least 60 and so a budget of at least 6, which keeps budget - 3 from wrapping.
  const auto budget =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(std::floor((width - 12) / 7), 4.0f)), 52);
  if (utf8_count(text) <= budget) return std::string(text);
  return fmt::format("{}...", utf8_cut(text, budget - 3));
}

std::optional<ViewPoint> brain_label_corner(ViewPoint anchor, float box_w, float box_h, float width,
                                            float height) {
  // This also meets std::clamp's need for ordered bounds: box_w up to width - 12 keeps width - 6 -
  // box_w at 6 or more.
  if (box_w > width - 12 || box_h > height - 12) return std::nullopt;
  return ViewPoint{std::clamp(anchor.x, 6.0f, width - 6 - box_w),
                   std::clamp(anchor.y, 6.0f, height - 6 - box_h)};
}

}  // namespace mossvane
