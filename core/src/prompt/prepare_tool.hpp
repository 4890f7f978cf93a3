// `MossvanePrepare` (also called as "FernvalePrepare"): the task-specific
// briefing of the brain for the agent, with the use of the recalled
// memories and artifacts booked in the brain. It renders the prompt brief,
// so it lives here rather than with the other product tools, and the
// programs register it next to the built-in bodies.
//
// Threads: the caller's (a run's tool thread or the MCP server's); blocks on
// the recall index and the brain files.
// Failures: "MossvanePrepare: missing task"; the bookkeeping is best effort
// and never changes the answer.
#pragma once

#include "base/json.hpp"
#include "tools/context.hpp"

namespace mossvane {

class ToolRegistry;

ToolResult mossvane_prepare_tool(const Json& arguments, const ToolContext& context);

// Puts the body into the registry (the process-wide one at start-up).
void register_prepare_tool_body(ToolRegistry& registry);

}  // namespace mossvane
