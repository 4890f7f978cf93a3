// The agent's skill tools: list, read (which books a use), preview, install,
// deprecate, stage for the team and create. They act on the skills of the
// brain root, so a mission in a worktree sees the operator's skills.
//
// Threads: a run's tool thread or the local MCP server's thread; previews
// and installs block on git or the network and stop at the run's cancel
// flag. Failures: the tools' own texts, nothing written before a check
// passed.
#pragma once

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

ToolResult skills_list_tool(const Json& arguments, const ToolContext& context);
ToolResult skill_read_tool(const Json& arguments, const ToolContext& context);
ToolResult skill_preview_tool(const Json& arguments, const ToolContext& context);
ToolResult skill_install_tool(const Json& arguments, const ToolContext& context);
ToolResult skill_deprecate_tool(const Json& arguments, const ToolContext& context);
ToolResult skill_promote_team_tool(const Json& arguments, const ToolContext& context);
ToolResult skill_create_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
