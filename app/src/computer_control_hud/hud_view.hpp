// The desktop-control HUD on screen: the host that shows it while the
// agent drives the desktop (embedded in the main window, placed in its
// lower right, sized per state), the HUD's body (label, pulsing glow,
// header, and when expanded the recent lines and the steer box) and the
// body of its lines list.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <vector>

#include "computer_control_hud/hud.hpp"
#include "main/app.hpp"

namespace mossvane {

// The tag and colour of a line's kind.
const char* hud_line_tag(HudLineKind kind);

// The lines list's body: "Waiting for the first desktop action" when empty.
void show_hud_lines(const std::vector<HudLine>& lines);

// The HUD's content inside the current window (the host sizes the window
// per state; the toolkit gives no second native window to close).
void show_desktop_control_hud(App& app);

// Once per frame from the drawing pass: the safety stop, then the HUD
// while a control period is active.
void draw_control_hud_host(App& app);

}  // namespace mossvane
