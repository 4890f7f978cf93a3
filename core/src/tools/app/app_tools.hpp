// The window tools of the app seam: `OpenPanel`, `OpenProject`,
// `SetSetting`, `ShowCoachMark`, `StartGuide`, `StartTour` and
// `DismissGuide`. Each validates its arguments first (a validation failure
// is a tool failure with or without a window), then posts one `AppAction`
// into the run's `AppSeam` and answers with what will happen. A run without
// a seam (headless, sub-agent) gets a text beginning "(No desktop app here
// to", so the model learns that nothing happened without a failure.
//
// Threads: the run's tool-execution thread. Failures are failed
// `ToolResult`s with the texts the model sees.
#pragma once

#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "remote/app_action.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/context.hpp"

namespace mossvane {

class ToolRegistry;

ToolResult open_panel_tool(const Json& arguments, const ToolContext& context);
ToolResult open_project_tool(const Json& arguments, const ToolContext& context);
ToolResult set_setting_tool(const Json& arguments, const ToolContext& context);
ToolResult show_coach_mark_tool(const Json& arguments, const ToolContext& context);
ToolResult start_guide_tool(const Json& arguments, const ToolContext& context);
ToolResult start_tour_tool(const Json& arguments, const ToolContext& context);
ToolResult dismiss_guide_tool(const Json& arguments, const ToolContext& context);

// The checks of `OpenProject` up to the action it would post: the resolved
// project folder, the optional prompt and agent, and focus. The error text
// is the tool's failure text.
Result<app_action::OpenProject> validate_open_project(const Json& arguments);

// The operator question for an `OpenProject` call that would queue work in
// another project; none without a window, without a prompt, or when the
// arguments fail their checks.
std::optional<ToolApprovalQuestion> open_project_approval_question(const Json& arguments,
                                                                   const ToolContext& context,
                                                                   std::string_view call_id);

// Registers every window tool body (the seven above, `DescribeApp`,
// `RestartMossvane`, `ComputerControl` and `Screenshot`).
void register_window_tool_bodies(ToolRegistry& registry);

}  // namespace mossvane
