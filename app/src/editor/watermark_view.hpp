// The empty editor: the faint mark, tinted from the theme's text colour,
// and the three shortcuts under it. The mark's pixels are handed in by the
// window (drawn once, uploaded once as "mossvane-watermark"); when there are
// none the texture is one clear pixel and the grid still shows.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <functional>

#include "editor/preview_textures.hpp"

namespace mossvane {

struct WatermarkSource {
  // Straight RGBA rows of the mark, side × side; empty when unavailable.
  std::function<std::vector<std::uint8_t>(int side)> pixels;
  int side = 512;
};

void show_editor_watermark(const PreviewTextures& textures, const WatermarkSource& source);
void show_shortcut_grid();

}  // namespace mossvane
