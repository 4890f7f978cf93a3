// The star map's OpenGL renderer: draws a prepared frame (edges, live pulse
// trails, glowing node sprites) into a private colour and depth target of
// the view's pixel size and blits it into the framebuffer the toolkit was
// drawing into, saving and restoring every piece of GL state it touches.
// GL objects are made on the first paint, kept in the shared renderer
// across frames and freed at exit. Any failure becomes the renderer's
// status text, after which it draws nothing; the memory centre then shows
// the flat map with that text.
//
// Interface thread, with the window's GL context current, during the
// toolkit's painting (the paint callback) or at exit. Holds the renderer's
// lock for the whole paint.
#pragma once

#include <imgui.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "memory/brain_glow/glow_gl.hpp"
#include "memory/memory_centre_state.hpp"

namespace mossvane {

// Where to paint, in physical pixels measured from the framebuffer's
// bottom-left corner, and the clip rectangle (x, y, width, height) the blit
// is held to.
struct GlowViewport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::optional<std::array<int, 4>> clip;
};

void paint_brain_glow(GlowRenderer& renderer, const GlowViewport& viewport, const GlowFrame& frame);

// Frees the GL objects and marks the renderer and the centre's copy shut
// down; the cached scene is dropped.
void release_brain_glow(MemoryCentreState& centre);

// A linked program or the failure's text.
struct GlowProgram {
  GLuint program = 0;
  std::string error;
};
GlowProgram link_glow_program(const GlowGl& gl, const std::string& header, const char* vertex,
                              const char* fragment,
                              const std::vector<std::pair<const char*, GLuint>>& attributes);
// Gives the target storage of the size; the failure's text when incomplete.
std::optional<std::string> build_glow_target(const GlowGl& gl, GlowResources& resources, std::uint32_t width,
                                             std::uint32_t height);

// Registers the paint of `view`'s frame over `rect` (screen points) in the
// draw list, followed by the toolkit's own state reset. Nothing when the
// view holds no frame or the clip rectangle is empty.
void add_brain_glow_paint(ImDrawList& list, BrainViewState& view, const ImVec2& min, const ImVec2& max);

}  // namespace mossvane
