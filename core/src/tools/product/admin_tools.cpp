/*
 * Ties each skill, MCP and extension tool name to its handler in one table and enters the whole
 * table into a registry.
 */
#include "tools/product/admin_tools.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "tools/mod.hpp"
#include "tools/product/ext_tools.hpp"
#include "tools/product/mcp_admin.hpp"
#include "tools/product/skill_tools.hpp"

namespace mossvane {

namespace {

using AdminHandler = ToolResult (*)(const Json&, const ToolContext&);

// Keep the size equal to the number of rows: an extra row fails to compile, while too large a size
// pads the table with empty names and null handlers, which would be registered too.
constexpr std::array<std::pair<std::string_view, AdminHandler>, 15> kAdminHandlers = {{
    {"SkillsList", skills_list_tool},
    {"SkillRead", skill_read_tool},
    {"SkillPreview", skill_preview_tool},
    {"SkillInstall", skill_install_tool},
    {"SkillDeprecate", skill_deprecate_tool},
    {"SkillPromoteTeam", skill_promote_team_tool},
    {"SkillCreate", skill_create_tool},
    {"McpList", mcp_list_tool},
    {"McpProbe", mcp_probe_tool},
    {"McpAdd", mcp_add_tool},
    {"McpEnable", mcp_enable_tool},
    {"McpDisable", mcp_disable_tool},
    {"McpRemove", mcp_remove_tool},
    {"ExtCreate", ext_create_tool},
    {"ExtInstall", ext_install_tool},
}};

}  // namespace

void register_admin_tool_bodies(ToolRegistry& registry) {
  // The result is dropped, so callers do not learn of a registration that failed.
  for (const auto& [name, handler] : kAdminHandlers) (void)registry.register_body(name, handler);
}

}  // namespace mossvane
