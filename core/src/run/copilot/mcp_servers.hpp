// The MCP servers a Copilot session may start: the enabled local (stdio)
// servers of the project's "mcp.json" that have a command and that the
// operator trusted on this machine, with the "${env:...}" and
// "${secret:...}" references of their environment expanded. The Copilot
// agent would start these programs itself, so a definition that came with
// a repository must not run before the operator accepted it: the trust is
// a per-user record (store/trust_store.hpp) of the kind "mcp-stdio-server:" +
// the server's name, keyed by the project and the SHA-256 of the
// definition as written (name, command, arguments, environment before
// expansion). Any change to the definition asks again.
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
#include "run/copilot/client.hpp"

namespace mossvane {

// "mcp-stdio-server:" + the server's name.
std::string copilot_mcp_trust_kind(const McpServerConfig& server);

// Lower-case hex SHA-256 of the definition as written.
std::string mcp_server_definition_sha256(const McpServerConfig& server);

bool mcp_server_is_trusted(const std::filesystem::path& project, const McpServerConfig& server);
Status trust_mcp_server(const std::filesystem::path& project, const McpServerConfig& server);

// Enabled stdio servers with a command that are trusted for `project`, by
// name (a later server of the same name replaces an earlier one), their
// environment values expanded. HTTP servers are never passed on.
std::map<std::string, CopilotLocalMcpServer> copilot_mcp_servers(const std::vector<McpServerConfig>& servers,
                                                                 const std::filesystem::path& project);

// `load_mcp_config` of the project then `copilot_mcp_servers`; no servers
// when the file cannot be read.
std::map<std::string, CopilotLocalMcpServer> load_copilot_mcp_servers(const std::filesystem::path& project);

}  // namespace mossvane
