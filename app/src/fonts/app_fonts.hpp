// The application's fonts, built on the boot thread into a private atlas
// that the interface thread later installs: DejaVu Sans (text and display
// sizes) and DejaVu Sans Mono, each with the Phosphor icons, Noto Sans
// Symbols, Noto Sans CJK and Symbola's emoji merged in (the monospace face
// takes what it lacks from DejaVu Sans), and the "matrix" family (the
// katakana subset) of its own. The system fonts are read from the Debian
// packages' paths; a font that is missing is left out (ImGui's built-in
// font stands in for text).
//
// The atlas holds a small base set at first and grows with the characters
// the window draws (atlas_plan.hpp, glyph_growth.hpp), so start-up
// rasterises a few thousand small glyphs instead of every glyph the faces
// could draw.
//
// `build_app_fonts` on any thread (it touches no ImGui context);
// `install_app_fonts` on the interface thread, outside a frame, with the GL
// back end running.
#pragma once

#include <imgui.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fonts/font_files.hpp"
#include "fonts/native_text.hpp"

namespace mossvane {

struct AtlasDeleter {
  void operator()(ImFontAtlas* atlas) const;
};
using AtlasPtr = std::unique_ptr<ImFontAtlas, AtlasDeleter>;

struct AtlasPlan;

struct AppFonts {
  AtlasPtr atlas;  // built, not yet installed
  // What the atlas was built from, to build it again with more glyphs.
  std::shared_ptr<const AtlasPlan> plan;
  // The glyph ranges the atlas's font configurations point at.
  std::shared_ptr<const std::vector<std::vector<ImWchar>>> ranges;
  // The atlas's font for each of the plan's fonts (null where none loaded).
  std::vector<ImFont*> by_index;
  ImFont* text = nullptr;
  ImFont* display = nullptr;
  ImFont* mono = nullptr;
  ImFont* italic = nullptr;  // DejaVu Sans slanted by FreeType, text size
  ImFont* matrix = nullptr;  // null when the subset did not load
  bool icons = false;        // Phosphor merged
  bool symbols = false;      // Noto Sans Symbols merged
  // Copies of the text, italic and monospace faces rasterised at the small
  // sizes the views draw them at, each face's smallest first.
  std::vector<std::pair<const ImFont*, std::vector<NativeFace>>> small_faces;
};

AppFonts build_app_fonts(float text_size = 14.0f);

// Hands the atlas to the ImGui context (which then owns it), frees the
// splash atlas, re-uploads the font texture and lets the atlas grow with
// the characters drawn from now on.
void install_app_fonts(AppFonts& fonts);

// Draws small text from `fonts.small_faces` from now on (the atlas must be
// the one the context draws with). `install_app_fonts` does this.
void use_small_faces(const AppFonts& fonts);

// Frees the font texture `install_app_fonts` made, while the GL context is
// still current (the GL back end frees only its own), and stops drawing
// from the small faces.
void release_app_fonts_texture();

}  // namespace mossvane
