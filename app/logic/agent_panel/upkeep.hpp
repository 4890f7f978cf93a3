// The panel's caches and side files: the roster cache with each agent's
// level, strength and decoded avatar; the workspace file index behind "@"
// mentions (a bounded walk on a job); the agent log opened for the
// operator; the bound on per-item caches of the transcript views.
//
// Threads: the `AgentPanel` operations on the interface thread; the roster
// read, the walk and the log's opening on jobs, their results applied by
// the drain. Nothing fails: a job that cannot start is logged and leaves
// the cache as it was (the index stops loading).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "base/image_prep.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr std::size_t kFileIndexLimit = 2500;
inline constexpr std::size_t kKeptItemIds = 108;

// ---- roster cache -----------------------------------------------------------

struct RosterCacheRead {
  std::filesystem::path root;
  std::vector<Agent> agents;
  std::map<std::string, std::pair<std::uint32_t, float>> stats;
  // Decoded RGBA avatars by agent id (when read with avatars).
  std::map<std::string, std::shared_ptr<const DecodedImage>> avatars;
  bool with_avatars = false;
};
// A worker's read of the roster, levels, strengths and avatars of `root`.
RosterCacheRead read_roster_cache(const std::filesystem::path& root, bool with_avatars);
// Installs a read: avatars replace the kept ones whole (and the expression
// portraits are forgotten); without avatars only those of agents that left
// the roster are dropped.
void apply_roster_cache(AgentPanel& panel, RosterCacheRead read);
void refresh_roster_cache(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& workspace,
                          bool with_avatars);
// Pins the agents of `saved_chat_agents` once the cache holds the roster of
// a chat's workspace: a chat read back that has no agent yet gets the one
// its file names when that roster still has it. An entry is done with once
// its roster was looked at; one of a chat that is gone is dropped.
void adopt_saved_chat_agents(AgentPanel& panel);

// ---- file index ---------------------------------------------------------------

// The workspace's files, relative with "/", sorted: a depth-first walk
// (a folder's files before its subfolders') that never follows links,
// skips dependency, build and cache folders and hidden entries (except
// ".cargo" and ".github"), and stops at 2,500 paths.
std::vector<std::string> build_file_index(const std::filesystem::path& root);
// Makes `root` the index root and walks it on a job (nothing when it
// already is; none forgets the index).
void start_file_index(AgentPanel& panel, const PanelGui& gui,
                      const std::optional<std::filesystem::path>& root);

// ---- conversation restore and roster upkeep --------------------------------------

// The first frame with a workspace brings back, once, the pending restore
// conversation or else the newest saved one of the workspace, when the
// chat is empty and idle: listed on a job, then opened with
// `open_saved_conversation` (unless the operator started something
// meanwhile). Every frame: the roster cache follows the workspace.
void panel_upkeep(AgentPanel& panel, const PanelGui& gui, const std::optional<std::filesystem::path>& root);

// ---- agent log ------------------------------------------------------------------

// Creates the agent log with its placeholder line when it is missing
// (0600, created exclusively and never through a link, in a 0700 folder);
// the log's path.
Result<std::filesystem::path> ensure_agent_log(const std::filesystem::path& root);
// Opens the workspace's agent log with the desktop's application, on a job.
void open_agent_log(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace,
                    std::string opener = "xdg-open");

// ---- item caches ------------------------------------------------------------------

// Keeps the 108 largest ids of a per-item cache.
template <class V>
void trim_id_set(std::map<std::uint64_t, V>& cache) {
  while (cache.size() > kKeptItemIds) cache.erase(cache.begin());
}

}  // namespace mossvane
