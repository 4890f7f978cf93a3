// The meaning of a request to the built-in MCP server that outside agents
// reach on loopback: the three JSON-RPC methods ("initialize", "tools/list",
// "tools/call"), the sixteen-tool catalogue and the tool bodies, which reach
// the brief, the brain, skills, git and the tool gate.
//
// Threads: the server thread; one request at a time. The tools take the
// locks of the services they call (the brain write lock, the live activity's
// lock) exactly as they do for the in-application agent.
// Failures: nothing raises; every outcome is a JSON-RPC envelope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "memory/record.hpp"
#include "settings/settings.hpp"

namespace mossvane {

inline constexpr int kJsonRpcMethodNotFound = -32601;
inline constexpr int kJsonRpcNoWorkspace = -32603;
inline constexpr int kJsonRpcToolFailed = -32000;

// {"jsonrpc": "2.0", "id": id, "result": result}
Json jsonrpc_result(Json id, Json result);
// {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}
Json jsonrpc_error(Json id, int code, std::string_view message);

// One request's answer. A request that is not an object, a method that is
// not one of the three (compared exactly), and a notification answer
// -32601 with the id (null when absent); "tools/call" without a workspace
// -32603. Tool calls run with a fresh headless context in `sandbox`.
Json dispatch_mcp_request(const std::optional<std::filesystem::path>& root, const Json& request,
                          SandboxMode sandbox = SandboxMode::Advisory);

// The sixteen tools outside agents are offered, the same every time.
Json local_mcp_tool_catalogue();

struct LocalMcpToolOutcome {
  bool failed = false;
  std::string text;
};

// One tool call against the workspace at `root`. Names are exact and
// case-sensitive; any other name fails with "Unknown tool: " and the name.
LocalMcpToolOutcome run_local_mcp_tool(const std::filesystem::path& root, std::string_view name,
                                       const Json& arguments, SandboxMode sandbox = SandboxMode::Advisory);

// The kind whose name equals `name` exactly ("lesson", "open-question", ...).
std::optional<MemoryKind> memory_kind_from_name(std::string_view name);

}  // namespace mossvane
