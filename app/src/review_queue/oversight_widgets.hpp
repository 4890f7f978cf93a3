// The small pieces the Agent Command Center, its traffic details and the
// Review Queue share: a frame around drawn content (nestable), the status
// pill with its probe, a
// conversation's placement block, and the two launcher chips of the title bar.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "agent_panel/agent_panel.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct OversightFrame {
  Rgba stroke;  // 1 px; transparent: none
  Rgba fill;    // transparent: none
  float margin_x = 8;
  float margin_y = 6;
  float radius = 6;
};
// Draws `content` inside the frame, `width` wide and as high as the
// content; returns the frame's height.
float oversight_frame(const OversightFrame& frame, float width, const std::function<void()>& content);

// Whether the theme is a dark one (the fills of the chips and cards).
bool oversight_dark_theme();

// `draw_status_pill`, noted for view tests as "Pill {label}".
void oversight_pill(std::string_view label, Rgba colour);

// A conversation as a worker: its label and state pills, its claimed
// mission, and where it works (the main tree, or its worktree and branch);
// the available width × 72, then 5 points of space.
void show_conversation_placement(std::string_view label, const LiveSession& session);

// The title bar's launcher chips. The Command Center's is at most 190
// wide, the Review Queue's 150.
void command_center_chip(const std::string& title, Rgba colour, std::uint64_t asks, Rgba ask_colour);
void review_queue_chip(const std::string& title, Rgba colour, std::uint64_t count);
// Their widths, for the bar to leave room.
float command_center_chip_width(const std::string& title, std::uint64_t asks);
float review_queue_chip_width(const std::string& title, std::uint64_t count);

}  // namespace mossvane
