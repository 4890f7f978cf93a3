// Installs a theme into Dear ImGui's style: the theme's visuals
// (`theme_visuals`) mapped onto the style's colours and corner radii, the
// dark or light base under them, and the spacing every theme shares (8-point
// item spacing, 10 × 5 button padding, 28-point interactive widgets, a
// 6-point window margin).
// Nothing else of the style (fonts, sizes of other parts) is touched.
//
// Interface thread, with an ImGui context current. Never fails.
#pragma once

#include <imgui.h>

#include "theme/theme.hpp"

namespace mossvane {

// `style` defaults to the current context's. `font_size` is the size the
// widget height is reached from (the default font's when 0).
void apply_theme(const ThemeSpec& theme, ImGuiStyle* style = nullptr, float font_size = 0);

// The straight-alpha colour of an opaque or premultiplied theme colour.
ImVec4 style_colour(Rgba colour);

}  // namespace mossvane
