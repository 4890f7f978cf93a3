// The application's drawing pass as it stands until the window frame
// lands: the theme's background with the logo, the product name and the
// workspace start-up chose. Also the window's clear colour once the
// application exists.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include "fonts/app_fonts.hpp"
#include "main/app.hpp"
#include "widgets/texture_cache.hpp"

namespace mossvane {

inline constexpr const char* kLogoTextureName = "app-logo";

void app_ui(App& app, const AppFonts& fonts, const TextureCache& textures);

// The active theme's background as GL clear colour (the splash grey when
// the theme's colour does not read).
ImVec4 app_clear_color(const App& app);

}  // namespace mossvane
