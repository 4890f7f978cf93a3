/*
 * Decides whether a folder looks new, words the offer to match, and computes the button's pulse.
 * The folder check keeps its last answer in a cache the caller owns, so a listing happens only
 * when the path or the folder's modification time has changed.
 */
#include "project_init/project_init.hpp"

#include <sys/stat.h>

#include <cmath>

#include "widgets/panel_text.hpp"

namespace mossvane {

// Follows links, as stat does. A failure of any sort gives no value rather than an error.
std::optional<FolderModified> folder_modified(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return FolderModified{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

bool project_looks_new_cached(LooksNewCache& cache, const std::filesystem::path& workspace) {
  const std::optional<FolderModified> modified = folder_modified(workspace);
  // Two missing times compare equal, so a folder that stays unreadable keeps its cached answer.
  if (cache.path && *cache.path == workspace && cache.modified == modified) return cache.looks_new;
  cache.path = workspace;
  // This time was taken before the scan, so a change made during the scan normally shows as a
  // newer time on the next call.
  cache.modified = modified;
  cache.looks_new = folder_lacks_project(workspace, true);
  return cache.looks_new;
}

ProjectStartCopy project_start_copy(bool looks_new) {
  if (looks_new) {
    return ProjectStartCopy{
        "Start this project",
        "tell the agent what you're building",
        "Start",
        "Start Project",
        "Set up a starter brain for a new folder \xE2\x80\x94 intent and AGENTS.md, not a fake architecture.",
        "This folder is new. Start by telling the agent what you want to build so it can file intent and a "
        "starter AGENTS.md.",
        "Start this project"};
  }
  return ProjectStartCopy{
      "Initialize this project",
      "so agents know how to build and launch",
      "Initialize",
      "Initialize Project",
      "Seed setup and architecture memories. Not a whole-repo dump.",
      "Seed how to run it first: install, launch, env, then layers, so agents don't guess.",
      "Initialize project memory"};
}

PulseState project_init_pulse(double time_seconds, bool suppressed, bool enabled, Waker* waker) {
  if (!enabled || suppressed) return {};
  // Maps the sine to 0..1 with a period of about 4.5 seconds. At time 0, u is 0.5, giving glow
  // 0.20 and strength 0.60.
  const double u = std::sin(1.4 * time_seconds) * 0.5 + 0.5;
  PulseState pulse;
  pulse.active = true;
  pulse.glow = static_cast<float>(0.12 + 0.16 * u);
  pulse.strength = static_cast<float>(0.35 + 0.5 * u);
  if (waker) waker->request_repaint_after(kProjectInitPulseRepaintMs);
  return pulse;
}

}  // namespace mossvane
