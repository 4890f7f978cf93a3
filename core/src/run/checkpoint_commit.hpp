// The workspace checkpoint commit at the end of a run that changed files
// while its conversation held the claim on a mission: a "checkpoint" event
// on the mission (a one-line summary and the changed files), and a commit of
// the whole working tree on the private branch "mossvane/checkpoint" of the
// workspace's repository.
//
// The commit is built with git's plumbing through a temporary index kept in
// a private folder (mkdtemp, 0700) that is removed afterwards, so the
// operator's index, HEAD, branches and working tree stay exactly as they
// were. The first checkpoint's parent is HEAD, each later one's the previous
// checkpoint; a tree equal to the parent's makes no commit. Working-tree
// contents of files whose names typically hold credentials
// (`is_sensitive_file`: .env files, SSH keys, key stores, registry password
// files) never enter the temporary index, so they are not even hashed into
// the object store: an untracked one stays out of the checkpoint, a tracked
// one keeps the version HEAD already holds. Nothing is ever pushed.
//
// Threads: the run's thread at the end of a run (blocks on git and on the
// brain write lock). Failures: every git or store failure ends the step
// silently; the run's outcome never depends on it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "git/commands.hpp"
#include "tools/context.hpp"

namespace mossvane {

inline constexpr std::string_view kCheckpointBranch = "mossvane/checkpoint";
inline constexpr std::string_view kCheckpointBranchRef = "refs/heads/mossvane/checkpoint";
inline constexpr std::string_view kCheckpointDefaultSummary = "Agent run made workspace changes";
inline constexpr std::size_t kCheckpointSummaryChars = 140;

// A text (the operator's prompt) on one line (white-space runs made one space), cut to its
// first 140 characters; the default summary when that leaves nothing.
std::string checkpoint_summary(std::string_view text);

// Commits the working tree of the repository holding `workspace_root` to
// the checkpoint branch with the message "checkpoint: " + `summary`.
// Returns the new commit id; none when nothing was committed (not a
// repository, a clean status, no HEAD, a tree equal to the parent's, or any
// git failure).
std::optional<std::string> commit_checkpoint_tree(const std::filesystem::path& workspace_root,
                                                  std::string_view summary,
                                                  GitRunner& runner = system_git_runner());
// The same with HEAD plus only the working-tree state of `only`
// (workspace-relative paths) when it is given.
std::optional<std::string> commit_checkpoint_tree(const std::filesystem::path& workspace_root,
                                                  std::string_view summary,
                                                  const std::optional<std::vector<std::string>>& only,
                                                  GitRunner& runner = system_git_runner());

// The whole step: nothing unless the run edited files, has a session id and
// that session holds a claimed mission in the brain root; then the mission's
// checkpoint event and `commit_checkpoint_tree` in the workspace root. A
// campaign mission in the operator's checkout notes the run's files as the
// campaign's and snapshots only the campaign's files the operator had not
// changed before it began.
void commit_workspace_checkpoint(const ToolContext& context, std::span<const std::string> changed_files,
                                 bool edited, std::string_view prompt,
                                 GitRunner& runner = system_git_runner());

// The files a run changed, noted as its campaign's own (brain/
// campaign_checkout.hpp) when the session holds the claim on a campaign
// mission working in the operator's checkout; nothing otherwise. Called at
// every run end, a stopped or failed one too: the next question before a
// mission runs there must not count them as the operator's.
void note_campaign_run_files(const ToolContext& context, std::span<const std::string> changed_files,
                             GitRunner& runner = system_git_runner());

}  // namespace mossvane
