// The three-dimensional brain view's driver, one frame at a time, as
// functions of what the pointer and the window did: the view model and
// scene from their caches, the orbit camera's gestures with the dead zones
// of the on-canvas controls, hover picking and selection, the renderer's
// status, the render target's size and budget, the per-node highlights and
// pulse sprites packed for the renderer with their change stamps, and the
// label box the view draws. The drawing side reads the frame these leave in
// the state and paints it.
//
// Interface thread only. Nothing fails: a target over budget turns into the
// renderer status the centre falls back on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "memory/memory_tab_state.hpp"

namespace mossvane {

struct MemoryOverview;

// What the pointer and window did over the graph rectangle this frame, in
// points relative to the rectangle's top-left corner.
struct BrainViewInput {
  float width = 0;
  float height = 0;
  float pixel_density = 1;
  bool minimised = false;
  // The pointer is over the view (and not over a window above it).
  bool hovered = false;
  std::optional<ViewPoint> pointer;
  float drag_dx = 0;
  float drag_dy = 0;
  bool primary_drag = false;
  bool secondary_drag = false;  // secondary or middle button
  bool clicked = false;         // released without a drag
  bool double_clicked = false;
  float scroll = 0;
  bool reset_clicked = false;
  bool clip_empty = false;
};

struct BrainLabel {
  std::string text;
  ViewPoint anchor;
  bool selected = false;
};

struct BrainViewOutcome {
  std::optional<std::string> clicked;
  bool background_clicked = false;
  std::optional<BrainLabel> label;
  // A frame waits in the state for the paint callback.
  bool paint = false;
  // Ask for the next frame in 33 ms.
  bool repaint_soon = false;
};

inline constexpr std::string_view kBrainControlsHover =
    "Click empty space to clear selection · drag to orbit · right-drag or middle-drag to pan · scroll to "
    "zoom · double-click empty space to reset.";
inline constexpr std::string_view kBrainResetHover =
    "Reset orbit, pan, and zoom. Double-click empty space also resets.";
inline constexpr std::string_view kBrainBudgetFailure = "3D framebuffer would exceed 64 MiB budget";

// The on-canvas controls' areas in a view `width` wide: x0, y0, x1, y1.
std::array<float, 4> brain_controls_area(float width);
std::array<float, 4> brain_reset_area(float width);

// Steps 1-2: the view model (with the pulses' focus ids) and the scene.
void build_brain_model_and_scene(MemoryCentreState& centre, const MemoryOverview& overview, bool minimised);
// Step 4: gestures, picking and clicks.
void handle_brain_pointer(BrainViewState& view, const BrainViewInput& in, BrainViewOutcome& out);
// Step 5: the centre's copy of the renderer's status.
void copy_glow_status(MemoryCentreState& centre);
// The render target for a view in points at a pixel density: ceil, at
// least 1 × 1, the larger side held to 2048.
std::array<std::uint32_t, 2> glow_target_size(float width, float height, float density);
std::uint64_t glow_target_bytes(std::array<std::uint32_t, 2> size);
// Step 6: the frame for the renderer, or a budget failure. True when made.
bool prepare_glow_frame(MemoryCentreState& centre, const BrainViewInput& in);
// Step 7.
std::optional<BrainLabel> brain_label(const BrainViewState& view, const BrainViewInput& in);

// The whole frame in order, with the pulses of this frame.
BrainViewOutcome drive_brain_view(MemoryCentreState& centre, const MemoryOverview& overview,
                                  const BrainViewInput& in, std::uint64_t now_ms, bool still);

// A label's shown text for a view `width` wide: cut to the character budget
// with "..." (none when the view is too small).
std::optional<std::string> brain_label_text(std::string_view text, float width, float height);
// The box's top-left corner for an anchor, or none when the box does not fit.
std::optional<ViewPoint> brain_label_corner(ViewPoint anchor, float box_w, float box_h, float width,
                                            float height);

}  // namespace mossvane
