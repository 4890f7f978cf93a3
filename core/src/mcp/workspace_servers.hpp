// The process-wide active workspace, and the two MCP operations built on it:
// dropping the running client of one MCP server so that its next use starts
// it afresh, and storing a server's freshly listed tools in the workspace's
// mcp.json.
//
// Threads: any. The active workspace is guarded by its own mutex, held only
// for a copy or a replacement. `cache_mcp_server_tools` touches the disk:
// worker threads only.
// Failures: none are reported; the operations swallow failures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_client.hpp"

namespace mossvane {

// The workspace last opened (or of the last run started); none at start.
std::optional<std::filesystem::path> active_workspace();
// Replaces it; none clears it.
void set_active_workspace(std::optional<std::filesystem::path> workspace);

// Removes the running client of the active workspace's server `name` from
// the MCP client manager (which ends its use) and its process id entry. No
// active workspace: nothing.
void forget_mcp_client(std::string_view name);

// Replaces the cached tools of the first server named exactly `name` in the
// active workspace's mcp.json with `tools` and saves the file (under the
// process-wide mcp.json lock). No active workspace, an unreadable file or
// no such server: nothing is written.
void cache_mcp_server_tools(std::string_view name, const std::vector<McpServerTool>& tools);

}  // namespace mossvane
