// The tool bodies this build has. Each subsystem that builds tool bodies
// adds its registration call here; a known tool without a body answers
// `not_available_text`.
#include "brain/missions.hpp"
#include "mcp/mcp_client.hpp"
#include "tools/app/app_tools.hpp"
#include "tools/code/code_tools.hpp"
#include "tools/edit/fs_write.hpp"
#include "tools/files/reading_tools.hpp"
#include "tools/github/github_tools.hpp"
#include "tools/mod.hpp"
#include "tools/product/admin_tools.hpp"
#include "tools/product/dispatcher.hpp"
#include "tools/shell/shell_registration.hpp"
#include "tools/verify/verify_tool.hpp"

namespace mossvane {

void register_builtin_tool_bodies(ToolRegistry& registry) {
  register_reading_tool_bodies(registry);
  register_edit_tool_bodies(registry);
  register_code_tool_bodies(registry);
  register_shell_tool_bodies(registry);
  register_github_tool_bodies(registry);
  register_window_tool_bodies(registry);
  register_verify_tool_body(registry);
  register_product_tool_bodies(registry);
  register_admin_tool_bodies(registry);
  // MCP configuration is the operator's: read from the brain root, so a
  // mission in a worktree reaches the same servers.
  registry.set_mcp_caller([](const std::string& name, const Json& arguments, const ToolContext& context) {
    init_mcp_manager();
    const McpOutcome outcome = call_mcp_tool(state_root(context), name, arguments, context.cancel_flag.get());
    return outcome.ok ? ToolResult::success(outcome.text) : ToolResult::failure(outcome.text);
  });
  registry.set_claimed_mission_lookup([](const std::filesystem::path& brain_root,
                                         const std::string& session_id) -> std::optional<std::string> {
    if (auto mission = find_session_claimed_mission(brain_root, session_id)) return mission->id;
    return std::nullopt;
  });
}

}  // namespace mossvane
