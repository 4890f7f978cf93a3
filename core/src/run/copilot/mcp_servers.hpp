// The MCP servers a Copilot session may start: the enabled local (stdio)
// servers of the project's "mcp.json" that have a command and that the
// operator trusted on this machine, with the "${env:...}" and
// "${secret:...}" references of their environment expanded. The Copilot
// agent would start these programs itself, so a definition that came with
// a repository must not run before the operator accepted it: the trust is
// the per-user record of mcp/trust.hpp, which the MCP client checks too.
//
// Threads: any worker thread (touches the disk; secrets may wait on the
// credential store). Failures: an unreadable configuration gives no
// servers; the trust functions return the store's error.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "mcp/config.hpp"
#include "mcp/trust.hpp"
#include "run/copilot/client.hpp"

namespace mossvane {

// Enabled stdio servers with a command that are trusted for `project`, by
// name (a later server of the same name replaces an earlier one), their
// environment values expanded. HTTP servers are never passed on.
std::map<std::string, CopilotLocalMcpServer> copilot_mcp_servers(const std::vector<McpServerConfig>& servers,
                                                                 const std::filesystem::path& project);

// `load_mcp_config` of the project then `copilot_mcp_servers`; no servers
// when the file cannot be read.
std::map<std::string, CopilotLocalMcpServer> load_copilot_mcp_servers(const std::filesystem::path& project);

}  // namespace mossvane
