// The one capped file walk behind every tool that searches the workspace:
// regular files only, symbolic links never followed, a fixed set of
// dependency, build, cache and tool folders skipped by name, and a flag when
// the walk stopped at its cap (or at the run's cancel flag). It does not read
// ".gitignore" files and sorts nothing: the order is depth-first, folders
// taken from a stack, entries in the order the system lists them.
//
// Threads: the calling tool's thread; no shared state.
// Failures: none; unreadable folders and entries are left out silently.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

struct WalkEntry {
  // Relative to the canonical root ('/' separators, invalid UTF-8 replaced);
  // the whole path when the file is not under the root.
  std::string rel;
  // The canonical scope joined with the names below it.
  std::filesystem::path path;
};

struct WalkResult {
  std::vector<WalkEntry> entries;
  // Stopped because a regular file was met after `cap` entries.
  bool capped = false;
  // Stopped because the cancel flag was raised.
  bool cancelled = false;
};

// The 38 folder names never entered (compared exactly).
const std::vector<std::string_view>& skipped_dir_names();

// Walks `scope` (a folder, or a single file which is then the only entry and
// is never capped), naming entries relative to `root`. `cancel`, when given,
// is polled before each entry.
WalkResult walk_workspace_files(const std::filesystem::path& scope, const std::filesystem::path& root,
                                std::size_t cap, const std::atomic<bool>* cancel = nullptr);

}  // namespace mossvane
