// The Capabilities tab's work off the interface thread: the snapshot of the
// lists (read on a job when a watched path's time changes), the MCP rows
// built from the snapshot and the client manager once a second, the
// process-tree memory of running servers every five seconds, the wizard's
// preview and install, and the requests of the panes (server toggles,
// removal, trust, sign-in and sign-out, start and stop, secrets). Every
// request runs as a job whose outcome the next logic pass applies and shows
// in `mcp_status` or `share_status`.
//
// Interface thread for every function here; the reads and writes on the
// lent jobs. A job that ends without handing back its result is reported
// as "<kind> task disconnected".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "mcp/oauth_sign_in.hpp"
#include "services/panel_jobs.hpp"
#include "skills_tab/skills_tab_state.hpp"

namespace mossvane {

using SkillsTabJobs = PanelJobs<SkillsTabState>;

// What the tab's jobs reach outside themselves; tests replace them.
struct CapabilityServices {
  std::function<Result<SkillPreview>(const std::string& source)> preview;
  std::function<Result<std::vector<std::string>>(const std::filesystem::path& root, const std::string& source)>
      install;
  UrlOpener open_url;
};
// Preview, install (then `sync_skill_stats`) and the desktop's URL opener.
CapabilityServices default_capability_services();

// The modification times of the project and team skills folders,
// mcp.json and hooks.json, each its own (a change to one of them shows even
// when another holds a newer time); none for a path that has none.
CapabilitiesSignature capabilities_disk_signature(const std::filesystem::path& root);

// Starts a snapshot read when the workspace or the signature changed; true
// when the lists are current. Four metadata reads per call otherwise.
bool ensure_skills_loaded(SkillsTabState& state, const SkillsTabJobs& jobs, const std::filesystem::path& root);

// Rebuilds `mcp_rows` from the snapshot and the client manager when a
// second has passed, and starts a memory sample of the running servers'
// process trees when five seconds have.
void refresh_mcp_runtime_rows(SkillsTabState& state, const SkillsTabJobs& jobs, const std::filesystem::path& root,
                              std::chrono::steady_clock::time_point now);

// Resident bytes of each pid and all its descendants, from /proc; a pid
// that is gone is left out. Blocking: a job.
std::map<std::uint32_t, std::uint64_t> process_tree_memory(const std::vector<std::uint32_t>& pids);

// The wizard's buttons.
void start_skill_preview(SkillsTabState& state, const SkillsTabJobs& jobs, const CapabilityServices& services);
void start_skill_install(SkillsTabState& state, const SkillsTabJobs& jobs, const CapabilityServices& services,
                         const std::filesystem::path& root);

// Carries out this frame's requests; each becomes a job.
void run_capability_requests(SkillsTabState& state, CapabilityRequests& requests, const SkillsTabJobs& jobs,
                             const CapabilityServices& services, const std::filesystem::path& root);

}  // namespace mossvane
