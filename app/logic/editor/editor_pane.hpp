// The main area's editor until the tab container lands: one view of the
// workspace layout's active file, read on a job when the active file
// changes. Edits stay in memory (saving comes with the tabs).
//
// Interface thread; the file is read on the host's job runtime and the
// result handed back through `PanelJobs`. A file that cannot be read shows
// its error instead of a view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "editor/buffer.hpp"
#include "editor/editor_view.hpp"
#include "editor/find_bar.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

// One open text: what a tab of the container will hold.
struct EditorTabState {
  std::filesystem::path path;
  editor::EditorBuffer buffer;
  EditorView view;
  EditorFindState find;
};

struct EditorPane {
  // The file the pane follows (shown or being read).
  std::optional<std::filesystem::path> path;
  std::uint64_t generation = 0;
  bool loading = false;
  std::optional<std::string> error;
  std::unique_ptr<EditorTabState> tab;
};

// A tab for `text` (already read) at `path`.
std::unique_ptr<EditorTabState> new_editor_tab(const std::filesystem::path& path, std::string_view text);

// Follows the layout's active file: a new path starts a read on a job (the
// older tab stays until the new one arrives); none closes the pane.
void follow_active_file(EditorPane& pane, const std::optional<std::filesystem::path>& active,
                        const PanelJobs<EditorPane>& jobs);

}  // namespace mossvane
