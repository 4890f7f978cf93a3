// The desktop-control HUD on screen: its window, shown while the agent
// drives the desktop (embedded in the main window, placed in its lower
// right, sized per state), the HUD's body (label, pulsing glow, header, and
// when expanded the recent lines and the steer box) and the body of its
// lines list. It draws from its own state and what the window lends it
// (`HudFrame`).
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include <vector>

#include "computer_control_hud/hud.hpp"
#include "run/live_session.hpp"

namespace mossvane {

// The tag and colour of a line's kind.
const char* hud_line_tag(HudLineKind kind);

// The lines list's body: "Waiting for the first desktop action" when empty.
void show_hud_lines(const std::vector<HudLine>& lines);

// The HUD's content inside the current window (the host sizes the window
// per state; the toolkit gives no second native window to close).
// `transcript`: the foreground conversation, read only when expanded.
void show_desktop_control_hud(HudState& hud, const std::vector<TranscriptItem>& transcript,
                              bool reduced_effects);

// Once per frame from the drawing pass: the safety stop, then the HUD's
// window while a control period is active.
void draw_control_hud(HudState& hud, const HudFrame& frame);

}  // namespace mossvane
