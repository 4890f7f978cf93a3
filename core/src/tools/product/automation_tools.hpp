// The agent's automation tools: create a scheduled prompt (after the
// operator approved exactly that schedule and prompt, since it starts work
// later without anyone asking) and list the workspace's automations.
//
// Threads: the tool thread of a run. Creation holds the brain write lock
// across load, append and save. Failures: argument errors before the lock
// is taken, nothing written; a refused approval is a "[denied] " failure.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "brain/automations.hpp"
#include "tools/app/app_approval.hpp"
#include "tools/context.hpp"

namespace mossvane {

// The schedule of the arguments, or the argument error the model sees.
Result<Schedule> read_automation_schedule(const Json& arguments);

// Checks the arguments and appends the automation; the success text.
Result<std::string> create_automation(const std::filesystem::path& root, const Json& arguments);
// One line per automation, or "No automations configured.".
std::string list_automations_text(const std::filesystem::path& root);

// The operator's question before an automation is created; none when the
// arguments fail their own checks (the body reports those).
std::optional<ToolApprovalQuestion> automation_approval_question(const Json& arguments,
                                                                 std::string_view call_id);

ToolResult automation_create_tool(const Json& arguments, const ToolContext& context);
ToolResult automation_list_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
