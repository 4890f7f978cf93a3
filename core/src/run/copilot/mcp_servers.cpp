/*
 * Selects which configured MCP servers are handed to a Copilot session and builds the launch entry
 * for each. A server is first screened on its own settings, then against the trust record for the
 * project, and only then copied into the result.
 */
#include "run/copilot/mcp_servers.hpp"

#include "base/json.hpp"
#include "base/log.hpp"

namespace mossvane {

namespace {

bool is_candidate(const McpServerConfig& server) {
  return server.enabled && server.transport == McpTransport::Stdio && server.command.has_value() &&
         !server.command->empty();
}

}  // namespace

std::map<std::string, CopilotLocalMcpServer> copilot_mcp_servers(const std::vector<McpServerConfig>& servers,
                                                                 const std::filesystem::path& project) {
  std::map<std::string, CopilotLocalMcpServer> out;
  for (const McpServerConfig& server : servers) {
    if (!is_candidate(server)) continue;
    // Comes after the candidate check, so disabled or non-stdio servers are dropped without a log
    // line.
    if (!mcp_server_is_trusted(project, server)) {
      logf(LogPrefix::Mossvane, "copilot: MCP server \"{}\" is not trusted on this machine; not started",
           server.name);
      continue;
    }
    CopilotLocalMcpServer entry;
    entry.command = *server.command;
    entry.args = server.args;
    for (const auto& [key, value] : server.env) entry.env[key] = expand_config_references(value);
    // Skipped servers never get here, so an untrusted later server leaves a trusted earlier one of
    // the same name in place.
    out.insert_or_assign(server.name, std::move(entry));
  }
  return out;
}

std::map<std::string, CopilotLocalMcpServer> load_copilot_mcp_servers(const std::filesystem::path& project) {
  Result<std::vector<McpServerConfig>> servers = load_mcp_config(project);
  if (!servers || servers->empty()) return {};
  return copilot_mcp_servers(*servers, project);
}

}  // namespace mossvane
