// The workspace session's file work, kept off the interface thread: seeds,
// the session lock, the `.mossvane/` watcher's first scan, the editor
// layout, the timeline event, the former-folder migration and conversation
// saves. They run on the app job pool one at a time, in the order they were
// posted, so a layout written on leaving a folder is on disk before a later
// open of that folder reads it, and a migration is done before the seeds.
// Results come back through the app's message channel.
//
// Threads: `post_workspace_file_job` and the waits from the interface (or
// boot) thread; the jobs on a pool thread. Never fails: a job that cannot be
// started on the pool (after its shutdown) runs on the calling thread, so
// no save is lost.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "main/app.hpp"

namespace mossvane {

// Queues `job` behind every workspace file job posted before it.
// `layout_root`: the job only writes that folder's editor layout (the exit
// save may drop it; see `drop_pending_layout_saves`).
void post_workspace_file_job(App& app, std::function<void()> job,
                             std::optional<std::filesystem::path> layout_root = std::nullopt);

// Waits until every posted job has ended; false when `timeout` passed first.
bool wait_workspace_file_jobs(App& app, std::chrono::milliseconds timeout);

// Drops the layout saves of `roots` that have not started yet (the caller
// writes those layouts itself, from newer state).
void drop_pending_layout_saves(App& app, const std::vector<std::filesystem::path>& roots);

}  // namespace mossvane
