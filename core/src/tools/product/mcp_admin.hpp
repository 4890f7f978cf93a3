// The agent's administration of the workspace's MCP servers: reading a
// server definition from tool arguments, one transient probe of a server
// (its tools, or the OAuth its http endpoint advertises), the list and
// probe lines, and the tools McpList, McpProbe, McpAdd, McpEnable,
// McpDisable and McpRemove. Every change of mcp.json goes through
// `update_mcp_config` (one process-wide lock, atomic 0600 write), so
// concurrent writers never lose each other's servers, and a failure leaves
// the file as it was. Probes never keep a server running and never write.
//
// The tools act on the brain root's mcp.json. Starting a stdio server (or
// sending secrets to an http one) needs its trust record, which the run's
// MCP gate writes when the operator approves the call.
//
// Threads: a run's tool thread; probes block while the server starts and
// answers. Failures: the tools' texts; lines shown to the model pass
// through secret redaction.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_client.hpp"
#include "tools/context.hpp"

namespace mossvane {

// The server arguments "name", "command", "args", "env", "url" and
// "transport" as an enabled `McpServerConfig` without cached tools: http
// when a url is given, else stdio (which needs a command). Errors:
// "missing 'name'", "http MCP server needs a 'url'", "stdio MCP server
// needs a 'command'".
Result<McpServerConfig> build_mcp_server_config(const Json& arguments);

struct McpProbeOutcome {
  enum class Kind { Tools, NeedsOAuth, Failed };
  Kind kind = Kind::Failed;
  std::vector<McpServerTool> tools;  // Tools
  std::string text;                  // NeedsOAuth: the advertised OAuth; Failed: the error
};

// Lists the server's tools once (a stdio server is started for it and
// stopped again); an http server that refuses for want of authorization is
// reported with the OAuth its origin advertises.
McpProbeOutcome probe_mcp_server(const std::filesystem::path& root, const McpServerConfig& config);

// "- {name} — {first 60 characters of the description}", redacted.
std::vector<std::string> mcp_probe_tool_lines(const std::vector<McpServerTool>& tools);
// "- {name} [enabled|disabled] {first 60 characters of url, else command}",
// redacted.
std::vector<std::string> mcp_server_list_lines(const std::vector<McpServerConfig>& servers);
// What the operator approves of a definition, one line per item: the full
// argv as a JSON list, the names (never the values) of its environment
// variables and headers, and its URL.
std::string describe_mcp_server_for_approval(const McpServerConfig& config);

// Removes every server named exactly `name`; the number removed.
std::size_t remove_mcp_servers_named(std::vector<McpServerConfig>& servers, std::string_view name);

ToolResult mcp_list_tool(const Json& arguments, const ToolContext& context);
ToolResult mcp_probe_tool(const Json& arguments, const ToolContext& context);
ToolResult mcp_add_tool(const Json& arguments, const ToolContext& context);
ToolResult mcp_enable_tool(const Json& arguments, const ToolContext& context);
ToolResult mcp_disable_tool(const Json& arguments, const ToolContext& context);
ToolResult mcp_remove_tool(const Json& arguments, const ToolContext& context);

}  // namespace mossvane
