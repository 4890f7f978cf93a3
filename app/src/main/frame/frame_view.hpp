// The application's drawing pass, `app_ui`: every frame, after the logic
// pass, it lays the window out by hand (ImGui 1.86 has no docking) as
// fixed panels (title bar, status bar, activity rail, sidebar, agent
// column, main area) with invisible-button splitters, applies the window
// shortcuts the window shell queued, draws the window-edge resize zones and
// the effect overlays, hosts the floating modals, and publishes the chrome
// rectangles for the window shell's hit test. The panels' contents that
// belong to other subsystems are called through `App::draw_hooks`.
//
// Interface thread, inside an ImGui frame. Never fails or throws.
#pragma once

#include <imgui.h>

#include "main/frame/frame_parts.hpp"

namespace mossvane {

void app_ui(App& app, FrameContext& ctx);

// The active theme's panel fill as GL clear colour.
ImVec4 app_clear_color(const App& app);

}  // namespace mossvane
