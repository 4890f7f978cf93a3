/*
 * Holds the source control panel's state transitions and hands the slow git work to background
 * jobs. Functions that start a job copy what it needs out of the state and pass a body to
 * spawn_scm; the job answers with messages on the state's channel, and run_scm_worker_ops applies
 * them one at a time, lowers running flags and starts follow-up reads. Pointing the panel at
 * another folder raises shared counters, so late answers to reads of the old folder are recognised
 * by their number and dropped. Requests made during a status, log or leftover read are merged into
 * one later read.
 */
#include "source_control/source_control.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "base/desktop_open.hpp"
#include "base/perf.hpp"
#include "git/commit_graph.hpp"
#include "source_control/git_watcher.hpp"
#include "source_control/graph_panel.hpp"
#include "source_control/review_notes.hpp"
#include "source_control/scm_jobs.hpp"
#include "source_control/scm_rules.hpp"

namespace mossvane {

namespace fs = std::filesystem;

// Starts one job: its messages go on the state's channel, a phase message
// repaints at once, and the end counts the job and repaints. False (with
// the reason in the banner) when the runner would not take it.
bool spawn_scm(SourceControlState& state, ScmServices& services, ScmBody body) {
  // The job gets its own copies of the waker and the sender, so its thread does not reach into the
  // state.
  std::shared_ptr<Waker> waker = services.jobs.waker;
  Sender<ScmMessage> tx = state.messages.sender;
  const bool started = services.jobs.start([body = std::move(body), tx, waker]() mutable {
    // `send` refers to variables held by the job, so a body may use it only while it runs and must
    // not store it for later.
    const ScmSend send = [&tx, &waker](ScmWorkerMessage m) {
      // Asked before the move, since the next line empties `m`.
      const bool progress = std::holds_alternative<scm::SyncProgress>(m);
      tx.send(scm_message(std::move(m)));
      // Other messages can wait for the repaint at the job's end. A sync phase cannot: the panel
      // would go on showing the pull while the push was already running.
      if (progress && waker) waker->request_repaint();
    };
    // An exception must not leave the job, so it is turned into an error message for the banner.
    try {
      body(send);
    } catch (const std::exception& e) {
      send(scm::JobError{fmt::format("A source control job failed: {}", e.what())});
    } catch (...) {
      send(scm::JobError{"A source control job failed."});
    }
    // Reached after a failure too, because both handlers end here.
    perf_count("scm_worker");
    if (waker) waker->request_repaint();
  });
  // No message will ever come from a job that was refused. A caller that raised a running flag
  // must lower it again when this returns false.
  if (!started) {
    state.error = std::string(kScmJobNotStarted) + "the job runner has shut down.";
    state.notice.reset();
  }
  return started;
}

namespace {

// Compares the paths as text after folding "." and "..", so "/w/./repo" matches "/w/repo". The
// disk is not consulted and links are not resolved. False when no folder is open.
bool root_matches(const SourceControlState& state, const fs::path& root) {
  return state.workspace_root && state.workspace_root->lexically_normal() == root.lexically_normal();
}

// Lowering the pending flag also cancels an analysis that is still running: its report is ignored
// if it arrives while the flag is down.
void drop_impact(SourceControlState& state) {
  state.impact_report.reset();
  state.impact_pending = false;
  state.impact_details_open = false;
}

// Drops the selection together with what was loaded for it, so that no diff stays behind without
// the file it belongs to.
void clear_focus(SourceControlState& state) {
  state.focus.reset();
  state.diff_key.reset();
  clear_loaded_diff(state);
  state.diff_message.reset();
  state.show_full_diff = false;
}

// Joins several lambdas into one visitor. Overload resolution prefers an exact parameter type, so
// a generic lambda in the set receives just the kinds that no other one names.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets `Overloaded{...}` work out its base types from the lambdas it is given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The opened folder may lie below the repository's top: with /w/repo/docs open and a status that
// names /w/repo, this gives /w/repo. Until a status has named a top folder it gives the opened
// folder, and nothing when none is open.
std::optional<fs::path> scm_top_folder(const SourceControlState& state) {
  if (state.status && !state.status->repo_root.empty()) return state.status->repo_root;
  return state.workspace_root;
}

// Forgets what was read from the previous folder and starts no job itself.
void point_source_control_at(SourceControlState& state, const fs::path& root) {
  state.workspace_root = root;
  // Reads still running carry the old number and will be dropped on arrival. The root check alone
  // would not do: after a switch away and back, an old answer would carry the right root again.
  state.status_generation->fetch_add(1);
  state.list_generation->fetch_add(1);
  state.status.reset();
  // The answer that would have lowered this flag is now going to be dropped, so it is lowered
  // here. Left up, it would make every later refresh wait for a read that never reports.
  state.status_running = false;
  state.status_wanted = false;
  state.leftover_scan_running = false;
  state.leftover_scan_wanted = false;
  state.leftover_worktrees.clear();
  state.leftover_pending_removal.reset();
  state.leftover_removal_running = false;
  state.graph_rows.reset();
  state.graph_lane_count = 0;
  state.expanded_commit.reset();
  state.shortstat_cache.clear();
  state.commit_files_cache.clear();
  state.diff_cache.clear();
  state.diff_recency.clear();
  state.diff_key.reset();
  state.remote_web_url.reset();
  drop_impact(state);
  ++state.agent_request_generation;  // a prompt still being built was for the old folder
  state.log_loading = false;
  state.log_wanted = false;
  state.watcher.reset();
  // Raised before a watcher job exists; start_source_control lowers it again if that job is
  // refused, otherwise the WatcherStarted message does.
  state.watcher_starting = true;
  // Messages from an earlier watcher carry the old epoch and are ignored from here on.
  ++state.watcher_epoch;
}

void start_source_control(SourceControlState& state, ScmServices& services, const fs::path& root) {
  point_source_control_at(state, root);
  if (services.start_remote_url) services.start_remote_url(state);
  // Must be read after the call above, which raises the epoch; the number before it would make the
  // new watcher's own messages look stale.
  const std::uint64_t epoch = state.watcher_epoch;
  // The watcher is given the channel and the waker themselves, not `send`, which is valid only
  // while the job runs.
  const bool watching = spawn_scm(state, services,
                                  [root, epoch, tx = state.messages.sender, waker = services.jobs.waker](
                                      const ScmSend&) { start_git_watcher(root, epoch, tx, waker); });
  if (!watching) state.watcher_starting = false;
  refresh_git_status(state, services);
  request_leftover_scan(state, services);
}

// Starts a read without looking whether one is running. Go through refresh_git_status, which does;
// the StatusLoaded handler may call this directly because it has just lowered the flag.
void start_status_read(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  state.status_running = true;
  // fetch_add returns the value before the addition, so the + 1 gives this read's own number: a
  // counter at 4 becomes 5 and the read is number 5.
  const std::uint64_t generation = state.status_generation->fetch_add(1) + 1;
  if (!spawn_scm(state, services,
                 [root = *state.workspace_root, generation, cell = state.status_generation](
                     const ScmSend& send) { status_job(root, generation, cell, send); })) {
    state.status_running = false;
  }
}

// Allows one log read at a time. Three requests during a read set `log_wanted` once and lead to a
// single further read when it ends.
void request_commit_log(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  if (state.log_loading) {
    state.log_wanted = true;
    return;
  }
  // With no hook, or when the hook declines, the flag stays down and the next request can try
  // again.
  state.log_loading = services.start_commit_log && services.start_commit_log(state);
}

// Merges requests in the same way as request_commit_log, but numbers its scans with
// `list_generation` so that late ones can be told apart.
void request_leftover_scan(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  if (state.leftover_scan_running) {
    state.leftover_scan_wanted = true;
    return;
  }
  state.leftover_scan_running = true;
  const std::uint64_t generation = state.list_generation->fetch_add(1) + 1;
  if (!spawn_scm(state, services,
                 [root = *state.workspace_root, generation, cell = state.list_generation](
                     const ScmSend& send) { leftover_worktrees_job(root, generation, cell, send); })) {
    // Lowered here because a refused scan sends no result; otherwise later requests would only
    // queue.
    state.leftover_scan_running = false;
  }
}

void start_change_impact(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  // A new analysis replaces the old report at once.
  state.impact_report.reset();
  state.impact_details_open = false;
  // The ChangeImpactLoaded handler accepts a report only while this is up, so it has to be set
  // before the job can answer.
  state.impact_pending = true;
  if (!spawn_scm(state, services,
                 [root = *state.workspace_root](const ScmSend& send) { change_impact_job(root, send); })) {
    state.impact_pending = false;
  }
}

namespace {

using PathsJob = void (*)(const fs::path&, const fs::path&, const std::vector<std::string>&, const ScmSend&);

void start_paths_job(SourceControlState& state, ScmServices& services, PathsJob job,
                     std::vector<std::string> paths) {
  // This check also covers the dereference of scm_top_folder below, which has a value whenever a
  // workspace root is set.
  if (!state.workspace_root) return;
  (void)spawn_scm(state, services,
                  [job, root = *state.workspace_root, top = *scm_top_folder(state),
                   paths = std::move(paths)](const ScmSend& send) { job(root, top, paths, send); });
}

}  // namespace

void start_stage_paths(SourceControlState& state, ScmServices& services, std::vector<std::string> paths) {
  start_paths_job(state, services, stage_paths_job, std::move(paths));
}

void start_unstage_paths(SourceControlState& state, ScmServices& services, std::vector<std::string> paths) {
  start_paths_job(state, services, unstage_paths_job, std::move(paths));
}

// No question is asked here: the job starts at once, so any confirmation has to come before the
// call. The same holds for start_delete_untracked.
void start_discard_paths(SourceControlState& state, ScmServices& services, std::vector<std::string> paths) {
  start_paths_job(state, services, discard_paths_job, std::move(paths));
}

void start_delete_untracked(SourceControlState& state, ScmServices& services, std::string path) {
  if (!state.workspace_root) return;
  (void)spawn_scm(state, services,
                  [root = *state.workspace_root, top = *scm_top_folder(state), path = std::move(path)](
                      const ScmSend& send) { delete_untracked_job(root, top, path, send); });
}

// The job gets a copy of the filters in the current snapshot, so a status that arrives meanwhile
// cannot change which ones are being trusted. Without filters that are off there is nothing to do.
void start_trust_filters(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root || !state.status || !state.status->filters_off) return;
  (void)spawn_scm(state, services,
                  [root = *state.workspace_root, filters = *state.status->filters_off](const ScmSend& send) {
                    trust_filters_job(root, filters, send);
                  });
}

// The choice to keep filters off is remembered by their hash, so it holds for that content only.
// Once the filters change, the hash differs and the question opens again.
bool filters_question_open(const SourceControlState& state) {
  return state.status && state.status->filters_off &&
         state.status->filters_off->sha256 != state.filters_kept_off;
}

void start_stage_all(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  // The banner is cleared first, so that whatever appears next belongs to this action.
  state.error.reset();
  state.notice.reset();
  (void)spawn_scm(state, services,
                  [root = *state.workspace_root](const ScmSend& send) { stage_all_job(root, send); });
}

// Raises no running flag and leaves the banner's present text alone. The time limit is copied out
// of the services because the job may outlast this call.
void start_fetch(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  (void)spawn_scm(state, services,
                  [root = *state.workspace_root, timeout = services.network_timeout](const ScmSend& send) {
                    fetch_job(root, timeout, send);
                  });
}

void start_branch_list(SourceControlState& state, ScmServices& services) {
  if (!state.workspace_root) return;
  // The BranchesLoaded handler lowers this whether or not the list could be read.
  state.branches_loading = true;
  if (!spawn_scm(state, services,
                 [root = *state.workspace_root](const ScmSend& send) { branch_list_job(root, send); })) {
    state.branches_loading = false;
  }
}

// The name goes to the job as given. Success or failure comes back later as messages, not from
// this call.
void start_switch_branch(SourceControlState& state, ScmServices& services, std::string name) {
  if (!state.workspace_root) return;
  state.error.reset();
  state.notice.reset();
  (void)spawn_scm(state, services,
                  [root = *state.workspace_root, name = std::move(name)](const ScmSend& send) {
                    switch_branch_job(root, name, send);
                  });
}

void start_create_branch(SourceControlState& state, ScmServices& services, std::string name) {
  if (!state.workspace_root) return;
  state.error.reset();
  state.notice.reset();
  (void)spawn_scm(state, services,
                  [root = *state.workspace_root, name = std::move(name)](const ScmSend& send) {
                    create_branch_job(root, name, send);
                  });
}

// The pending question is taken out before any check, so it is closed even when nothing starts,
// and a second call finds nothing to remove.
void start_leftover_removal(SourceControlState& state, ScmServices& services) {
  std::optional<LeftoverWorktree> leftover = std::exchange(state.leftover_pending_removal, std::nullopt);
  if (!leftover || !state.workspace_root || state.leftover_removal_running) return;
  state.leftover_removal_running = true;
  if (!spawn_scm(state, services,
                 [root = *state.workspace_root, leftover = std::move(*leftover)](const ScmSend& send) {
                   Result<WorktreeRemoval> removed = remove_worktree(root, leftover, DiscardWork::Yes);
                   if (!removed) {
                     // The error goes out before the final message, so its text is in the banner
                     // by the time the running flag drops.
                     send(scm::JobError{fmt::format("Couldn't remove orphan worktree {}: {}", leftover.path,
                                                    removed.error().text())});
                   }
                   // Sent after a failure as well, since it is what lowers
                   // `leftover_removal_running`. The second value tells the handler whether the
                   // lists need reading again.
                   send(scm::LeftoverRemoved{root, removed.has_value()});
                 })) {
    state.leftover_removal_running = false;
  }
}

// Works without an open folder too: git is checked again and just the follow-up read is skipped,
// which is why the root is captured as an optional.
void start_git_recheck(SourceControlState& state, ScmServices& services) {
  (void)spawn_scm(state, services, [root = state.workspace_root](const ScmSend& send) {
    (void)recheck_git_version();
    // Sent after the check, so the status read it causes comes after the new answer about git. The
    // false leaves the commit log out of it.
    if (root) send(scm::RepoChanged{*root, false});
  });
}

void start_open_git_download(SourceControlState& state, ScmServices& services) {
  (void)spawn_scm(state, services, [url = services.git_download_url](const ScmSend& send) {
    Status opened = open_with_desktop_now(url);
    if (!opened) send(scm::JobError{fmt::format("Couldn't open {}: {}", url, opened.error().text())});
  });
}

void start_commit(SourceControlState& state, ScmServices& services) {
  // The job gets the trimmed text, while the field keeps what was typed until CommitFinished
  // reports success. A failed commit therefore loses no message.
  std::string message = trim_ascii(state.commit_message);
  if (message.empty() || !state.workspace_root) return;
  state.commit_running = true;
  state.error.reset();
  if (!spawn_scm(state, services,
                 [root = *state.workspace_root, message = std::move(message)](const ScmSend& send) {
                   commit_job(root, message, send);
                 })) {
    // Without this the panel would show a commit in progress that no message ever ends.
    state.commit_running = false;
  }
}

// With `sync` true this pulls and pushes; with false it publishes the branch. A second call while
// one is running does nothing.
void start_sync(SourceControlState& state, ScmServices& services, bool sync) {
  if (state.sync_running || !state.workspace_root) return;
  state.sync_running = true;
  state.sync_started_at = services.now();
  state.error.reset();
  state.notice.reset();
  state.sync_is_publish = !sync;
  // The counts and the upstream are kept as they were at the start, because the status may be read
  // again before the sync ends and the closing notice needs the old numbers. Without a status they
  // are 0, 0 and none.
  state.sync_ahead = state.status ? state.status->ahead : 0;
  state.sync_behind = state.status ? state.status->behind : 0;
  state.sync_branch = state.status ? state.status->upstream : std::nullopt;
  // Phase 0 is the pull and 2 the publish; SyncProgress messages change it while the job runs.
  state.sync_phase = sync ? 0 : 2;
  if (!spawn_scm(state, services,
                 [root = *state.workspace_root, sync, timeout = services.network_timeout](
                     const ScmSend& send) { sync_job(root, sync, timeout, send); })) {
    state.sync_running = false;
    // The start time goes together with the flag, just as when a sync finishes.
    state.sync_started_at.reset();
  }
}

namespace {

// Only `path` is compared, exactly; an entry's `orig_path` does not count as a match.
bool lists_path(const std::vector<GitStatusEntry>& entries, const std::string& path) {
  return std::any_of(entries.begin(), entries.end(), [&](const GitStatusEntry& e) { return e.path == path; });
}

}  // namespace

// Keeps the open diff on the side where its file now has changes. A file opened from a commit is
// left alone, since the working tree has no bearing on it.
void follow_focused_file(SourceControlState& state) {
  if (!state.focus || state.focus->commit || !state.status) return;
  const GitStatusSnapshot& status = *state.status;
  // A file staged (or unstaged) while its diff is open has moved to the
  // other side; its change is there now, not on the side it was opened on.
  const bool on_working_side =
      lists_path(status.unstaged, state.focus->path) || lists_path(status.untracked, state.focus->path);
  const bool on_staged_side = lists_path(status.staged, state.focus->path);
  // A file on neither side has no change left to show (committed, or put
  // back as it was): the pane goes back to the list of changes rather than
  // keep an empty diff of it.
  if (!on_staged_side && !on_working_side) {
    clear_focus(state);
    return;
  }
  // The side changes only when the file has left the current one; a partly staged file is in both
  // lists and stays where it was opened. The next line cannot undo this one, because it needs the
  // file to be missing from the working side.
  if (state.focus->staged && !on_staged_side && on_working_side) state.focus->staged = false;
  if (!state.focus->staged && !on_working_side && on_staged_side) state.focus->staged = true;
}

void drop_staged_review_notes(SourceControlState& state) {
  // The commit took every staged change: notes on them would send the agent
  // marks on work that is no longer waiting for review.
  const std::string staged = file_note_key(true, "");
  // The side comes first in a key, so one prefix finds file and hunk notes alike: "staged\tb.txt"
  // goes and "worktree\tc.txt\t1" stays.
  std::erase_if(state.file_review_notes, [&](const auto& entry) { return entry.first.starts_with(staged); });
  std::erase_if(state.hunk_review_notes, [&](const auto& entry) { return entry.first.starts_with(staged); });
}

// The way to ask for a new status at any moment. A request during a read is remembered once, and
// the StatusLoaded handler starts that read when the current one is done.
void refresh_git_status(SourceControlState& state, ScmServices& services) {
  if (state.status_running) {
    state.status_wanted = true;
    return;
  }
  drop_impact(state);
  start_status_read(state, services);
}

void apply_git_status(SourceControlState& state, ScmServices& services,
                      std::shared_ptr<const GitStatusSnapshot> snapshot) {
  // Dropped again, as an analysis may have been started while this status was being read.
  drop_impact(state);
  state.status = std::move(snapshot);
  // Has to follow the new snapshot, which it reads, and come before the diff request below, which
  // needs the corrected side and must not run for a file that has no change left.
  follow_focused_file(state);
  if (services.drop_stale_diffs) services.drop_stale_diffs(state);
  if (state.focus && services.request_file_diff) services.request_file_diff(state, false);
}

void open_change_review_file(SourceControlState& state, ScmServices& services, const std::string& path,
                             bool staged) {
  // The open and close requests are set as a pair, so that the pane never finds both raised. The
  // two functions below do the same.
  state.review_open_request = true;
  state.review_close_request = false;
  // Both optional parts are empty, so this is a working-tree file and follow_focused_file will
  // track it.
  state.focus = ChangeReviewFocus{path, staged, std::nullopt, std::nullopt};
  if (services.request_file_diff) services.request_file_diff(state, true);
}

// Opens the pane with no file selected, whereas close_change_review drops the selection and asks
// for the pane to close.
void clear_change_review_selection(SourceControlState& state) {
  state.review_open_request = true;
  state.review_close_request = false;
  clear_focus(state);
}

void close_change_review(SourceControlState& state) {
  state.review_close_request = true;
  state.review_open_request = false;
  clear_focus(state);
}

// Clears the diff's contents only. `diff_key` and `diff_message` are left to the caller;
// clear_focus resets them itself.
void clear_loaded_diff(SourceControlState& state) {
  state.diff_rows.clear();
  state.diff_highlights.clear();
  state.change_blocks.clear();
  state.current_change = 0;
  state.scroll_request.reset();
}

// Words the notice from the values start_sync saved. With 2 behind, 3 ahead and upstream
// origin/main it reads "Pulled 2 commits and pushed 3 commits to origin/main."
std::string sync_notice_text(const SourceControlState& state) {
  if (state.sync_is_publish) {
    return state.sync_branch ? fmt::format("Published this branch to {}.", *state.sync_branch)
                             : std::string("Published this branch to origin.");
  }
  const std::string name = state.sync_branch.value_or("origin");
  const std::uint32_t behind = state.sync_behind;
  const std::uint32_t ahead = state.sync_ahead;
  // The case with both counts must come first, or the pull-only line would answer for it and leave
  // out the push.
  if (behind > 0 && ahead > 0)
    return fmt::format("Pulled {} and pushed {} to {}.", commit_count_text(behind), commit_count_text(ahead),
                       name);
  if (behind > 0) return fmt::format("Pulled {} from {}.", commit_count_text(behind), name);
  if (ahead > 0) return fmt::format("Pushed {} to {}.", commit_count_text(ahead), name);
  return fmt::format("Already in sync with {}.", name);
}

// Applies one message to the state. It is taken by value so that the handlers can move lists and
// text out of it.
void run_scm_worker_ops(SourceControlState& state, ScmServices& services, ScmMessage message) {
  // The pointer form gives null for another payload type instead of throwing, and such a message
  // is ignored.
  auto* payload = std::any_cast<ScmWorkerMessage>(&message.payload);
  if (!payload) return;
  // The fold merged the flags into the message itself: the root, the
  // generation and the flag come from there, never from the payload.
  const fs::path& root = message.root;
  std::visit(Overloaded{
                 [&](scm::StatusLoaded& m) {
                   // A stale answer returns before the flag is touched, because the flag then
                   // belongs to a newer read. Lowering it here would let a second read start
                   // beside that one.
                   if (!root_matches(state, root) || message.generation != state.status_generation->load())
                     return;
                   state.status_running = false;
                   apply_git_status(state, services, std::move(m.snapshot));
                   // Starts the read directly, since apply_git_status has already dropped the
                   // impact report. The wish is cleared first, or the next answer would start yet
                   // another read.
                   if (state.status_wanted) {
                     state.status_wanted = false;
                     start_status_read(state, services);
                   }
                 },
                 [&](scm::RepoChanged&) {
                   if (!root_matches(state, root)) return;
                   refresh_git_status(state, services);
                   // The flag says that history may have changed as well, so the log is read only
                   // then.
                   if (message.flag) request_commit_log(state, services);
                 },
                 [&](scm::BranchesLoaded& m) {
                   state.branches_loading = false;
                   // A failed read keeps the branches already listed.
                   if (!m.failed) state.branches = std::move(m.branches);
                 },
                 [&](scm::JobError& m) {
                   state.error = std::move(m.text);
                   // An error replaces the notice, so an old success text does not stand beside
                   // it.
                   state.notice.reset();
                 },
                 [&](scm::CommitFinished& m) {
                   state.commit_running = false;
                   // After a failure the message and the review notes stay, ready for another try.
                   if (!m.ok) return;
                   state.commit_message.clear();
                   drop_staged_review_notes(state);
                   request_commit_log(state, services);
                 },
                 [&](scm::SyncProgress& m) { state.sync_phase = m.phase; },
                 [&](scm::SyncFinished& m) {
                   state.sync_running = false;
                   state.sync_started_at.reset();
                   // Done after a failed sync too, because the pull may have brought commits in
                   // before the push failed.
                   request_commit_log(state, services);
                   if (m.ok) state.notice = sync_notice_text(state);
                 },
                 [&](scm::LogLoaded& m) {
                   if (state.show_commit_avatars && services.request_avatars)
                     services.request_avatars(state, m.commits);
                   // An expanded commit can vanish from the log, for example when history was
                   // rewritten. Its row is then closed, since no commit in the list matches it.
                   if (state.expanded_commit &&
                       std::none_of(m.commits.begin(), m.commits.end(), [&](const CommitRecord& c) {
                         return c.hash == *state.expanded_commit;
                       })) {
                     state.expanded_commit.reset();
                   }
                   CommitGraph graph = build_commit_graph(m.commits);
                   state.graph_rows = std::move(graph.rows);
                   state.graph_lane_count = graph.lane_count;
                   state.log_loading = false;
                   // `log_loading` has to be down before this, or request_commit_log would only
                   // note the wish again and start nothing.
                   if (state.log_wanted) {
                     state.log_wanted = false;
                     request_commit_log(state, services);
                   }
                 },
                 [&](scm::LogFailed&) {
                   state.log_loading = false;
                   // A history that never loaded counts as empty, so the
                   // graph's first-sight load is not retried every frame
                   // (a new repository has no commits to read); a graph
                   // already shown stays as it was.
                   if (!state.graph_rows) state.graph_rows.emplace();
                   if (state.log_wanted) {
                     state.log_wanted = false;
                     request_commit_log(state, services);
                   }
                 },
                 [&](scm::CommitStatLoaded& m) { state.shortstat_cache[m.hash] = m.stat; },
                 [&](scm::CommitFilesLoaded& m) {
                   // The result is either the file list or a text. Both are cached under the hash,
                   // so the commit has an entry in either case.
                   if (auto* list = std::get_if<std::vector<CommitFileChange>>(&m.files)) {
                     state.commit_files_cache[m.hash] = std::move(*list);
                   } else {
                     state.commit_files_cache[m.hash] = std::get<std::string>(m.files);
                   }
                 },
                 [&](scm::ChangeImpactLoaded& m) {
                   // The flag is down when a refresh or a change of folder dropped the analysis,
                   // and the report then describes changes that are out of date.
                   if (!state.impact_pending) return;
                   state.impact_report = std::move(m.report);
                   state.impact_pending = false;
                   state.impact_details_open = true;
                 },
                 [&](scm::RemoteUrlLoaded& m) { state.remote_web_url = std::move(m.url); },
                 [&](scm::WatcherStarted& m) {
                   // Returning leaves the watcher inside the message, so it is released along with
                   // it and the current watcher stays in place.
                   if (!root_matches(state, root) || message.generation != state.watcher_epoch)
                     return;  // dropped: it stops
                   state.watcher_starting = false;
                   // A text in place of a watcher is the reason it could not start. The panel goes
                   // on without one and shows the reason in the banner.
                   if (auto* failure = std::get_if<std::string>(&m.watcher)) {
                     state.error = "Could not watch workspace files: " + *failure;
                     state.notice.reset();
                   } else {
                     state.watcher = std::move(std::get<std::shared_ptr<DebouncedFolderWatcher>>(m.watcher));
                   }
                 },
                 [&](scm::FilesChanged&) {
                   if (!root_matches(state, root) || message.generation != state.watcher_epoch) return;
                   state.reindex = true;
                   refresh_git_status(state, services);
                   // Changed files alone need a new status. The log and the worktree scan are
                   // added only when the flag asks for them.
                   if (message.flag) {
                     request_commit_log(state, services);
                     request_leftover_scan(state, services);
                   }
                 },
                 [&](scm::LeftoverWorktreesLoaded& m) {
                   // As with the status, a late scan must not lower a flag that belongs to a newer
                   // one.
                   if (!root_matches(state, root) || message.generation != state.list_generation->load())
                     return;
                   state.leftover_scan_running = false;
                   state.leftover_worktrees = std::move(m.worktrees);
                   if (state.leftover_scan_wanted) {
                     state.leftover_scan_wanted = false;
                     request_leftover_scan(state, services);
                   }
                 },
                 [&](scm::LeftoverRemoved& m) {
                   if (!root_matches(state, root)) return;
                   state.leftover_removal_running = false;
                   // After a failed removal only the flag changes; the reason has already arrived
                   // as a JobError.
                   if (!m.removed) return;
                   // Both calls merge with a read in progress, so they may be made without
                   // checking first.
                   request_leftover_scan(state, services);
                   refresh_git_status(state, services);
                 },
                 [&](scm::AgentRequestReady& m) { apply_agent_request_ready(state, m); },
                 [&](scm::AvatarLoaded& m) { apply_avatar_loaded(state, services, std::move(m)); },
                 [&](auto& other) {
                   // The diffs belong to the Change Review pane.
                   if (services.apply_review_message)
                     services.apply_review_message(state, ScmWorkerMessage(other));
                 },
             },
             *payload);
}

}  // namespace mossvane
