// The three-dimensional brain view's records: the view's own state (the
// view-model and scene caches, the orbit camera, hover and selection, this
// frame's live pulses), the prepared frame the GL paint callback draws, and
// the renderer's state shared with that callback under one lock. The GL
// objects are plain names here: only the renderer in the window's sources
// talks to GL.
//
// Interface thread only, except `GlowRenderer`, which the paint callback
// reads and writes under its lock (on the interface thread too, during the
// toolkit's painting).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brain/view3d/glow_scene.hpp"
#include "brain/view3d/graph_view_model.hpp"
#include "brain/view3d/orbit_camera.hpp"

namespace mossvane {

// The renderer's status, and the centre's copy of it.
struct RendererStatus {
  enum class Kind : std::uint8_t { NotStarted, Ready, Failed, ShutDown };
  Kind kind = Kind::NotStarted;
  std::string message;  // the failure's text
  bool falls_back() const { return kind == Kind::Failed || kind == Kind::ShutDown; }
  bool operator==(const RendererStatus&) const = default;
};

inline constexpr std::size_t kGlowNodeCapacity = 528;
inline constexpr std::size_t kGlowEdgeCapacity = 300;
inline constexpr std::size_t kGlowPulseCapacity = 128;
inline constexpr std::size_t kGlowNodeFloats = 8;
inline constexpr std::size_t kGlowSegmentFloats = 10;
inline constexpr std::uint64_t kGlowBufferBytes = 34048;   // the five buffers together
inline constexpr std::uint64_t kGlowMemoryCap = 67108864;  // 64 MiB

// GL object names (0 = none).
struct GlowResources {
  std::size_t node_capacity = kGlowNodeCapacity;
  std::size_t edge_capacity = kGlowEdgeCapacity;
  std::size_t pulse_capacity = kGlowPulseCapacity;
  std::uint32_t node_program = 0;
  std::uint32_t edge_program = 0;
  std::uint32_t node_vao = 0;
  std::uint32_t edge_vao = 0;
  std::uint32_t pulse_vao = 0;
  std::uint32_t corner_buffer = 0;
  std::uint32_t node_buffer = 0;
  std::uint32_t line_buffer = 0;
  std::uint32_t edge_buffer = 0;
  std::uint32_t pulse_buffer = 0;
  std::uint32_t framebuffer = 0;
  std::uint32_t colour_texture = 0;
  std::uint32_t depth_renderbuffer = 0;
};

struct GlowUploadMark {
  bool uploaded = false;
  std::array<std::uint64_t, 2> stamp{};
};

// Shared by the memory centre and the paint callback.
struct GlowRenderer {
  std::mutex lock;
  RendererStatus status;
  bool has_resources = false;
  GlowResources resources;
  bool has_target = false;
  std::array<std::uint32_t, 2> target_size{};
  std::uint64_t memory_bytes = 0;
  GlowUploadMark nodes;
  GlowUploadMark edges;
  GlowUploadMark pulses;
  // The shading-language text the context reported on the first paint.
  std::string shading_language;
  // Buffer writes made, for callers that check unchanged lists stay put.
  std::uint64_t uploads = 0;
};

// What one paint draws.
struct GlowFrame {
  std::vector<float> node_floats;   // 8 per node
  std::vector<float> edge_floats;   // 10 per segment: from, to, colour
  std::vector<float> pulse_floats;  // the same for the live trails
  Mat4 view_proj{};
  std::array<std::uint64_t, 2> edge_stamp{};
  std::uint64_t node_stamp = 0;
  std::uint64_t pulse_stamp = 0;
  std::array<float, 4> clear_colour{0.008f, 0.01f, 0.024f, 1.0f};
  Vec3 camera_right{};
  Vec3 camera_up{};
  std::array<std::uint32_t, 2> pixel_size{};
  std::shared_ptr<GlowRenderer> renderer;
};

// One retained activity event as the view copies it out of the log: the
// memory it lights (a link's to-side) and, for a link, both ends.
struct PulseEnd {
  std::string memory_id;
  std::uint8_t scope = 0;  // 0 project, 1 personal, 2 team
  bool operator==(const PulseEnd&) const = default;
};
struct PulseEvent {
  PulseEnd memory;
  std::optional<std::pair<PulseEnd, PulseEnd>> link;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint8_t kind = 0;
};

// The log's counters as last read.
struct ActivityTally {
  std::uint64_t dropped = 0;
  std::uint64_t merged = 0;
  std::uint64_t foreign = 0;
  std::uint64_t empty = 0;
  std::uint64_t truncated = 0;
  std::uint64_t expired = 0;
  bool operator==(const ActivityTally&) const = default;
};

struct SparkSprite {
  Vec3 position{};
  std::array<float, 4> colour{};
  float size = 0;
};

struct BrainViewState {
  GraphViewModelCache model_cache;
  GlowScene scene;
  OrbitCamera camera;
  std::optional<std::size_t> hovered;  // scene node index
  std::optional<std::string> selected;
  std::vector<std::pair<std::string, float>> pulse_intensity;
  std::vector<SparkSprite> sparks;
  std::vector<EdgeSegment> trails;
  // Last requested render target, in pixels, with the pixel density.
  std::optional<std::array<std::uint32_t, 2>> target_size;
  float target_density = 1;
  std::uint64_t target_bytes = 0;
  // Focus memories of the live pulses put into, and kept out of, the model.
  std::size_t live_reserved = 0;
  std::size_t additional = 0;
  // This frame's kept activity events and their distinct memory ids.
  std::vector<PulseEvent> events;
  std::vector<std::string> focus_ids;
  bool pulses_running = false;
  // The frame handed to the paint callback; it stays here until painted.
  std::optional<GlowFrame> frame;
  // Where the frame is painted, in screen points (x0, y0, x1, y1).
  std::array<float, 4> paint_rect{};
  // The press on the view has moved into a drag (so its release is no click).
  bool press_dragged = false;
};

}  // namespace mossvane
