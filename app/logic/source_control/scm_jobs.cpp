/*
 * Runs git and file operations synchronously and turns their outcomes into messages passed to
 * `send`. Jobs that change the repository mostly pass their `Status` through `fail_then_refresh`,
 * which pairs an optional error with a refresh. The status and leftover scans do their slow
 * reading first, then compare the caller's generation with a shared atomic cell and drop a result
 * that was overtaken. Deleting an untracked path bypasses git and walks the folder tree through
 * open descriptors.
 */
#include "source_control/scm_jobs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "brain/campaign.hpp"
#include "git/pull_request.hpp"
#include "git/verbs.hpp"
#include "git/worktree.hpp"
#include "store/workspace_path.hpp"
#include "tools/code/change_impact.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The refresh goes out on failure too, because a git command that fails can still have changed
// something before it stopped.
void fail_then_refresh(const Status& done, const fs::path& root, bool reload_history, const ScmSend& send) {
  if (!done) send(scm::JobError{done.error().text()});
  send(scm::RepoChanged{root, reload_history});
}

// States not listed count as finished, so a newly added state makes its campaign's worktrees
// leftovers until it is listed here.
bool campaign_is_live(CampaignState state) {
  switch (state) {
    case CampaignState::Planning:
    case CampaignState::Running:
    case CampaignState::Paused:
    case CampaignState::ReadyForReview:
    case CampaignState::Promoting:
      return true;
    default:
      return false;
  }
}

// Compares whole components of the path as given: "a/../b" is refused while a file named "a..b"
// passes. Normalising first would fold "a/../b" into "b" and hide the step up.
bool refused_delete_path(const std::string& path) {
  if (path.empty() || path.front() == '/') return true;
  for (const fs::path& part : fs::path(path)) {
    if (part == "..") return true;
  }
  return false;
}

// Removes `name` inside the open folder `dir_fd`: a folder with everything
// in it, anything else (a link included) as a single entry. Never follows a
// link; what cannot be removed stays.
void remove_entry_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    (void)::unlinkat(dir_fd, name.c_str(), 0);
    return;
  }
  // If the folder was swapped for a link since the `fstatat`, O_NOFOLLOW makes this open fail and
  // nothing behind the link is touched.
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success the stream owns `fd` and `closedir` closes it; only after a failure must it be
  // closed by hand.
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    ::close(fd);
    return;
  }
  // Names are collected before anything is deleted, since changing a folder while `readdir` walks
  // it gives unspecified results.
  std::vector<std::string> children;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") children.push_back(child);
  }
  // Each nesting level keeps its descriptor open until its children are done. The folder itself
  // goes last and only if empty, so a child that could not be removed keeps its parents too.
  for (const std::string& child : children) remove_entry_at(::dirfd(folder), child);
  ::closedir(folder);
  (void)::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
}

void delete_untracked_path(const fs::path& top, const std::string& path) {
  if (refused_delete_path(path)) return;
  fs::path relative = fs::path(path).lexically_normal();
  if (relative.filename().empty()) relative = relative.parent_path();  // "folder/"
  const std::string name = relative.filename().string();
  // A path such as "." would name the top folder itself, so it is refused here.
  if (name.empty() || name == "." || name == "..") return;
  std::error_code ec;
  // Links leading to `top` are resolved now, because the open below refuses any link on the way.
  fs::path base = fs::canonical(top, ec);
  if (ec) return;
  const fs::path parent = (base / relative.parent_path()).lexically_normal();
  // The folder holding the entry is opened one component at a time without
  // following links, so a linked folder inside the repository never leads
  // the removal elsewhere.
  Result<int> opened = open_resolved_path(parent, O_RDONLY | O_DIRECTORY, 0, false);
  if (!opened) return;
  remove_entry_at(*opened, name);
  ::close(*opened);
}

}  // namespace

