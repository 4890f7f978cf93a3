/*
 * Decides whether something the Copilot agent asks to do may go ahead. A request is parsed into a
 * kind and its details, judged under the run's policy, and the decision is turned into the JSON
 * answer. Plan mode settles it first; otherwise a few kinds pass at once, shell commands go
 * through their own checks, and what remains is put to the operator. Refusals carry a text that
 * goes back to the agent as feedback.
 */
#include "run/copilot/permissions.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "providers/provider.hpp"
#include "tools/shell/command_risk.hpp"

namespace mossvane {

namespace {

// Index of "Allow once" in the options array built in ask_operator; reordering those options
// without changing this would swap approval and denial.
constexpr std::size_t kAllowOnce = 1;
constexpr std::size_t kShownDetailChars = 600;

constexpr std::string_view kNoOperator =
    "Mossvane refused this request: it needs the operator's approval and no operator is here to give it.";
constexpr std::string_view kDeclined = "The operator declined this request.";

// Null gives an empty string so callers can leave the block out. Text over the limit is cut and
// marked with "...", so the result is for display and may no longer parse as JSON.
std::string capped_json(const Json& value) {
  if (value.is_null()) return {};
  const std::string json = dump_json(value);
  if (utf8_count(json) <= kShownDetailChars) return json;
  return std::string(utf8_cut(json, kShownDetailChars)) + "...";
}

// Empty when the details hold no arguments or a null one; the question then ends after the tool
// name.
std::string argument_text(const Json& details) {
  if (!details.is_object()) return {};
  const auto it = details.find("arguments");
  return it == details.end() ? std::string() : capped_json(*it);
}

// The question for a request that needs the operator.
std::string question_for(const CopilotPermissionRequest& request, std::string_view shell_risk) {
  const Json& d = request.details;
  if (request.kind == "shell") {
    const std::string command = json_member_text(d, "command").value_or("");
    if (shell_risk.empty()) return fmt::format("Approve this Copilot command?\n\n$ {}", command);
    // The risk text completes the sentence "It ...", so it has to read as a verb phrase.
    return fmt::format("Approve this Copilot command? It {}.\n\n$ {}", shell_risk, command);
  }
  if (request.kind == "write") {
    std::string path = json_member_text(d, "path").value_or("");
    if (path.empty()) path = "(no path given)";
    return fmt::format("Approve this Copilot file change?\n\n{}", path);
  }
  if (request.kind == "mcp") {
    std::string text = fmt::format(
        "Approve this MCP operation? Copilot wants to call the tool \"{}\" of the MCP server \"{}\".",
        json_member_text(d, "toolName").value_or(""), json_member_text(d, "serverName").value_or(""));
    if (std::string args = argument_text(d); !args.empty()) text += "\n\n" + args;
    return text;
  }
  if (request.kind == "custom-tool") {
    std::string text = fmt::format("Approve this Copilot tool call?\n\nTool: {}",
                                   json_member_text(d, "toolName").value_or(""));
    if (std::string args = argument_text(d); !args.empty()) text += "\n" + args;
    return text;
  }
  if (request.kind == "hook") {
    std::string name = json_member_text(d, "hookName").value_or("");
    return name.empty() ? std::string("Approve this Copilot hook?\n\n") + capped_json(d)
                        : fmt::format("Approve this Copilot hook?\n\n{}", name);
  }
  // Kinds not handled above still get a question, which names the kind and shows the capped
  // details.
  return fmt::format("Approve this Copilot request? It asks for \"{}\" permission.\n\n{}", request.kind,
                     capped_json(d));
}

// Full access is tested before the operator channel, so such a run is approved even with nobody to
// ask. Without full access, a missing channel means refusal, not waiting.
CopilotPermissionDecision ask_operator(const CopilotPermissionRequest& request, std::string_view shell_risk,
                                       const CopilotPermissionPolicy& policy, const ToolContext& context,
                                       RunEventSink* sink, std::string_view question_id,
                                       const AskTimings& timings) {
  if (policy.full_access) return {true, {}};
  if (!context.operator_channel) return {false, std::string(kNoOperator)};
  // handle_ask_user redacts what it shows; the decision is about the request
  // as the agent sent it.
  const Json arguments = {{"question", question_for(request, shell_risk)},
                          {"options", Json::array({"Deny", "Allow once"})},
                          {"recommended", nullptr}};
  const AskOutcome outcome = handle_ask_user(question_id, arguments, context, sink, timings);
  if (outcome.ok && outcome.option == kAllowOnce) return {true, {}};
  // A question that failed passes on its own text, which keeps it distinct from an operator who
  // answered with something other than "Allow once".
  if (!outcome.ok) return {false, outcome.text};
  return {false, std::string(kDeclined)};
}

// The order of the checks matters: the catastrophic and sandbox refusals come before the full
// access test, so neither full access nor the allowlist lifts them for a command that has text.
CopilotPermissionDecision decide_shell(const CopilotPermissionRequest& request,
                                       const CopilotPermissionPolicy& policy, const ToolContext& context,
                                       RunEventSink* sink, std::string_view question_id,
                                       const AskTimings& timings) {
  const std::string command = json_member_text(request.details, "command").value_or("");
  if (trim_unicode(command).empty()) {
    // Nothing to check: only the operator can vouch for it.
    return ask_operator(request, {}, policy, context, sink, question_id, timings);
  }
  if (std::optional<std::string> reason = catastrophic_reason(command)) {
    return {false,
            fmt::format("Mossvane refused this command: it is blocked as catastrophic ({}). If this was "
                        "intentional and scoped, do it in smaller, explicit steps.",
                        *reason)};
  }
  // Network use is a reason for refusal only while the sandbox is on; with it off, the command
  // moves on to the risk check.
  if (context.sandbox_mode != kSandboxOff) {
    if (std::optional<std::string> reason = network_egress_reason(command)) {
      return {false, fmt::format("Mossvane refused this command: the sandbox is on and this command {}. Work "
                                 "offline, or the operator can turn the sandbox off for steps that need the "
                                 "network.",
                                 *reason)};
    }
  }
  // With full access, or with command approval turned off, the command is neither classified nor
  // looked up in the allowlist.
  if (policy.full_access || !context.command_approval) return {true, {}};
  std::optional<std::string> risk = classify_command_risk(command);
  // No recognised risk means no question. The allowlist is therefore loaded only for commands that
  // would otherwise reach the operator.
  if (!risk) return {true, {}};
  // The operator's list lives with the product state, also for a run in a
  // mission's worktree.
  if (command_is_allowlisted(command, load_command_allowlist(state_root(context)))) return {true, {}};
  return ask_operator(request, *risk, policy, context, sink, question_id, timings);
}

}  // namespace

// Malformed input never fails here: it yields kind "unknown" with empty details, which outside
// plan mode leads to the operator step. If only the kind is missing or not text, the details are
// kept so the question can show them.
CopilotPermissionRequest parse_copilot_permission_request(const Json& params) {
  CopilotPermissionRequest request{"unknown", Json::object()};
  if (!params.is_object()) return request;
  const auto it = params.find("permissionRequest");
  if (it == params.end() || !it->is_object()) return request;
  request.details = *it;
  if (const auto kind = it->find("kind"); kind != it->end() && kind->is_string()) {
    request.kind = kind->get<std::string>();
  }
  return request;
}

Json copilot_permission_answer(const CopilotPermissionDecision& decision) {
  if (decision.approved) return Json{{"kind", "approved"}};
  return Json{{"kind", "denied"}, {"feedback", decision.feedback}};
}

// In plan mode everything but "read" and "url" is refused, including "memory", which is approved
// outside it.
CopilotPermissionDecision plan_mode_permission_handler(bool plan, std::string_view kind) {
  if (plan && kind != "read" && kind != "url") return {false, std::string(kCopilotPlanModeFeedback)};
  return {true, {}};
}

CopilotPermissionDecision decide_copilot_permission(const CopilotPermissionRequest& request,
                                                    const CopilotPermissionPolicy& policy,
                                                    const ToolContext& context, RunEventSink* sink,
                                                    std::string_view question_id, const AskTimings& timings) {
  // Comes before all other rules, so plan mode overrides full access and no question is put to the
  // operator.
  if (policy.plan) return plan_mode_permission_handler(true, request.kind);
  const std::string& kind = request.kind;
  if (kind == "read" || kind == "url" || kind == "memory") return {true, {}};
  if (kind == "shell") return decide_shell(request, policy, context, sink, question_id, timings);
  return ask_operator(request, {}, policy, context, sink, question_id, timings);
}

}  // namespace mossvane
