// Small bodies the chat's cards hand their drawing to: the prompt
// navigator's round buttons, the finished background tasks of a
// background-job note, the rows of delegated work and
// the consult report's body. None keeps state.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "theme/colour.hpp"
#include "widgets/markdown_view.hpp"

namespace mossvane {

struct NavButtonResponse {
  bool hovered = false;
  bool clicked = false;
};
// A 28 × 26 round-cornered button with one icon glyph; a disabled one is
// drawn at 35 % and only reports hovering.
NavButtonResponse prompt_nav_button(Rgba colour, std::string_view icon, bool enabled, std::string_view hover);

struct FinishedTask {
  std::string command;
  std::string exit_code;
  std::string seconds;
};
// "Background task", then per task its "$ command" block and "exit {code}
// · {s}s" (green for exactly "0", else red).
void show_background_task_results(float max_width, const std::vector<FinishedTask>& tasks, float output_width);
// The text of a task's exit line.
std::string background_task_exit_line(const FinishedTask& task);
bool background_task_succeeded(const FinishedTask& task);

struct DelegateWorkItem {
  std::string title;
  std::string detail;
  bool active = false;
};
void show_delegate_work_rows(const std::vector<DelegateWorkItem>& items, Rgba active, Rgba idle);

// The report as markdown, or "No report body." for a blank one.
void show_consult_report_body(std::string_view report, MarkdownState& markdown);

}  // namespace mossvane
