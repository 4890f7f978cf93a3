// What a workspace folder gains on its first open and every open after:
// the `.mossvane/` folders, its ignore file, the root's `.mcp.json` entry
// pointing outside MCP clients at our local endpoint, the eight built-in
// skills, and `session.lock`, the advisory claim naming the process that
// opened the folder last.
//
// Seed files are written only when nothing at all exists at their path
// (an operator's edit, or a link, is never replaced), and nothing is
// written through a symbolic link: every step below the workspace root is
// opened without following links, and a `.mossvane` that is a link is
// refused as a whole. `session.lock` is read and written only as a plain
// file (a FIFO or device under that name is left alone, never waited on).
//
// Threads: any; a cold open runs them on the workspace file jobs.
// Failures are ignored by design: a seed that cannot be written leaves the
// open going.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/commands.hpp"

namespace mossvane {

inline constexpr std::string_view kDefaultMcpUrl = "http://127.0.0.1:7700/mcp";

// The ignore file of `.mossvane/`: six lines, the last a lone "*".
std::string_view workspace_ignore_text();
// The `.mcp.json` document naming the "mossvane" http server at `url`
// (the default endpoint when none), two-space indented, one final line feed.
std::string mcp_entry_text(const std::optional<std::string>& url);

// Writes `bytes` to root/`relative` only when nothing exists there (any kind
// of entry, a dangling link included). Missing folders on the way are made
// (0777 before the umask); no step below `root` is followed when it is a
// symbolic link. True when the file was written.
bool write_file_if_missing(const std::filesystem::path& root, const std::filesystem::path& relative,
                           std::string_view bytes);
// Makes root/`relative` and its missing parents, never through a link.
bool make_folders_below(const std::filesystem::path& root, const std::filesystem::path& relative);

// True when `root`/`name` exists as a symbolic link (a linked `.mossvane`
// is refused then). The open writes nothing into `.mossvane-team`; the
// migration only renames a real `.fernvale-team` to it when nothing is there.
bool is_linked_state_folder(const std::filesystem::path& root, std::string_view name);

// The session lock's verdict on a lock text: another live process holds
// the workspace. `alive` answers whether a process number is alive.
bool lock_names_other_live_process(std::string_view text, std::uint32_t own_pid,
                                   bool (*alive)(std::uint32_t pid));
// "/proc/<pid>" exists.
bool process_alive(std::uint32_t pid);

struct SessionLockClaim {
  std::filesystem::path path;
  bool warning = false;
};
// Reads `.mossvane/session.lock` (never through a link), judges it, then
// replaces its content with `own_pid` in decimal digits.
SessionLockClaim claim_session_lock(const std::filesystem::path& root, std::uint32_t own_pid);

// The local exclude lines that keep what the program writes into a project
// out of the operator's `git status`: the root's `.mcp.json` (unless the
// repository tracks it; `prefix` is the workspace's path inside the work
// tree, as `git rev-parse --show-prefix` gives it) and clangd's caches.
std::vector<std::string> seed_exclude_lines(std::string_view prefix, bool mcp_entry_tracked);
// Adds the missing `seed_exclude_lines` to the repository's own
// `info/exclude` (never to a tracked ignore file) when `root` is inside a
// git work tree; nothing happens outside one.
void keep_seeds_out_of_git_status(const std::filesystem::path& root, GitRunner& git = system_git_runner());

// Steps 1-4 of a cold open: the folders, the ignore file, the MCP entry and
// the skills. Nothing inside `.mossvane` is touched when it is a link.
void seed_workspace(const std::filesystem::path& root, const std::optional<std::string>& mcp_url);

// Moves ".fernvale" to ".mossvane" and ".fernvale-team" to
// ".mossvane-team" when the old folder is a real folder and nothing exists
// under the new name; returns the new folders that were made (for the
// "[mossvane] migrated workspace directory to " lines).
std::vector<std::filesystem::path> migrate_state_folders(const std::filesystem::path& root);

}  // namespace mossvane
