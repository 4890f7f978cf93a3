// Where a frame's drawing differs from the frame before, so that a frame
// which changed a few pixels (the caret's blink, a clock) paints only
// those: on a software renderer, painting the whole window again is nearly
// all an idle editor's cost.
//
// `FrameDamage::compare` keeps a hash of each frame's draw lists, and
// where it finds rectangles (a software renderer, where painting them is
// what it saves) a copy of the lists as well. A list whose hash and size
// are the last frame's is checked against its copy and is the same; one
// that differs is matched against the last frame's copy: the triangles
// before and after the first and last that differ (the same vertices, the
// same texture, the same clip rectangle) are the same, and what the
// differing ones covered, before and after, is damaged. What geometry
// cannot tell damages the whole frame: a texture uploaded since (its name
// may be one freed for another picture), a draw callback (the 3D view
// paints by itself), another atlas, display, scale or clear colour, another
// number of lists, and the first frame. Without copies (a GPU paints the
// whole window at no cost worth saving) a frame is either the same as the
// last, by every list's hash and size, or painted whole.
//
// `FrameTarget` paints into a framebuffer of its own that outlives the
// frame, so what a partial frame leaves alone is still there, and copies it
// to the window's back buffer before the swap. Without framebuffer support
// it reports so and every frame paints whole, as before.
//
// Interface thread only, with the window's GL context current.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace mossvane {

// In the toolkit's coordinates, like a command's clip rectangle.
struct DamageRect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  friend bool operator==(const DamageRect&, const DamageRect&) = default;
};

struct FrameDamageResult {
  // Paint everything; otherwise paint `rects` (none: the frame is unchanged).
  bool full = true;
  std::vector<DamageRect> rects;
};

class FrameDamage {
 public:
  // `rectangles`: find the rectangles that changed (keeping copies of the
  // lists); otherwise only tell an unchanged frame from a changed one.
  explicit FrameDamage(bool rectangles = true) : rectangles_(rectangles) {}

  // Beyond this many rectangles they are painted as the one that holds them.
  static constexpr std::size_t kMaxRects = 6;
  // Pixels added around what changed, for antialiased edges and the
  // rounding of clip rectangles to whole pixels.
  static constexpr float kMarginPixels = 2.0f;

  // Compares `data` (the frame about to be painted, with `clear` behind
  // it, after `textures` uploads) with the last frame compared, and keeps
  // it for the next.
  FrameDamageResult compare(const ImDrawData& data, const ImVec4& clear, std::uint64_t textures);
  // The next frame paints whole (the target was made afresh, say).
  void invalidate() { valid_ = false; }

 private:
  struct List {
    std::uint64_t hash = 0;
    std::size_t vtx_count = 0;
    std::size_t idx_count = 0;
    std::size_t cmd_count = 0;
    // The copy, when rectangles are found.
    std::vector<ImDrawVert> vtx;
    std::vector<ImDrawIdx> idx;
    std::vector<ImDrawCmd> cmd;
  };
  bool rectangles_ = true;
  bool valid_ = false;
  std::vector<List> lists_;
  ImVec2 display_pos_{};
  ImVec2 display_size_{};
  ImVec2 scale_{};
  ImVec4 clear_{};
  const ImFontAtlas* atlas_ = nullptr;
  ImTextureID atlas_texture_{};
  std::uint64_t textures_ = 0;
};

// A hash of a draw list's vertices, indices and commands.
std::uint64_t draw_list_hash(const ImDrawList& list);

// A scissor box as the GL backend sets it for a command's clip rectangle,
// in framebuffer pixels from the bottom left, ends excluded.
struct ScissorBox {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const ScissorBox&, const ScissorBox&) = default;
};
ScissorBox backend_scissor(const ImVec4& clip, const ImDrawData& data);
// A clip rectangle for which the backend sets exactly the part of
// `clip`'s own box inside `area` (an empty one when nothing is left).
ImVec4 clip_within(const ImVec4& clip, const ScissorBox& area, const ImDrawData& data);

// The framebuffer pixels `rect` paints, held to the framebuffer (as the
// backend's scissor box).
ScissorBox framebuffer_box(const DamageRect& rect, const ImDrawData& data);

// Paints `data` only inside `rect`: every command's clip rectangle is
// narrowed to it for the call (the backend skips those left empty), and
// the rectangle is cleared to `clear` first with the backend's own pixel
// rounding, so what is cleared is exactly what is painted again.
void paint_draw_data_within(ImDrawData& data, const DamageRect& rect, const ImVec4& clear);

class FrameTarget {
 public:
  FrameTarget();
  ~FrameTarget();
  FrameTarget(const FrameTarget&) = delete;
  FrameTarget& operator=(const FrameTarget&) = delete;

  // Binds the target for a frame of `width` x `height` pixels. False when
  // there is no usable target: paint into the window itself. `fresh` is
  // set when the target was (re)made and holds nothing yet.
  bool begin(int width, int height, bool& fresh);
  // Copies the target to the window's back buffer and binds that again.
  void finish();
  // The same for only `boxes` of it (the rest of the back buffer is left
  // as it is, to be shown only where the boxes are).
  void finish(const std::vector<ScissorBox>& boxes);
  // Binds the window's own framebuffer again without copying (the frame
  // changed nothing, and the window still shows the last one).
  void rest();

 private:
  struct Gl;
  Gl* gl_ = nullptr;
  bool broken_ = false;
  unsigned framebuffer_ = 0;
  unsigned colour_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace mossvane
