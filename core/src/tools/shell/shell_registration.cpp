/*
 * Connects the shell and web tool bodies to the gate's registry. Each registered lambda adapts
 * what its body needs from the gate's context, runs the body and converts the result back.
 * Services given at registration are held in one shared constant object, which lives as long as a
 * lambda that captured it.
 */
#include "tools/shell/shell_registration.hpp"

#include <memory>
#include <utility>

#include "tools/shell/background_jobs.hpp"

namespace mossvane {

ShellToolContext shell_tool_context(const ToolContext& context) {
  ShellToolContext shell;
  shell.workspace_root = context.workspace_root;
  shell.project_root = state_root(context);
  shell.session_id = context.session_id;
  shell.run_id = context.run_id;
  shell.cancel = context.cancel_flag;
  shell.current_call_id = context.current_call_id;
  // Bodies learn only whether a channel exists; the channel itself is not handed on.
  shell.has_operator_channel = context.operator_channel != nullptr;
  shell.command_approval = context.command_approval;
  shell.sandbox_mode = context.sandbox_mode;
  return shell;
}

ToolResult to_tool_result(ShellToolResult result) {
  ToolResult out =
      result.ok ? ToolResult::success(std::move(result.text)) : ToolResult::failure(std::move(result.text));
  // The factories take only the text, so the flag is carried over separately. Without it the gate
  // would budget an already shortened text again.
  out.budget_applied = result.budget_applied;
  return out;
}

void register_shell_tool_bodies(ToolRegistry& registry, ShellToolServices services) {
  // One copy of the services shared by the five bodies (and by copies of the
  // registry), read only after this point.
  auto shared = std::make_shared<const ShellToolServices>(std::move(services));
  (void)registry.register_body("Bash", [shared](const Json& arguments, const ToolContext& context) {
    return to_tool_result(run_bash_tool(arguments, shell_tool_context(context), shared->bash));
  });
  (void)registry.register_body("BashOutput", [](const Json& arguments, const ToolContext& context) {
    // No services are captured here: both job tools work from the arguments and the call's context
    // alone.
    return to_tool_result(bash_output_tool(arguments, shell_tool_context(context)));
  });
  (void)registry.register_body("BashKill", [](const Json& arguments, const ToolContext& context) {
    return to_tool_result(bash_kill_tool(arguments, shell_tool_context(context)));
  });
  (void)registry.register_body("WebFetch", [shared](const Json& arguments, const ToolContext& context) {
    return to_tool_result(web_fetch_tool(arguments, shell_tool_context(context), shared->web_fetch));
  });
  (void)registry.register_body("WebSearch", [shared](const Json& arguments, const ToolContext& context) {
    // The search body takes the sandbox mode directly, so no shell context is built for it.
    return to_tool_result(web_search_tool(arguments, context.sandbox_mode, shared->web_search));
  });
}

}  // namespace mossvane
