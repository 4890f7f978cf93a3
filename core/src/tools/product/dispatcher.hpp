// The product's own agent tools (missions, verification, campaigns,
// automations, the mission board) by name. The tool gate reaches them
// through the bodies `register_product_tool_bodies` puts in its registry,
// after its own checks; direct callers (the local MCP server) call
// `dispatch_product_tool` with a context of their own. The dispatcher keeps
// nothing between calls: every tool ends in an operation of a store.
//
// Threads: the caller's (a run's tool thread or the MCP server's thread);
// a call may block on disk, git, a child process or the brain write lock.
// Failures: the tool's own failure texts; a name outside the product set is
// "Unknown substrate tool: <name>".
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

class ToolRegistry;

// Runs the product tool `name` (exact, case-sensitive; "FernvalePrepare"
// stands for "MossvanePrepare").
ToolResult dispatch_product_tool(std::string_view name, const Json& arguments, const ToolContext& context);

// Registers the body of every product tool this build has.
void register_product_tool_bodies(ToolRegistry& registry);

}  // namespace mossvane
