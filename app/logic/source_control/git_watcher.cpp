/*
 * Turns batches of changed paths into one answer, whether anything relevant changed and whether
 * git history moved, and passes it on in three ways: a message, a flag or a bare repaint. The
 * set-up job builds the folder watcher, hands it a callback that owns copies of all it needs, and
 * sends the watcher itself to the interface through the same channel the later changes use. The
 * epoch given at set-up travels in each message, so the receiver can tell which opening of the
 * workspace it belongs to.
 */
#include "source_control/git_watcher.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "base/log.hpp"
#include "base/perf.hpp"
#include "git/watch_filters.hpp"
#include "source_control/scm_messages.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so "/a/bc" does not lie under "/a/b", as a plain string prefix
// test would claim. The root counts as under itself. Only the text of the paths is compared,
// nothing is looked up on disk.
bool lies_under(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

bool idle_trace_enabled() { return std::getenv("MOSSVANE_IDLE_TRACE") != nullptr; }

std::string watcher_trace_text(const fs::path& root, const std::vector<fs::path>& paths) {
  std::string list;
  for (std::size_t i = 0; i < paths.size() && i < 8; ++i) {
    if (i > 0) list += ", ";
    list += lies_under(root, paths[i]) ? paths[i].lexically_relative(root).string() : paths[i].string();
  }
  if (paths.size() > 8) list += ", ...";
  return fmt::format("git watcher relevant events={} paths=[{}]", paths.size(), list);
}

// The result has three states, and callers that only need "anything relevant?" test the optional,
// not its value. A batch of "node_modules/x" and "theme.json" gives false (relevant, history
// still), not none.
std::optional<bool> relevant_watch_batch(const fs::path& root, const std::vector<fs::path>& paths,
                                         bool trace) {
  std::vector<fs::path> kept;
  for (const fs::path& p : paths) {
    if (!is_ignored_watch_path(root, p)) kept.push_back(p);
  }
  if (kept.empty()) return std::nullopt;
  if (trace) log_line(LogPrefix::IdleTrace, watcher_trace_text(root, kept));
  bool history = false;
  for (const fs::path& p : kept) history = history || touches_git_history(root, p);
  return history;
}

void on_git_watcher_events(const fs::path& root, std::uint64_t epoch, bool trace,
                           const Sender<ScmMessage>& sender, const std::shared_ptr<Waker>& waker,
                           const std::vector<fs::path>& paths) {
  const std::optional<bool> history = relevant_watch_batch(root, paths, trace);
  if (!history) return;
  Sender<ScmMessage> tx = sender;
  // The message is queued before the repaint is requested, so the frame that is woken can already
  // find it.
  tx.send(scm_message(scm::FilesChanged{root, epoch, *history}));
  perf_count("scm_worker");
  if (waker) waker->request_repaint();
}

void on_watcher_events_flag(const fs::path& root, bool trace,
                            const std::shared_ptr<std::atomic<bool>>& changed,
                            const std::shared_ptr<Waker>& waker, const std::vector<fs::path>& paths) {
  if (!relevant_watch_batch(root, paths, trace)) return;
  if (changed) changed->store(true);
  if (waker) waker->request_repaint();
}

void on_watcher_events_repaint(const fs::path& root, bool trace, const std::shared_ptr<Waker>& waker,
                               const std::vector<fs::path>& paths) {
  if (!relevant_watch_batch(root, paths, trace)) return;
  if (waker) waker->request_repaint();
}

Result<std::unique_ptr<DebouncedFolderWatcher>> watch_workspace_tree(
    const fs::path& root, DebouncedFolderWatcher::OnChange on_change) {
  // The second duration is a quarter of the quiet time: 250'000 / 4 = 62'500 microseconds.
  auto watcher = DebouncedFolderWatcher::create(
      std::move(on_change), FolderWatcherOptions{kGitWatcherQuiet, kGitWatcherQuiet / 4, "mossvane-watch"});
  if (!watcher) return watcher.error();
  watch_folder_tree([&](const fs::path& folder) { (void)(*watcher)->add_folder(folder); }, root, root);
  return std::move(*watcher);
}

void start_git_watcher(const fs::path& root, std::uint64_t epoch, const Sender<ScmMessage>& sender,
                       const std::shared_ptr<Waker>& waker) {
  const bool trace = idle_trace_enabled();
  // The callback outlives this call and runs on another thread, so everything is captured by
  // value. `trace` is read once here; changing the environment later has no effect on a running
  // watcher.
  auto watcher =
      watch_workspace_tree(root, [root, epoch, trace, sender, waker](const std::vector<fs::path>& paths) {
        on_git_watcher_events(root, epoch, trace, sender, waker, paths);
      });
  scm::WatcherStarted started{root, epoch, std::string()};
  if (watcher) {
    started.watcher = std::shared_ptr<DebouncedFolderWatcher>(std::move(*watcher));
  } else {
    started.watcher = watcher.error().text();
  }
  Sender<ScmMessage> tx = sender;
  tx.send(scm_message(std::move(started)));
}

}  // namespace mossvane
