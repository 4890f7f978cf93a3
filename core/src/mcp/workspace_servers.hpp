// The process-wide active workspace, and three operations built on it or
// beside it: dropping the running client of one MCP server so that its next
// use starts it afresh, storing a server's freshly listed tools in the
// workspace's mcp.json, and restoring the files of a conversation rewind
// (after checkpointing what they hold now, so the rewind can be undone).
//
// Threads: any. The active workspace is guarded by its own mutex, held only
// for a copy or a replacement. `cache_mcp_server_tools` and
// `restore_rewind_files` touch the disk: worker threads only.
// Failures: only `restore_rewind_files` reports one, as an error whose
// text is the system's error text of the folder creation or write that
// failed (or the refusal of a path that would leave the workspace). The
// other operations swallow failures.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_client.hpp"
#include "base/result.hpp"

namespace mossvane {

// The workspace last opened (or of the last run started); none at start.
std::optional<std::filesystem::path> active_workspace();
// Replaces it; none clears it.
void set_active_workspace(std::optional<std::filesystem::path> workspace);

// Removes the running client of the active workspace's server `name` from
// the MCP client manager (which ends its use) and its process id entry. No
// active workspace: nothing.
void forget_mcp_client(std::string_view name);

// Replaces the cached tools of the first server named exactly `name` in the
// active workspace's mcp.json with `tools` and saves the file (under the
// process-wide mcp.json lock). No active workspace, an unreadable file or
// no such server: nothing is written.
void cache_mcp_server_tools(std::string_view name, const std::vector<McpServerTool>& tools);
inline void update_cached_mcp_tools(std::string_view name, const std::vector<McpServerTool>& tools) {
  cache_mcp_server_tools(name, tools);
}

// Path relative to the workspace root → the full text the file must get,
// applied in ascending byte order of the paths.
using RewindFileSet = std::map<std::string, std::string>;

// Saves one text as the next checkpoint of a session (workspace root,
// session id, relative path, text); the file tools' checkpoint store.
using CheckpointSaver =
    std::function<Status(const std::filesystem::path& workspace_root, const std::string& session_id,
                         const std::string& relative_path, const std::string& text)>;

// Restores the files of a rewind. Every path must be relative, without ".."
// components, and stay inside the canonical workspace root (links
// included); otherwise nothing is read or written and the refusal is
// returned. Then the current text of each existing, readable file is
// checkpointed (outcomes ignored), and each file is written whole in order,
// creating missing folders. The first failure stops the restore; files
// written before it stay written.
Status restore_rewind_files(const std::filesystem::path& workspace_root, const std::string& session_id,
                            const RewindFileSet& files, const CheckpointSaver& save_checkpoint);

}  // namespace mossvane
