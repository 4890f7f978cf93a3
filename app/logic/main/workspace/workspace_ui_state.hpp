// The editor layout a workspace remembers between visits: which files were
// open as tabs (in order), the active one, the pinned ones and the open
// markdown preview windows, kept as "workspace-ui.json" in `.mossvane/`
// with paths relative to the workspace root ("/" separated).
//
// The save runs whenever a workspace stops being the front one (a switch,
// closing the project, exit); the restore runs on a cold open. A restore
// keeps only relative entries that stay inside the root: an absolute entry
// or one that climbs out with ".." could otherwise open any file of the
// machine from a repository's copy of the file. Neither the save nor the
// restore goes through a symbolic link (a linked `.mossvane` or a linked
// file is left alone); the save replaces the file through a temporary file
// and a rename inside `.mossvane`, and the restore reads only a plain file
// of at most `kMaxLayoutFileBytes` (a FIFO or device is never opened to
// wait on).
//
// Threads: the save's state is taken on the interface thread; the file work
// runs on the workspace file jobs (synchronously only at exit). Failures
// are reported only as "[editor] ..." lines on standard error; a corrupt
// file is never overwritten by the restore.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "main/workspace/workspace_view.hpp"

namespace mossvane {

inline constexpr const char* kWorkspaceUiFileName = "workspace-ui.json";
inline constexpr std::uint64_t kMaxLayoutFileBytes = 1 << 20;

struct EditorWorkspaceState {
  std::vector<std::string> files;
  std::optional<std::string> active;
  std::vector<std::string> pinned;
  std::vector<std::string> preview_windows;
  bool operator==(const EditorWorkspaceState&) const = default;
};

// `path` relative to `root`, compared component by component, with "/"
// separators; none when it does not lie under `root`.
std::optional<std::string> relative_workspace_path(const std::filesystem::path& root,
                                                   const std::filesystem::path& path);

// Two-space indented JSON, keys in field order, no final line feed.
std::string render_workspace_ui_state(const EditorWorkspaceState& state);
// Unknown keys skipped, a key given twice and trailing text refused,
// absent keys defaulted.
Result<EditorWorkspaceState> parse_workspace_ui_state(std::string_view text);

// The record a save writes for the view's tabs.
EditorWorkspaceState workspace_ui_state_of(const WorkspaceView& view);

// Writes the view's layout into its own workspace (nothing without one).
void save_workspace_ui_state(const WorkspaceView& view);
// The file half of the save: writes `state` as root's layout file.
void write_workspace_ui_state(const std::filesystem::path& root, const EditorWorkspaceState& state);

// Reads root's layout file into `editor` (see the header comment); false,
// with `editor` unchanged, when the file is missing or refused.
bool restore_workspace_ui_state(EditorLayout& editor, const std::filesystem::path& root);

// Opens the tabs of a layout restored off the interface thread (their
// files load on the editor's job line); tabs the operator opened in the
// meantime stay (after the restored ones) and keep the focus.
void apply_restored_layout(EditorTabs& editor, EditorLayout restored);

}  // namespace mossvane
