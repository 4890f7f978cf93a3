// The Explorer tab's drawing: the "Files" header with its tools, the error
// line, the virtualised rows with their icons, git letters and context
// menus, the in-place name box of a new entry, and the clickable space
// below the rows (the root's menu). What to open or preview is handed back.
//
// Interface thread, inside an ImGui frame. Failures land on `error`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "file_tree/file_tree.hpp"

namespace mossvane {

struct FilesTabOutput {
  std::optional<std::filesystem::path> open;     // a file to open
  std::optional<std::filesystem::path> preview;  // a markdown file to show rendered
};

// `snapshot` is the workspace's latest git status (none: no letters);
// `opener` the desktop's opener ("xdg-open").
FilesTabOutput show_files_tab(FileTreeState& state, const GitStatusSnapshot* snapshot,
                              const PanelJobs<FileTreeState>& jobs, const std::string& opener);

}  // namespace mossvane
