/*
 * Hands one copy of the workspace path to each set callback in turn, so a callback that changes
 * the caller's workspace leaves that path intact.
 */
#include "dock_host/workspace_panels.hpp"

namespace mossvane {

void reload_workspace_panels(const std::optional<std::filesystem::path>& workspace,
                             const WorkspacePanelReloads& reloads) {
  if (!workspace) return;
  const std::filesystem::path root = *workspace;
  if (reloads.board) reloads.board(root);
  if (reloads.memories) reloads.memories(root);
  if (reloads.skills) reloads.skills(root);
}

}  // namespace mossvane
