// Loads the interface fonts into an ImGui font atlas and builds it, with
// FreeType as the rasteriser: DejaVu Sans for text and, at a larger size,
// for display texts. When the font file is missing, empty or not a font,
// ImGui's built-in font stands in, so the window always has something to
// draw with.
//
// Interface thread only (or any thread owning the atlas); it never fails,
// it falls back.
#pragma once

#include <imgui.h>

#include <string>

#include "fonts/font_files.hpp"

namespace mossvane {

inline constexpr const char* kDefaultUiFontPath = kDejaVuSansPath;
inline constexpr float kTextFontSize = 14.0f;
inline constexpr float kDisplayFontSize = 36.0f;

struct UiFonts {
  ImFont* text = nullptr;     // the default font of every window
  ImFont* display = nullptr;  // large titles; the text font when falling back
  bool from_file = false;     // false when ImGui's built-in font stands in
};

// Replaces the atlas's fonts with the interface fonts and builds it.
UiFonts load_ui_fonts(ImFontAtlas& atlas, const std::string& ttf_path = kDefaultUiFontPath);

}  // namespace mossvane
