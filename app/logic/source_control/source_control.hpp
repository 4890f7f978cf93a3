// The source control panel's controller: the services a host lends it, the
// starters of its jobs (at most one status read, one history load and one
// leftover scan in flight; requests meanwhile fold into one follow-up),
// applying the jobs' messages, and the Change Review focus.
//
// Interface thread only (the jobs themselves run on the runner the host
// lends). A job that cannot start sets `error` to "Couldn't start a
// background job: " and why; nothing here throws.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "git/verbs.hpp"
#include "services/panel_jobs.hpp"
#include "source_control/graph_jobs.hpp"
#include "source_control/scm_jobs.hpp"
#include "source_control/scm_messages.hpp"
#include "source_control/source_control_state.hpp"

namespace mossvane {

inline constexpr const char* kScmJobNotStarted = "Couldn't start a background job: ";

// What the host lends the panel. The seams below belong to the panels that
// land with the history, the remote address and the diffs; empty, they
// start or change nothing.
struct ScmServices {
  // `spawn` runs a job off the interface thread; `waker` repaints.
  PanelJobs<SourceControlState> jobs;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // Where "Get Git" sends the operator.
  std::string git_download_url = "https://git-scm.com/downloads";
  // Pull, push and fetch are stopped after this long.
  std::chrono::milliseconds network_timeout = kGitNetworkTimeout;
  // The https address of the GitHub web host (for the remote's web page)
  // and how commit avatars are fetched.
  std::string web_host = "https://github.com";
  AvatarFetchOptions avatars;

  // Starts the history load; false when it did not start.
  std::function<bool(SourceControlState&)> start_commit_log;
  std::function<void(SourceControlState&)> start_remote_url;
  // Makes the focused file show the diff for its current key (`force`:
  // the operator opened it).
  std::function<void(SourceControlState&, bool force)> request_file_diff;
  // Drops the cached diffs whose key a new snapshot changed.
  std::function<void(SourceControlState&)> drop_stale_diffs;
  // Applies the diff and avatar results.
  std::function<void(SourceControlState&, const ScmWorkerMessage&)> apply_review_message;
  // Asks for the avatars of a loaded history's authors.
  std::function<void(SourceControlState&, const std::vector<CommitRecord>&)> request_avatars;
};

// ---- starters ------------------------------------------------------------------

using ScmBody = std::function<void(const ScmSend&)>;
// Starts one job: its messages go on the state's channel, a phase message
// repaints at once, and the end counts the job and repaints. False (with
// the reason in the banner) when the runner would not take it.
bool spawn_scm(SourceControlState& state, ScmServices& services, ScmBody body);

// The folder the path verbs run in: the snapshot's repository top folder,
// else the workspace root.
std::optional<std::filesystem::path> scm_top_folder(const SourceControlState& state);

// Points the state at `root` for a newly opened workspace: every
// per-workspace cache and flag cleared, both generations advanced (results
// still out for the old root are dropped), the old watcher stopped and a
// new watcher epoch begun. Starts nothing.
void point_source_control_at(SourceControlState& state, const std::filesystem::path& root);
// `point_source_control_at`, then the remote address, the watcher set-up,
// a status read and a leftover scan.
void start_source_control(SourceControlState& state, ScmServices& services,
                          const std::filesystem::path& root);

void start_status_read(SourceControlState& state, ScmServices& services);
void request_commit_log(SourceControlState& state, ScmServices& services);
void request_leftover_scan(SourceControlState& state, ScmServices& services);
// Sets `impact_pending` and ranks the working tree's changed symbols.
void start_change_impact(SourceControlState& state, ScmServices& services);

void start_stage_paths(SourceControlState& state, ScmServices& services, std::vector<std::string> paths);
void start_unstage_paths(SourceControlState& state, ScmServices& services, std::vector<std::string> paths);
void start_discard_paths(SourceControlState& state, ScmServices& services, std::vector<std::string> paths);
// Trusts the repository filters the current status shows as off (the
// operator's answer to their question); nothing when none are shown.
void start_trust_filters(SourceControlState& state, ScmServices& services);
// Whether the filters question is to be shown for the current status.
bool filters_question_open(const SourceControlState& state);
void start_delete_untracked(SourceControlState& state, ScmServices& services, std::string path);
// "add -A" in the workspace; clears `error` and `notice` first.
void start_stage_all(SourceControlState& state, ScmServices& services);
void start_fetch(SourceControlState& state, ScmServices& services);
// Sets `branches_loading`.
void start_branch_list(SourceControlState& state, ScmServices& services);
// Both clear `error` and `notice` first.
void start_switch_branch(SourceControlState& state, ScmServices& services, std::string name);
void start_create_branch(SourceControlState& state, ScmServices& services, std::string name);

// Force-removes `leftover_pending_removal` (taken out of the state) with
// its branch; ignored while a removal runs. A refusal lands in `error` as
// "Couldn't remove orphan worktree {path}: {why}".
void start_leftover_removal(SourceControlState& state, ScmServices& services);
// Probes the installed git again, then refreshes the status.
void start_git_recheck(SourceControlState& state, ScmServices& services);
// Opens `git_download_url` in the desktop's browser.
void start_open_git_download(SourceControlState& state, ScmServices& services);

// Commit the staged changes with the trimmed `commit_message` (a blank one
// starts nothing).
void start_commit(SourceControlState& state, ScmServices& services);
// Pull then push (`sync`), or publish the branch; ignored while one runs.
void start_sync(SourceControlState& state, ScmServices& services, bool sync);

// ---- the state's own operations -----------------------------------------------

// Asks for a status read; while one runs only notes that another is wanted.
void refresh_git_status(SourceControlState& state, ScmServices& services);
// Moves the open file's diff to the side of the status its change is on
// now (a file staged while open shows its staged change).
void follow_focused_file(SourceControlState& state);
// After a commit: the review notes on staged changes go with them.
void drop_staged_review_notes(SourceControlState& state);
// Installs a snapshot the drain accepted as current.
void apply_git_status(SourceControlState& state, ScmServices& services,
                      std::shared_ptr<const GitStatusSnapshot> snapshot);
void open_change_review_file(SourceControlState& state, ScmServices& services, const std::string& path,
                             bool staged);
void clear_change_review_selection(SourceControlState& state);
void close_change_review(SourceControlState& state);
// Empties the loaded diff and its change navigation.
void clear_loaded_diff(SourceControlState& state);

// Applies one message of the result channel.
void run_scm_worker_ops(SourceControlState& state, ScmServices& services, ScmMessage message);

// The notice of a finished sync or publish, from the counts and upstream
// captured when it started.
std::string sync_notice_text(const SourceControlState& state);

}  // namespace mossvane
