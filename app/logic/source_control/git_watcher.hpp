// The git watcher: a debounced watch on every folder of the workspace that
// is not noise, whose relevant batches send `FilesChanged` (with whether
// git's HEAD or references moved), and the two variants the application's
// other watchers use (a changed flag, or only a repaint). All three share
// the filter and the idle-trace line.
//
// `start_git_watcher` on a job thread; the callbacks on the watcher's own
// thread (they touch only what they were given). A watcher that cannot be
// made is reported as text; single folders that cannot be watched are
// skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/folder_watcher.hpp"
#include "base/waker.hpp"
#include "source_control/source_control_state.hpp"

namespace mossvane {

// The watchers' debounce.
inline constexpr std::chrono::microseconds kGitWatcherQuiet{250'000};

// Whether `MOSSVANE_IDLE_TRACE` is set (any value).
bool idle_trace_enabled();

// "git watcher relevant events=N paths=[a, b, ...]": at most eight paths,
// each relative to `root` when under it, ", ..." after them when there
// were more.
std::string watcher_trace_text(const std::filesystem::path& root,
                               const std::vector<std::filesystem::path>& paths);

// The batch's relevant paths (noise dropped, the trace line written when
// `trace`), and whether one of them moves the history; none when nothing
// relevant is left.
std::optional<bool> relevant_watch_batch(const std::filesystem::path& root,
                                         const std::vector<std::filesystem::path>& paths, bool trace);

void on_git_watcher_events(const std::filesystem::path& root, std::uint64_t epoch, bool trace,
                           const Sender<ScmMessage>& sender, const std::shared_ptr<Waker>& waker,
                           const std::vector<std::filesystem::path>& paths);
void on_watcher_events_flag(const std::filesystem::path& root, bool trace,
                            const std::shared_ptr<std::atomic<bool>>& changed,
                            const std::shared_ptr<Waker>& waker,
                            const std::vector<std::filesystem::path>& paths);
void on_watcher_events_repaint(const std::filesystem::path& root, bool trace,
                               const std::shared_ptr<Waker>& waker,
                               const std::vector<std::filesystem::path>& paths);

// A debounced watcher over `root`'s tree (noise left out) with `on_change`
// as its callback, or why it could not be made.
Result<std::unique_ptr<DebouncedFolderWatcher>> watch_workspace_tree(
    const std::filesystem::path& root, DebouncedFolderWatcher::OnChange on_change);

// The set-up job: makes the workspace's git watcher and sends
// `WatcherStarted` with it, or with the reason it could not be made.
void start_git_watcher(const std::filesystem::path& root, std::uint64_t epoch,
                       const Sender<ScmMessage>& sender, const std::shared_ptr<Waker>& waker);

}  // namespace mossvane
