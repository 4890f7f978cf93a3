// The results of the window's background jobs, applied by the logic pass:
// the clone, the repository list of the clone dialog, the backup export and
// restore, the workspace file index and the source-control workers'
// messages (folded and bounded per frame), and the re-index that a head
// change asks for. Each receiver is polled without waiting; a closed
// channel counts as the job's failure.
//
// Interface thread only. Never fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "git/status.hpp"
#include "main/app.hpp"
#include "main/dialogs/clone_dialog.hpp"

namespace mossvane {

inline constexpr std::size_t kScmDrainMessages = 32;
inline constexpr std::chrono::microseconds kScmDrainTime{2000};

// "Backup created — 3 projects plus your global environment."
std::string backup_created_text(std::size_t projects);
// "Restored — 1 project imported."
std::string restore_done_text(std::size_t projects);

void apply_backup_export_result(App& app);
void apply_backup_restore_result(App& app);
void apply_file_index_results(App& app);

// How many source-control messages one drain took and whether it stopped
// on a limit (a repaint is then requested for the rest).
struct ScmDrainReport {
  std::size_t taken = 0;
  bool limited = false;
};
// `now_ns`: a monotonic stopwatch (null: the steady clock).
ScmDrainReport drain_scm_messages(App& app, const std::function<std::uint64_t()>& now_ns = {});
// After the drain: a pending re-index empties the file tree's listings and
// restarts the file index job.
void apply_reindex_request(App& app);

// Points the logic pass's job-result steps at the functions above.
void install_job_receivers(App& app);

}  // namespace mossvane