void status_job(const fs::path& root, std::uint64_t generation,
                const std::shared_ptr<std::atomic<std::uint64_t>>& cell, const ScmSend& send) {
  GitStatusSnapshot read = read_git_status(root);
  if (read.is_repo) {
    if (auto filters = read_repository_filters(root); filters && !filters->trusted)
      read.filters_off = std::move(filters);
  }
  // The filters have to be attached before this point: the snapshot is const once shared.
  auto snapshot = std::make_shared<const GitStatusSnapshot>(std::move(read));
  // Tested after the read: if this job is generation 4 and the cell has moved to 5 meanwhile,
  // nothing is sent. Relaxed order is enough because the cell guards no other data. A null `cell`
  // skips the test.
  if (cell && cell->load(std::memory_order_relaxed) != generation) return;
  send(scm::StatusLoaded{root, std::move(snapshot), generation});
}

void leftover_worktrees_job(const fs::path& root, std::uint64_t generation,
                            const std::shared_ptr<std::atomic<std::uint64_t>>& cell, const ScmSend& send) {
  std::vector<std::string> live;
  for (const Campaign& c : load_campaigns_newest_first(root)) {
    if (campaign_is_live(c.status)) live.push_back(c.id);
  }
  std::vector<LeftoverWorktree> leftovers = list_leftover_campaign_worktrees(root, live);
  if (cell && cell->load(std::memory_order_relaxed) != generation) return;
  send(scm::LeftoverWorktreesLoaded{root, std::move(leftovers), generation});
}

void change_impact_job(const fs::path& root, const ScmSend& send) {
  const std::vector<ChangedFile> files = changed_rust_symbols(root, std::nullopt);
  send(scm::ChangeImpactLoaded{build_change_impact_report(files, std::nullopt)});
}

// The command works in `top` while the refresh names `root`; the two differ when the workspace is
// a subfolder of the repository. Staging makes no commit, so the history is not reloaded.
void stage_paths_job(const fs::path& root, const fs::path& top, const std::vector<std::string>& paths,
                     const ScmSend& send) {
  fail_then_refresh(stage_paths(top, paths), root, false, send);
}

void unstage_paths_job(const fs::path& root, const fs::path& top, const std::vector<std::string>& paths,
                       const ScmSend& send) {
  fail_then_refresh(unstage_paths(top, paths), root, false, send);
}

void discard_paths_job(const fs::path& root, const fs::path& top, const std::vector<std::string>& paths,
                       const ScmSend& send) {
  fail_then_refresh(discard_paths(top, paths), root, false, send);
}

void trust_filters_job(const fs::path& root, const RepositoryFilters& filters, const ScmSend& send) {
  fail_then_refresh(trust_repository_filters(filters), root, false, send);
}

// The removal returns no status, so a refused or partial deletion sends no `JobError`; the refresh
// shows what is left.
void delete_untracked_job(const fs::path& root, const fs::path& top, const std::string& path,
                          const ScmSend& send) {
  delete_untracked_path(top, path);
  send(scm::RepoChanged{root, false});
}

void stage_all_job(const fs::path& root, const ScmSend& send) {
  fail_then_refresh(git_result_from_output(run_git({"add", "-A"}, root)), root, false, send);
}

// Fetching can bring in commits and move or prune remote branches, hence the history reload.
void fetch_job(const fs::path& root, std::chrono::milliseconds timeout, const ScmSend& send) {
  fail_then_refresh(run_git_with_timeout(root, {"fetch", "--prune"}, system_git_runner(), timeout), root,
                    true, send);
}

