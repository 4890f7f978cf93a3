// What a Copilot session may do: the answer to each permission request the
// agent sends before it runs one of its own tools.
//
// In plan mode (the run is read-only, or the agent's posture is read-only
// or read+web) only reads and URL fetches are approved. Otherwise reads,
// URL fetches and memory notes are approved; a shell command passes the
// same checks as the product's own shell tool (refused when catastrophic,
// refused when it reaches the network while the sandbox is on, asked about
// when risky and not on the trusted allowlist while command approval is
// on); file writes, MCP calls, custom tools, hooks and kinds we do not know
// are asked about. Full access approves whatever would be asked (never a
// catastrophic command). A question goes through the run's operator
// channel (`handle_ask_user`) with the options "Deny" and "Allow once";
// only the picked option "Allow once" approves, and a question that times
// out or is asked in an unattended run resolves to "Deny". Without an
// operator channel nothing that would be asked is approved.
//
// Threads: the run's thread (asking blocks it, polling the cancel flag).
// Failures: none; every refusal is a decision with its feedback text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "run/operator_channel.hpp"
#include "tools/context.hpp"

namespace mossvane {

class RunEventSink;

inline constexpr std::string_view kCopilotPlanModeFeedback =
    "Mossvane is in Plan mode, so Copilot can inspect but not mutate the workspace.";

// One permission request: its kind ("shell", "write", "read", "url", "mcp",
// "custom-tool", "memory", "hook"; anything else counts as unknown) and the
// request object as the agent sent it (its details: "command", "path",
// "url", "serverName", "toolName", "arguments", "hookName").
struct CopilotPermissionRequest {
  std::string kind;
  Json details;
};

// From the "permissionRequest" member of a "permission.request"; a request
// without one has the kind "unknown".
CopilotPermissionRequest parse_copilot_permission_request(const Json& params);

struct CopilotPermissionDecision {
  bool approved = false;
  std::string feedback;  // why, when refused
  bool operator==(const CopilotPermissionDecision&) const = default;
};

// The answer sent back: {"kind": "approved"} or {"kind": "denied",
// "feedback": ...}.
Json copilot_permission_answer(const CopilotPermissionDecision& decision);

// Rejects every kind but "read" and "url" when the plan flag is set;
// approves this one request otherwise.
CopilotPermissionDecision plan_mode_permission_handler(bool plan, std::string_view kind);

struct CopilotPermissionPolicy {
  bool plan = false;
  bool full_access = false;
};

// The decision for one request of the run. Reads the context's operator
// channel, cancel flag, command approval switch, sandbox mode, roots and
// ask time-out; `question_id` names the question when one is asked.
CopilotPermissionDecision decide_copilot_permission(const CopilotPermissionRequest& request,
                                                    const CopilotPermissionPolicy& policy,
                                                    const ToolContext& context, RunEventSink* sink,
                                                    std::string_view question_id,
                                                    const AskTimings& timings = {});

}  // namespace mossvane
