// A debounced folder watcher over inotify: changes inside the watched
// folders are collected and handed over in one batch once the folders have
// been quiet for the quiet time (250 ms), checked every 62.5 ms, so a burst
// of writes (an editor saving, a `git checkout`) becomes one callback.
//
// Watches are per folder, not recursive: a caller that wants a whole tree
// walks it and adds each folder (`watch_folder_tree` in git/ does that with
// the noise filter). Symbolic links are never followed.
//
// Threads: the watcher runs one thread of its own ("folder-watcher"), which
// calls `on_change`; `add_folder` may be called from any thread. Destroying
// the watcher stops and joins the thread. Failures: `create` fails when
// inotify cannot be set up; `add_folder` returns the system error (for
// example at the system's limit of watches).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

struct FolderWatcherOptions {
  std::chrono::microseconds quiet{250'000};
  std::chrono::microseconds tick{62'500};
  std::string thread_name = "folder-watcher";
};

class DebouncedFolderWatcher {
 public:
  // The changed paths of one batch, each once, in the order first seen.
  using OnChange = std::function<void(const std::vector<std::filesystem::path>& paths)>;

  static Result<std::unique_ptr<DebouncedFolderWatcher>> create(OnChange on_change,
                                                                FolderWatcherOptions options = {});
  ~DebouncedFolderWatcher();
  DebouncedFolderWatcher(const DebouncedFolderWatcher&) = delete;
  DebouncedFolderWatcher& operator=(const DebouncedFolderWatcher&) = delete;

  Status add_folder(const std::filesystem::path& folder);

  struct State;

 private:
  explicit DebouncedFolderWatcher(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace mossvane
