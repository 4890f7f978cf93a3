// The git operations of campaign and mission worktrees: the slug that names
// a worktree and its "mossvane/" branch, finding the main worktree, listing
// and finding campaign worktrees, merging without fast-forward, committing,
// and removing a worktree with its branch and build cache.
//
// Removing never throws work away silently: unless the caller passes
// `DiscardWork::Yes`, a worktree with uncommitted changes is refused, and a
// branch with commits that HEAD does not contain is kept (and said so).
//
// Threads: job threads (everything blocks on git through `run_git`).
// Failures are returned as error texts (`Error::text()`), never thrown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "git/commands.hpp"

namespace mossvane {

// The prefix of every branch the product makes for a worktree.
extern const char* const kWorktreeBranchPrefix;  // "mossvane/"
// The prefix an older install gave them: its worktrees are still found
// and cleaned up.
extern const char* const kLegacyWorktreeBranchPrefix;  // "fernvale/"
// The branch without either prefix; none when it has neither.
std::optional<std::string> worktree_branch_rest(const std::string& branch);

struct CampaignWorktree {
  std::string path;    // the worktree folder, canonical when it exists
  std::string branch;  // full branch name, "mossvane/" included
};

struct WorktreeTidyReport {
  std::vector<std::string> removed;  // "<path> (<branch>)"
  std::vector<std::string> kept;     // "<path> (<branch>): <why>"
  // Branches left in place because they hold commits HEAD lacks.
  std::vector<std::string> branches_kept;
};

struct MissionCommit {
  std::string head;  // short hash of the new HEAD, possibly empty
  std::string message;
};

struct MergeResult {
  bool merged = false;
  std::vector<std::string> conflicted;  // set when the merge stopped on conflicts (then aborted)
};

// Whether removing a worktree may throw away work nobody saved.
enum class DiscardWork { No, Yes };

struct WorktreeRemoval {
  bool branch_deleted = false;
  // Set when something was deliberately left in place (the branch with
  // unmerged commits); meant for the operator.
  std::string note;
};

std::string worktree_slug(const std::string& name);

// stdout (untrimmed) on exit 0; else the trimmed stderr, or
// "git <first arg> exited with code <n>".
Result<std::string> git_stdout(const std::vector<std::string>& args, const std::filesystem::path& folder,
                               GitRunner& runner = system_git_runner());

// Success on exit 0; else the trimmed stderr, or "git exited with code <n>".
Status git_result_from_output(const GitOutput& output);

// The canonical absolute form of the path; the path itself when it cannot be
// made canonical (it does not exist).
std::filesystem::path canonical_or_given(const std::filesystem::path& path);

// The repository's main working tree as seen from `folder`: the first entry
// of `git worktree list`, else `rev-parse --show-toplevel`, else `folder`.
std::filesystem::path main_worktree_root(const std::filesystem::path& folder,
                                         GitRunner& runner = system_git_runner());

// The worktrees on "mossvane/" (or an older install's "fernvale/") branches,
// in git's order.
Result<std::vector<CampaignWorktree>> list_campaign_branch_worktrees(const std::filesystem::path& folder,
                                                                     GitRunner& runner = system_git_runner());

// Every listed worktree folder (any branch, detached too), as listed.
Result<std::vector<std::string>> list_worktree_paths(const std::filesystem::path& folder,
                                                     GitRunner& runner = system_git_runner());

std::optional<CampaignWorktree> find_campaign_worktree(const std::filesystem::path& folder,
                                                       const std::string& name,
                                                       GitRunner& runner = system_git_runner());

bool is_merged_into_head(const std::filesystem::path& folder, const std::string& branch,
                         GitRunner& runner = system_git_runner());
bool branch_exists(const std::filesystem::path& folder, const std::string& branch,
                   GitRunner& runner = system_git_runner());

// `rev-parse --short HEAD`, trimmed; "unknown" / "" when empty.
std::string short_head_label(const std::filesystem::path& folder, GitRunner& runner = system_git_runner());
std::string short_head(const std::filesystem::path& folder, GitRunner& runner = system_git_runner());

// The branch checked out in the folder; empty on a detached HEAD, before
// the first commit's branch exists, or outside a repository.
std::string checked_out_branch(const std::filesystem::path& folder, GitRunner& runner = system_git_runner());

// The paths `git status --porcelain` lists as changed or untracked, the
// product's own `.mossvane` folder left out; none when the status cannot
// be read (no repository).
std::optional<std::vector<std::string>> uncommitted_paths(const std::filesystem::path& folder,
                                                          GitRunner& runner = system_git_runner());

// The files `uncommitted_paths` lists, each with what it looked like on disk
// then: a later look tells which files something changed in between, also a
// file that was already changed and is changed again.
struct UncommittedFile {
  std::string path;
  bool exists = false;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};
  bool operator==(const UncommittedFile&) const = default;
};
std::optional<std::vector<UncommittedFile>> uncommitted_files(const std::filesystem::path& folder,
                                                              GitRunner& runner = system_git_runner());
