// The process-wide manager of running local (stdio) MCP clients and the
// records the MCP client shares with its callers. A client is keyed by the
// pair (workspace root, server name), both compared by their exact bytes.
// The manager's slots each sit behind their own mutex; callers hold a lock
// only for one lookup, insertion or removal, never two slots at once.
//
// Threads: any. Nothing here fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/json.hpp"

namespace mossvane {

// One running stdio MCP server; defined with the stdio transport. Dropping
// the last reference ends the use of the server process.
class McpStdioClient;

// (workspace root, server name).
using McpClientKey = std::pair<std::filesystem::path, std::string>;

// One tool as a server lists it.
struct McpServerTool {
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

}  // namespace mossvane
