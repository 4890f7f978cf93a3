#include "run/copilot/mcp_servers.hpp"

#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "store/trust_store.hpp"

namespace mossvane {

namespace {

bool is_candidate(const McpServerConfig& server) {
  return server.enabled && server.transport == McpTransport::Stdio && server.command.has_value() &&
         !server.command->empty();
}

}  // namespace

std::string copilot_mcp_trust_kind(const McpServerConfig& server) {
  return "mcp-stdio-server:" + server.name;
}

std::string mcp_server_definition_sha256(const McpServerConfig& server) {
  Json env = Json::object();
  for (const auto& [key, value] : server.env) env[key] = value;
  const Json definition = {{"name", server.name},
                           {"transport", to_string(server.transport)},
                           {"command", server.command ? Json(*server.command) : Json()},
                           {"args", server.args},
                           {"env", std::move(env)}};
  return sha256_hex(dump_json(definition));
}

bool mcp_server_is_trusted(const std::filesystem::path& project, const McpServerConfig& server) {
  return is_trusted(copilot_mcp_trust_kind(server), project, mcp_server_definition_sha256(server));
}

Status trust_mcp_server(const std::filesystem::path& project, const McpServerConfig& server) {
  return record_trust(copilot_mcp_trust_kind(server), project, mcp_server_definition_sha256(server));
}

std::map<std::string, CopilotLocalMcpServer> copilot_mcp_servers(const std::vector<McpServerConfig>& servers,
                                                                 const std::filesystem::path& project) {
  std::map<std::string, CopilotLocalMcpServer> out;
  for (const McpServerConfig& server : servers) {
    if (!is_candidate(server)) continue;
    if (!mcp_server_is_trusted(project, server)) {
      logf(LogPrefix::Mossvane, "copilot: MCP server \"{}\" is not trusted on this machine; not started",
           server.name);
      continue;
    }
    CopilotLocalMcpServer entry;
    entry.command = *server.command;
    entry.args = server.args;
    for (const auto& [key, value] : server.env) entry.env[key] = expand_config_references(value);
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