void branch_list_job(const fs::path& root, const ScmSend& send) {
  const GitOutput out =
      run_git(git_query_args({"for-each-ref", "--format=%(refname:short)", "refs/heads"}), root);
  if (out.code != 0) {
    std::string error = trim_ascii(out.stderr);
    send(scm::JobError{error.empty() ? std::string("git failed") : std::move(error)});
    send(scm::BranchesLoaded{{}, true});
    return;
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  // A last line without a newline ends at the buffer's end; `start` then passes the size and the
  // loop stops.
  while (start < out.stdout.size()) {
    std::size_t end = out.stdout.find('\n', start);
    if (end == std::string::npos) end = out.stdout.size();
    std::string name = trim_ascii(out.stdout.substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  send(scm::BranchesLoaded{std::move(names), false});
}

void switch_branch_job(const fs::path& root, const std::string& name, const ScmSend& send) {
  // A name git would read as an option never reaches the command line; the
  // closing "--" keeps it from being read as a path either.
  if (!name.empty() && name.front() == '-') {
    send(scm::JobError{fmt::format("Can't switch to \"{}\": a branch name can't begin with \"-\".", name)});
    send(scm::RepoChanged{root, true});
    return;
  }
  fail_then_refresh(git_result_from_output(run_git({"checkout", name, "--"}, root)), root, true, send);
}

// The trimmed name is used throughout, so " topic " creates "topic". It is checked before
// `checkout -b`, which both creates the branch and switches to it.
void create_branch_job(const fs::path& root, const std::string& name, const ScmSend& send) {
  const std::string trimmed = trim_ascii(name);
  if (trimmed.empty()) {
    send(scm::JobError{"Branch name is empty."});
    send(scm::RepoChanged{root, true});
    return;
  }
  if (Status valid = check_branch_name(root, trimmed); !valid) {
    fail_then_refresh(valid, root, true, send);
    return;
  }
  fail_then_refresh(git_result_from_output(run_git({"checkout", "-b", trimmed}, root)), root, true, send);
}

// `CommitFinished` is sent on success and failure alike, so a waiting commit always ends.
void commit_job(const fs::path& root, const std::string& message, const ScmSend& send) {
  const Status done = git_commit(root, message);
  if (!done) send(scm::JobError{done.error().text()});
  send(scm::CommitFinished{done.has_value()});
  send(scm::RepoChanged{root, false});
}

// An empty `error` is the only sign of success: it lets the push follow the pull and decides
// `SyncFinished`. The timeout applies to each remote command separately, so pull, rebase and push
// together can take about three times as long.
void sync_job(const fs::path& root, bool sync, std::chrono::milliseconds timeout, const ScmSend& send) {
  std::optional<std::string> error;
  if (sync) {
    // `sync_status_text` words these phases: 0 pulling, 1 pushing, anything else publishing.
    send(scm::SyncProgress{0});
    Status pulled = run_git_with_timeout(root, {"pull", "--ff-only"}, system_git_runner(), timeout);
    if (!pulled) {
      const std::string failure = pulled.error().text();
      if (is_diverged_pull_error(failure)) {
        const GitOutput dirty = run_git({"status", "--porcelain"}, root);
        // Untracked files count as output too, so a single stray file skips the rebase and reports
        // the first pull error.
        if (dirty.code == 0 && trim_ascii(dirty.stdout).empty()) {
          // A conflict would leave the rebase half done, so a failure is followed by `rebase
          // --abort`. The abort's own result is ignored, as there may be no rebase to undo.
          Status rebased = run_git_with_timeout(root, {"pull", "--rebase"}, system_git_runner(), timeout);
          if (rebased) {
            pulled = rebased;
          } else {
            (void)run_git({"rebase", "--abort"}, root);
            error = pull_error_message(rebased.error().text());
          }
        } else {
          error = pull_error_message(failure);
        }
      } else {
        error = pull_error_message(failure);
      }
    }
    if (!error) {
      send(scm::SyncProgress{1});
      if (Status pushed = run_git_with_timeout(root, {"push"}, system_git_runner(), timeout); !pushed)
        error = pushed.error().text();
    }
  } else {
    send(scm::SyncProgress{2});
    if (Status published = push_current_branch(root, true, system_git_runner(), timeout); !published)
      error = publish_error_message(published.error().text());
  }
  if (error) send(scm::JobError{*error});
  // Sent after a failure as well, since a pull may have moved the branch before the push failed.
  send(scm::RepoChanged{root, false});
  send(scm::SyncFinished{!error});
}

}  // namespace mossvane
