// The meaning of a request to the built-in MCP server that outside agents
// reach on loopback: the three JSON-RPC methods ("initialize", "tools/list",
// "tools/call"), the sixteen-tool catalogue and the tool bodies, which reach
// the brief, the brain, skills, git and the tool gate.
//
// Threads: any; the server runs tool calls on its workers, several at a
// time. The tools take the locks of the services they call (the brain write
// lock, the live activity's lock) exactly as they do for the in-application
// agent.
// Failures: nothing raises; every outcome is a JSON-RPC envelope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "memory/record.hpp"
#include "settings/settings.hpp"
#include "tools/context.hpp"

namespace mossvane {

inline constexpr int kJsonRpcMethodNotFound = -32601;
inline constexpr int kJsonRpcNoWorkspace = -32603;
inline constexpr int kJsonRpcToolFailed = -32000;

// {"jsonrpc": "2.0", "id": id, "result": result}
Json jsonrpc_result(Json id, Json result);
// {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}
Json jsonrpc_error(Json id, int code, std::string_view message);

// How one tool call runs: the operator's sandbox setting, and the flag that
// stops it (the server raises it when it shuts down; null: nothing does).
struct LocalMcpCall {
  SandboxMode sandbox = SandboxMode::Advisory;
  SharedFlag cancel;
};

// One request's answer. A request that is not an object, a method that is
// not one of the three (compared exactly), and a notification answer
// -32601 with the id (null when absent); "tools/call" without a workspace
// -32603. Tool calls run with a fresh headless context as `call` says.
Json dispatch_mcp_request(const std::optional<std::filesystem::path>& root, const Json& request,
                          const LocalMcpCall& call = {});

// Whether answering `request` runs a tool (a "tools/call" with a workspace
// open): the server hands those to a worker and answers the rest at once.
bool mcp_request_runs_a_tool(const std::optional<std::filesystem::path>& root, const Json& request);

// The sixteen tools outside agents are offered, the same every time.
Json local_mcp_tool_catalogue();

struct LocalMcpToolOutcome {
  bool failed = false;
  std::string text;
};

// One tool call against the workspace at `root`. Names are exact and
// case-sensitive; any other name fails with "Unknown tool: " and the name.
LocalMcpToolOutcome run_local_mcp_tool(const std::filesystem::path& root, std::string_view name,
                                       const Json& arguments, const LocalMcpCall& call = {});

// The kind whose name equals `name` exactly ("lesson", "open-question", ...).
std::optional<MemoryKind> memory_kind_from_name(std::string_view name);

}  // namespace mossvane
