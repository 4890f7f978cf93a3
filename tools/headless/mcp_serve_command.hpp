// `mossvane-headless mcp-serve`: the built-in MCP server for one workspace,
// without the window, until SIGINT or SIGTERM.
#pragma once

namespace mossvane::headless {

extern const char* const kMcpServeUsage;

// argv after "mcp-serve". Prints the URL, then serves; 0 when stopped by a
// signal, 1 when no port could be bound, 2 for a usage error.
int run_mcp_serve_command(int argc, char** argv);

}  // namespace mossvane::headless
