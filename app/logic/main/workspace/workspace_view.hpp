// Everything the window shows about one workspace, in one record: `App`
// holds the one on screen, and the warm-project cache keeps the others
// whole, so switching workspaces swaps records instead of rebuilding panel
// state. The panels add their parts as they land; a fresh record only
// allocates (no file, device or thread).
//
// Interface thread only. Never fails.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/folder_watcher.hpp"
#include "editor/editor_tabs.hpp"
#include "file_index/file_index.hpp"
#include "file_tree/file_tree.hpp"
#include "main/workspace/file_stamp.hpp"
#include "main/frame/status_inputs.hpp"
#include "search_tab/search_tab.hpp"
#include "source_control/source_control_state.hpp"
#include "tools/code/editor_intelligence.hpp"

namespace mossvane {

// The workspace file index as the frame keeps it.
struct FileIndexState {
  std::optional<std::filesystem::path> root;
  std::uint64_t generation = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> published_generation =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Raised when a newer request starts, so the older job leaves the gate.
  JobCancel cancel;
  FileIndexEntries entries;
  // Lower-cased file names that occur once, to their file.
  std::map<std::string, std::string> unique_names;
  std::optional<std::string> error;
  bool busy = false;
  std::uint64_t version = 0;
  Channel<FileIndexMessage> results = make_channel<FileIndexMessage>();
};

// One editor tab as the layout file knows it (the editor keeps the rest).
struct EditorTabRecord {
  std::filesystem::path path;
  bool pinned = false;
  bool preview = false;  // a preview tab, replaced by the next file opened
};

// What a workspace's layout file restores: the tabs to open, the active
// one and the markdown preview windows (the editor's tabs are built from
// it, see `apply_restored_layout`).
struct EditorLayout {
  std::vector<EditorTabRecord> tabs;
  std::size_t active = 0;
  std::vector<std::filesystem::path> preview_windows;
  std::optional<std::filesystem::path> preview_path;
  std::vector<std::filesystem::path> recent_files;  // newest last
};

// The single-instance claim on the workspace (advisory).
struct WorkspaceSessionLock {
  std::filesystem::path path;
  std::uint32_t pid = 0;
  bool warning = false;  // another live process had the workspace
};

struct WorkspaceView {
  std::optional<std::filesystem::path> workspace_path;  // empty: no project shown
  std::optional<std::string> project_name;
  SourceControlState scm;
  // Set when the workspace opens, cleared by the first source-control
  // result for it: the status bar says the project is being prepared.
  bool preparing = false;
  // The editor's open files; they stay with the workspace while it is warm.
  EditorTabs editor;
  std::optional<WorkspaceSessionLock> session_lock;
  FileIndexState file_index;
  // Watches `.mossvane/` and asks for a repaint on a relevant change.
  std::unique_ptr<DebouncedFolderWatcher> state_watcher;
  // The Explorer and Search tabs of this workspace.
  FileTreeState file_tree;
  SearchTabState search;
  // The file tree's cached folder listings were dropped (the tree reloads).
  std::uint64_t file_tree_refreshes = 0;
  // The cold open that made this view, and whether its file half (seeds,
  // lock, watcher, layout) has not come back yet: until it has, the layout
  // on disk is newer than the one shown and is not saved over.
  std::uint64_t open_generation = 0;
  bool open_pending = false;

  // The commit watcher's: the count of commits reachable from HEAD and the
  // HEAD it was counted at (none until the first successful count), and
  // whether a count is on its way.
  std::optional<std::uint64_t> head_commit_count;
  std::optional<std::string> head_commit;
  bool commit_check_running = false;
  // The roster file's modification time as last seen (none: no file), and
  // whether a job is reading it.
  std::optional<FileStamp> roster_file_stamp;
  bool roster_stamp_reading = false;
  // The editor snapshot's outline symbols per open file: the tab's text
  // revision they were read at, and until when a changed file keeps its
  // older symbols.
  std::map<std::filesystem::path, std::pair<std::uint64_t, std::vector<CodeSymbol>>> symbol_cache;
  std::map<std::filesystem::path, std::chrono::steady_clock::time_point> symbol_wait;
  // Files whose symbols are being read on a job, with the revision asked.
  std::map<std::filesystem::path, std::uint64_t> symbol_jobs;
};

inline WorkspaceView new_workspace_view() { return WorkspaceView{}; }

}  // namespace mossvane