// `uncommitted_files` limited to these paths (relative to the repository's
// top; a folder stands for everything under it): what a look at only the
// files a command touched reads.
std::optional<std::vector<UncommittedFile>> uncommitted_files_under(const std::filesystem::path& folder,
                                                                    const std::vector<std::string>& paths,
                                                                    GitRunner& runner = system_git_runner());
// The paths of `after` that were not listed in `before` or whose size, time
// or presence differ, in the order of `after`.
std::vector<std::string> files_changed_between(const std::vector<UncommittedFile>& before,
                                               const std::vector<UncommittedFile>& after);

// The checkout as something found it: the commit checked out (empty before
// the first commit) and its uncommitted files.
struct CheckoutState {
  std::string head;
  std::vector<UncommittedFile> files;
};
std::optional<CheckoutState> checkout_state(const std::filesystem::path& folder,
                                            GitRunner& runner = system_git_runner());
// The files something changed between two looks at one checkout: those
// `files_changed_between` names, then those the commits made in between
// touched (a command that commits leaves them clean, yet it changed them),
// each once, the product's own `.mossvane` folder left out. A file changed
// and put back as it was is in neither.
std::vector<std::string> files_changed_in_checkout(const std::filesystem::path& folder,
                                                   const CheckoutState& before, const CheckoutState& after,
                                                   GitRunner& runner = system_git_runner());

// merge --no-ff; on conflicts the merge is aborted and the paths returned.
Result<MergeResult> merge_branch_no_ff(const std::filesystem::path& folder, const std::string& branch,
                                       const std::string& message, GitRunner& runner = system_git_runner());

// Commits what is staged with the trimmed message ("Commit message is empty."
// without running git when nothing is left).
Status git_commit(const std::filesystem::path& folder, const std::string& message,
                  GitRunner& runner = system_git_runner());
// The same for the program's own commits, with `program_commit_guard_args()`
// (the operator's commits from Source Control use `git_commit`).
Status program_commit(const std::filesystem::path& folder, const std::string& message,
                      GitRunner& runner = system_git_runner());
// add -A, then a commit "campaign: <title>".
Status commit_on_main(const std::filesystem::path& folder, const std::string& campaign_title,
                      GitRunner& runner = system_git_runner());
// add -A and commit when something is staged; true when a commit was made.
Result<bool> commit_all_if_dirty(const std::filesystem::path& folder, const std::string& message,
                                 GitRunner& runner = system_git_runner());
Result<std::optional<MissionCommit>> commit_mission_work(const std::filesystem::path& folder,
                                                         const std::string& message,
                                                         GitRunner& runner = system_git_runner());

// Whether the worktree has changes git would lose on a forced removal
// (modified, staged, untracked or conflicted paths; ignored ones do not
// count). An error when git cannot tell.
Result<bool> worktree_has_uncommitted_work(const std::filesystem::path& worktree,
                                           GitRunner& runner = system_git_runner());

// Removes the worktree (run in the repository folder), then its branch, its
// build cache under .mossvane/swarm-targets and the .mossvane/cargo-src link
// when that points at it. Without `DiscardWork::Yes`: refuses a worktree with
// uncommitted work, and keeps a branch that HEAD does not contain.
Result<WorktreeRemoval> remove_worktree_and_branch(const std::filesystem::path& repo,
                                                   const CampaignWorktree& worktree,
                                                   DiscardWork discard = DiscardWork::No,
                                                   GitRunner& runner = system_git_runner());

// Bytes of the regular files under a folder; links are not followed,
// unreadable entries skipped.
std::uint64_t dir_size_bytes(const std::filesystem::path& folder);

// Removes every worktree of the campaign (and of the extra names), then
// prunes. Never fails: what could not be removed is listed in `kept`.
WorktreeTidyReport tidy_campaign_worktrees(const std::filesystem::path& workspace,
                                           const std::string& campaign_id,
                                           const std::vector<std::string>& extra_names,
                                           DiscardWork discard = DiscardWork::No,
                                           GitRunner& runner = system_git_runner());

// The texts that are at least four characters long and begin with "mem_"
// (the memory id form), in order: the memory ids among a mission's evidence.
std::vector<std::string> memory_ids_in(const std::vector<std::string>& texts);

}  // namespace mossvane
