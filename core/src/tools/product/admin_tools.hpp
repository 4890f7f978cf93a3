// Registration of the product tools that administer the workspace's own
// configuration: skills, MCP servers and extensions. The dispatcher reaches
// them through the registry like any other product tool body.
#pragma once

namespace mossvane {

class ToolRegistry;

void register_admin_tool_bodies(ToolRegistry& registry);

}  // namespace mossvane
