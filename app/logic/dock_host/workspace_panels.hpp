// The workspace-bound panels that catch up with the open workspace when a
// dockable shows them: the mission board reloads when stale, the memory tab
// loads its data, the skills tab re-reads its list when its folders
// changed. Each panel's catch-up is its own; unset ones are skipped.
//
// Interface thread. The catch-ups start jobs; nothing here waits.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace mossvane {

struct WorkspacePanelReloads {
  std::function<void(const std::filesystem::path&)> board;
  std::function<void(const std::filesystem::path&)> memories;
  std::function<void(const std::filesystem::path&)> skills;
};

// Nothing without a workspace; otherwise each catch-up with its own copy
// of the workspace's path.
void reload_workspace_panels(const std::optional<std::filesystem::path>& workspace,
                             const WorkspacePanelReloads& reloads);

}  // namespace mossvane
