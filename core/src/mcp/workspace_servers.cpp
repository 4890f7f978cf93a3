/*
 * Keeps one optional workspace path for the whole process behind a mutex and lets two operations
 * work from a copy of it. Forgetting a client builds a key from that path and the server name and
 * removes it from two tables of the client manager; caching tools edits the server list inside
 * `update_mcp_config`. Both return early while no path is set.
 */
#include "mcp/workspace_servers.hpp"

#include <mutex>
#include <utility>

#include "mcp/config.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so a caller running during static initialisation
// still finds a constructed mutex.
std::mutex& active_workspace_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<fs::path>& active_workspace_value() {
  static std::optional<fs::path> value;
  return value;
}

}  // namespace

std::optional<fs::path> active_workspace() {
  std::lock_guard lock(active_workspace_mutex());
  return active_workspace_value();
}

void set_active_workspace(std::optional<fs::path> workspace) {
  std::lock_guard lock(active_workspace_mutex());
  active_workspace_value() = std::move(workspace);
}

void forget_mcp_client(std::string_view name) {
  // The copy outlives the lock, so a workspace change made meanwhile does not redirect this call.
  auto workspace = active_workspace();
  if (!workspace) return;
  const McpClientKey key{*workspace, std::string(name)};
  McpClientManager& manager = mcp_client_manager();
  // One table after the other, never both locks at once.
  manager.clients.remove(key);
  manager.process_ids.remove(key);
}

void cache_mcp_server_tools(std::string_view name, const std::vector<McpServerTool>& tools) {
  auto workspace = active_workspace();
  if (!workspace) return;
  (void)update_mcp_config(*workspace, [&](std::vector<McpServerConfig>& servers) -> Status {
    for (auto& server : servers) {
      if (server.name != name) continue;
      server.tools.clear();
      for (const auto& tool : tools) {
        server.tools.push_back(CachedMcpTool{tool.name, tool.description, tool.input_schema});
      }
      return ok();
    }
    // Unknown server: leave the file as it is.
    return make_error(std::errc::no_such_file_or_directory);
  });
}

}  // namespace mossvane
