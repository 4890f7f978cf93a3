// `mossvane-headless mcp-list`, `mcp-call` and `mcp-trust`: the MCP servers
// of a workspace's mcp.json from the command line (listing a server's
// tools, calling one, and recording the operator's trust in a server).
#pragma once

#include <string_view>

namespace mossvane::headless {

extern const char* const kMcpUsage;

// `command` is argv[1]; argv after it. Returns -1 when `command` is not one
// of the MCP commands, else the exit code: 0 on success, 1 when the server
// or tool failed (its text is printed), 2 for a usage error.
int run_mcp_command(std::string_view command, int argc, char** argv);

}  // namespace mossvane::headless
