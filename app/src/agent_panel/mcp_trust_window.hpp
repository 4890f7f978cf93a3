// The window that asks to trust the project's MCP servers before a
// Copilot-route run: one ticked row per server (name, command line) and the
// buttons "Trust and run" and "Run without them".
//
// Interface thread, inside the caller's window or popup. Never fails.
#pragma once

#include "agent_panel/mcp_trust_prompt.hpp"

namespace mossvane {

void show_mcp_trust_window(McpTrustPrompt& prompt, const McpTrustSpawn& spawn);

}  // namespace mossvane
