// Everything the window shows about one workspace, in one record: `App`
// holds the one on screen, and the warm-project cache keeps the others
// whole, so switching workspaces swaps records instead of rebuilding panel
// state. The panels add their parts as they land; a fresh record only
// allocates (no file, device or thread).
//
// Interface thread only. Never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "main/status_inputs.hpp"

namespace mossvane {

// What the source control panel keeps that the frame reads and writes.
struct ScmViewState {
  bool show_commit_avatars = false;  // the setting's copy, refreshed every frame
  bool reindex = false;              // re-index after a head change
  std::optional<ScmSummary> status;  // none until the first status read
};

struct WorkspaceView {
  std::optional<std::filesystem::path> workspace_path;  // empty: no project shown
  std::optional<std::string> project_name;
  ScmViewState scm;
};

inline WorkspaceView new_workspace_view() { return WorkspaceView{}; }

}  // namespace mossvane
