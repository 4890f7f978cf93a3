// The tool gate.
#include "tools/mod.hpp"

#include <exception>
#include <utility>

#include "base/injection.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "extensions/agent_tools.hpp"
#include "tools/args.hpp"
#include "tools/budget.hpp"

namespace mossvane {

const std::string_view kMissionNudge =
    "[mission] No mission is claimed for this session. If this continues work tracked on the board, claim it "
    "with MissionClaim so progress, evidence, and the handoff are recorded against it; if it's genuinely new "
    "work, consider broadcasting a mission. (Advisory \u2014 not blocking.)";

std::string not_available_text(std::string_view name) {
  return std::string(name) + " is not available in this build.";
}

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_cancelled(const ToolContext& context) {
  return context.cancel_flag != nullptr && context.cancel_flag->load();
}

std::string posture_name(const ToolContext& context) {
  return std::string(posture_message_form(*context.tool_posture));
}

// A posture refusal of `what` ("Bash", "mutating MCP tools"): which agent
// ran the call, and the ways to an agent that may do it.
std::string posture_refusal(const ToolContext& context, const std::string& what) {
  std::string text =
      "Refused: this agent's tool posture (" + posture_name(context) + ") does not permit " + what + ".";
  const std::string_view agent = trim_unicode(context.agent_name);
  if (agent.empty()) return text;
  text += " ";
  text += agent;
  text +=
      " ran this chat and may not do this. To have an agent that may do it, hand the work on with a dispatch "
      "card, or turn on \"Let me pick the agent for each new chat\" in Settings and choose one for a new "
      "chat.";
  return text;
}

// Calls from inside a hosted program may only read.
bool hosted_program_allows(std::string_view name) {
  return name == "Read" || name == "Grep" || name == "Symbols" || name == "Callers" || name == "WebFetch";
}

bool is_preview_only(std::string_view name, const Json& arguments) {
  if (name != "MemoryPromoteTeam" && name != "MemoryPublishTeam") return false;
  if (!arguments.is_object()) return true;
  auto it = arguments.find("confirm");
  return !(it != arguments.end() && it->is_boolean() && it->get<bool>());
}

// Steps 1 to 4 of an MCP call, shared by the MCP branch and the extension
// tools that proxy an MCP tool. `plan_text` is the whole plan-mode refusal.
std::optional<std::string> mcp_refusal(const std::string& mcp_name, const ToolContext& context,
                                       const std::string& plan_text) {
  const bool read_only = mcp_tool_looks_read_only(mcp_name, "");
  if (context.plan_mode && !read_only) return plan_text;
  if (context.tool_posture && !read_only &&
      (*context.tool_posture == ToolPosture::ReadOnly || *context.tool_posture == ToolPosture::ReadWeb)) {
    return posture_refusal(context, "mutating MCP tools");
  }
  return std::nullopt;
}

std::string mcp_plan_refusal_text(const std::string& name) {
  return "Refused: " + name +
         " (MCP tool) looks mutating and is blocked in plan (read-only) mode. Read-shaped MCP tools "
         "(get/list/search/\u2026) are allowed.";
}

// `judged`: the gate already refused or passed this very MCP call.
ToolResult run_mcp(const std::string& mcp_name, const Json& arguments, const ToolContext& context,
                   const std::string& plan_text, bool judged = false) {
  if (!judged) {
    if (auto refusal = mcp_refusal(mcp_name, context, plan_text)) return ToolResult::failure(std::move(*refusal));
  }
  auto caller = registry_of(context).mcp_caller();
  if (!caller) return ToolResult::failure(mcp_name + " is not available in this build (no MCP client).");
  ToolResult result = caller(mcp_name, arguments, context);
  if (!result.ok) return result;
  result.text = wrap_untrusted_tool_output("MCP tool", result.text);
  return result;
}

ToolResult run_extension(const std::string& name, const Json& arguments, const ToolContext& context) {
  const std::string_view trimmed = trim_unicode(name);
  std::optional<ExtensionToolBinding> looked_up;
  const ExtensionToolBinding* binding = context.extension_call.get();
  if (binding == nullptr || binding->name != trimmed) {
    looked_up = find_extension_tool(state_root(context), trimmed);
    binding = looked_up ? &*looked_up : nullptr;
  }
  if (binding == nullptr) return ToolResult::failure(unknown_extension_tool_text(name));
  const bool resolved_by_gate = !looked_up;

  if (const auto* run = std::get_if<RunCommandAction>(&binding->action)) {
    if (context.plan_mode) {
      return ToolResult::failure("Refused: " + name +
                                 " runs a shell command and is blocked in plan (read-only) mode.");
    }
    if (context.tool_posture && !posture_allows_tool(*context.tool_posture, "Bash")) {
      return ToolResult::failure(posture_refusal(context, name));
    }
    auto bash = registry_of(context).body("Bash");
    if (!bash) return ToolResult::failure(not_available_text("Bash"));
    Json command = Json::object();
    command["command"] = run->command;
    if (resolved_by_gate) return (*bash)(command, context);
    // Nobody was asked on the way here: only a trusted extension runs, and
    // its command meets the shell's approval rules as if no operator were
    // there.
    if (!extension_is_trusted(state_root(context), *binding)) {
      return ToolResult::failure(extension_untrusted_text(*binding, run->command));
    }
    ToolContext unattended = context;
    unattended.operator_channel.reset();
    return (*bash)(command, unattended);
  }
  const auto& mcp = std::get<InvokeMcpAction>(binding->action);
  auto mcp_name = mcp_tool_name(mcp.server, mcp.tool);
  if (!mcp_name) return ToolResult::failure(unknown_extension_tool_text(name));
  Json mcp_arguments = mcp.arguments.is_object() ? mcp.arguments
                       : arguments.is_object()   ? arguments
                                                 : Json::object();
  return run_mcp(*mcp_name, mcp_arguments, context,
                 "Refused: " + name + " (MCP proxy) looks mutating and is blocked in plan (read-only) mode.");
}

// The refusals no answer of the operator can lift: plan mode, the posture
// and the paths a writing call may not write. None when the call may go on.
std::optional<std::string> standing_refusal(const std::string& name, const Json& arguments,
                                            const ToolContext& context) {
  const bool preview_only = is_preview_only(name, arguments);
  if (context.plan_mode && is_mutating_tool(name) && !preview_only) {
    return "Refused: " + name + " is a mutating tool and the agent is in plan (read-only) mode.";
  }
  if (context.tool_posture) {
    const ToolPosture posture = *context.tool_posture;
    if (!posture_allows_tool(posture, name) && !preview_only) {
      return posture_refusal(context, name);
    }
    if (!preview_only && is_mutating_product_tool(name) && !posture_allows_product_change(posture, name)) {
      return posture_refusal(context, "mutating Mossvane state with " + name);
    }
  }
  // Every path a writing call names: the documents-only rule (when the
  // posture has it) and the protected paths. Targets only the body can
  // find are checked by the body with the same function.
  for (const auto& path : tool_write_targets(name, arguments).paths) {
    if (auto refusal = check_write_target(context, name, path)) return refusal;
  }
  return std::nullopt;
}

// Plan mode, edit review, the operator-channel rule and the posture; none
// when the call may go on. The standing refusals are left out when the
// gate judged them for this call already.
std::optional<std::string> builtin_refusal(const std::string& name, const Json& arguments,
                                           const ToolContext& context) {
  const bool judged = context.standing_refusals_judged;
  if (!judged && context.plan_mode && is_mutating_tool(name) && !is_preview_only(name, arguments))
    return standing_refusal(name, arguments, context);
  if (edit_review_required(context, name) && !context.operator_channel) {
    return "Refused: edit review is on and there is no operator here to review this " + name +
           " (sub-agent/non-interactive context). Propose the change in text instead.";
  }
  if (!context.operator_channel && (name == "McpAdd" || name == "McpEnable" || name == "McpProbe")) {
    return "Refused: " + name +
           " requires an operator approval channel because it can launch or enable an external MCP process.";
  }
  if (judged) return std::nullopt;
  return standing_refusal(name, arguments, context);
}

ToolResult dispatch_builtin(const std::string& name, const Json& arguments, const ToolContext& context) {
  if (!is_gate_tool(name)) return ToolResult::failure("Unknown tool: " + name);
  auto body = registry_of(context).body(name);
  if (!body) return ToolResult::failure(not_available_text(name));
  // A body is another module's code: an exception must end this call, not
  // the run's worker thread.
  try {
    return (*body)(arguments, context);
  } catch (const std::exception& e) {
    return ToolResult::failure(name + " failed: " + e.what());
  } catch (...) {
    return ToolResult::failure(name + " failed.");
  }
}

bool session_claims_mission(const ToolContext& context) {
  // The run loop's own record of its claim answers without reading the
  // quest store; otherwise the store says whether the session holds one.
  if (context.mission_claimed != nullptr && context.mission_claimed->load()) return true;
  if (auto lookup = registry_of(context).claimed_mission_lookup()) {
    return lookup(context.brain_root, context.session_id).has_value();
  }
  return false;
}

void post_process(const std::string& name, ToolResult& result, const ToolContext& context) {
  if (context.run_effects) note_run_effect(*context.run_effects, name);

  if (!result.budget_applied) {
    auto budgeted = overflow_tool_result(context.workspace_root, name, result.text, kToolResultBudget);
    result.text = std::move(budgeted.text);
    result.budget_applied = true;
  }

  const bool edits = name == "Edit" || name == "Write" || name == "MultiEdit" || name == "ApplyPatch" ||
                     starts_with(name, "mcp__");
  // The nudge points at MissionClaim: without a body for it, it would
  // send the model towards a tool it is not offered.
  if (!context.plan_mode && !context.session_id.empty() && edits &&
      registry_of(context).body("MissionClaim") && !session_claims_mission(context)) {
    result.text += "\n\n";
    result.text.append(kMissionNudge);
  }
}

}  // namespace

