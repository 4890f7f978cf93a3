// The process-wide manager of running local (stdio) MCP clients and the
// records the MCP client shares with its callers. A client is keyed by the
// pair (workspace root, server name), both compared by their exact bytes.
// The manager's slots each sit behind their own mutex; callers hold a lock
// only for one lookup, insertion or removal, never two slots at once.
//
// Also the operations on it: finding or starting a server's client, tool
// calls of either transport (`call_mcp_tool`), tool listings, and the
// tracked worker threads of HTTP requests, joined at exit.
//
// Threads: any worker thread; never the interface thread (calls start
// processes and wait up to the request time-out). Failures are final texts
// for the model or the operator.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "mcp/config.hpp"
#include "mcp/stdio_client.hpp"

namespace mossvane {

// (workspace root, server name).
using McpClientKey = std::pair<std::filesystem::path, std::string>;

// One tool as a server lists it.
struct McpServerTool {
  std::string server;  // the configuration entry's name
  std::string name;
  std::string description;  // empty when the server gave none
  Json input_schema;        // the tool's inputSchema unchanged
  bool operator==(const McpServerTool&) const = default;
};

// One map of the manager, behind its own mutex.
template <class V>
struct McpClientSlot {
  std::mutex mutex;
  std::map<McpClientKey, V> entries;

  // Removes the key's entry (the removed value is dropped after the lock is
  // let go, so ending a client never runs under the lock).
  void remove(const McpClientKey& key) {
    std::optional<V> removed;
    {
      std::lock_guard lock(mutex);
      auto it = entries.find(key);
      if (it == entries.end()) return;
      removed = std::move(it->second);
      entries.erase(it);
    }
  }
  bool contains(const McpClientKey& key) {
    std::lock_guard lock(mutex);
    return entries.count(key) != 0;
  }
};

struct McpClientManager {
  // The workspace the servers tab shows.
  std::mutex current_root_mutex;
  std::optional<std::filesystem::path> current_root;
  // The running clients; a caller using one holds its own reference.
  McpClientSlot<std::shared_ptr<McpStdioClient>> clients;
  // Each running server's process id, for the servers tab.
  McpClientSlot<std::uint32_t> process_ids;
  // HTTP tool calls being awaited per server.
  McpClientSlot<std::uint32_t> http_calls_in_flight;
};

// The one manager of the process, created on first use and never destroyed.
McpClientManager& mcp_client_manager();
// The same, under the name callers use before their first use of it.
inline void init_mcp_manager() { (void)mcp_client_manager(); }

// The root's servers, or none when mcp.json cannot be read.
std::vector<McpServerConfig> load_mcp_servers_or_empty(const std::filesystem::path& root);
// The first entry named exactly `name`.
std::optional<McpServerConfig> find_mcp_server_config(const std::vector<McpServerConfig>& servers,
                                                      std::string_view name);

// The running client of (root, server) or a newly started and initialised
// one. Refuses unconfigured, disabled, http and untrusted servers.
Result<std::shared_ptr<McpStdioClient>> mcp_client_for(const std::filesystem::path& root,
                                                       const std::string& server_name);

// Drops the key's client when it is still `client` (a dead client is
// replaced on the next use, never one that a racing caller just started).
void drop_mcp_client(const McpClientKey& key, const std::shared_ptr<McpStdioClient>& client);

// Stops the running client of (root, server), if any, and forgets its
// process id; the process is ended once the last caller using it lets go.
void stop_mcp_client(const std::filesystem::path& root, const std::string& server_name);

// Stops every running client and joins the HTTP workers (application exit).
void shutdown_mcp_clients();

// "mcp__" + server + "__" + tool split at the first "__" after the prefix.
std::optional<std::pair<std::string, std::string>> parse_mcp_tool_name(std::string_view tool_name);

// One tools/call over a client the caller has locked.
McpOutcome mcp_stdio_call_tool(McpStdioClient& client, const std::string& tool, const Json& arguments,
                               McpCancelFlag cancel);

// The agent's call of an MCP tool: the server of `root`'s mcp.json, reached
// over its transport; waits at most the request time-out and sees the
// cancel flag within one tick (also while another call holds the client).
McpOutcome call_mcp_tool(const std::filesystem::path& root, std::string_view tool_name, const Json& arguments,
                         McpCancelFlag cancel);

// The tools of one server: stdio starts a private process (never the
// manager's) and stops it again. Untrusted servers are refused.
Result<std::vector<McpServerTool>> list_mcp_server_tools(const std::filesystem::path& root,
                                                         const McpServerConfig& config);
// tools/list over a client the caller has locked.
Result<std::vector<McpServerTool>> mcp_stdio_list_tools(McpStdioClient& client,
                                                        const std::string& server_name);
std::vector<McpServerTool> parse_mcp_tool_list(const Json& result, const std::string& server_name);
std::optional<McpServerTool> parse_mcp_tool_definition(const Json& tool, const std::string& server_name);

// Runs `work` on a tracked thread (joined by `shutdown_mcp_clients`, or
// when a later worker starts after it ended). The token fires at shutdown.
void start_mcp_worker(std::function<void(std::stop_token)> work);

}  // namespace mossvane