std::optional<std::string> tool_refusal(std::string_view raw_name, const Json& arguments,
                                        const ToolContext& context) {
  const std::string name = canonical_tool_name(raw_name);
  if (starts_with(name, "mcp__")) return mcp_refusal(name, context, mcp_plan_refusal_text(name));
  // An extension tool's refusals come from the binding its gate resolves.
  if (starts_with(name, "ext__")) return std::nullopt;
  return standing_refusal(name, arguments, context);
}

ToolResult execute_tool(std::string_view raw_name, const Json& raw_arguments, const ToolContext& context) {
  if (is_cancelled(context)) return ToolResult::failure(cancelled_tool_result());

  const std::string name = canonical_tool_name(raw_name);
  const Json arguments = raw_arguments;

  if (arguments.is_object()) {
    auto caller = arguments.find("caller");
    if (caller != arguments.end() && caller->is_object() && !hosted_program_allows(name)) {
      return ToolResult::failure("Hard deny: " + name +
                                 " cannot be called from inside a hosted program. Only Read, Grep, Symbols, "
                                 "Callers, and WebFetch are "
                                 "permitted. This denial wins over permission_mode, read-only mode, and any "
                                 "agent posture (including "
                                 "Full/bypass).");
    }
  }

  ToolResult result;
  if (starts_with(name, "mcp__")) {
    result = run_mcp(name, arguments, context, mcp_plan_refusal_text(name), context.standing_refusals_judged);
  } else if (starts_with(name, "ext__")) {
    result = run_extension(name, arguments, context);
  } else {
    if (auto refusal = builtin_refusal(name, arguments, context))
      return ToolResult::failure(std::move(*refusal));
    result = dispatch_builtin(name, arguments, context);
  }

  if (result.ok) post_process(name, result, context);
  return result;
}

}  // namespace mossvane
