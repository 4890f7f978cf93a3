// The commits the program makes on the operator's own branch (a campaign
// mission's work, a shipped campaign): exactly the paths the program's runs
// changed, nothing else of the checkout.
//
// The operator may have edited or created files before the program started
// working in the checkout; those stay as they were, uncommitted. A path both
// the operator and the program changed cannot be split, so it is left out
// too, and the caller says so.
//
// The commit goes through `git commit --only` with the path set on standard
// input, so whatever the operator staged for other paths stays staged, and
// the committed paths' index entries match the new commit afterwards.
//
// Threads: job threads (blocks on git). Failures are returned as error
// texts, never thrown.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "git/commands.hpp"

namespace mossvane {

// The uncommitted work in a checkout as `git status` lists it (untracked
// files one by one, ignored ones never, a rename as its two paths' changes):
// every changed, staged or untracked path, relative to the repository's top
// folder, and those of them whose change is staged.
struct CheckoutChanges {
  std::set<std::string> paths;
  std::vector<std::string> staged;
};

// The changes of the checkout whose top folder is `top`; git's error when
// it cannot list them.
Result<CheckoutChanges> checkout_changes(const std::filesystem::path& top,
                                         GitRunner& runner = system_git_runner());

// Which of the program's changed paths a commit takes.
struct ProgramCommitPaths {
  // The program's paths that the operator had not changed, each once, in
  // the order first given.
  std::vector<std::string> commit;
  // The program's paths that the operator had changed too.
  std::vector<std::string> left_out;
};

// `own`: the paths the program's runs changed; `operator_files`: the paths
// that were modified or untracked before it began. Both relative to the
// repository's top folder with "/" separators; a leading "./" is ignored,
// empty names and the product's own ".mossvane" folder are dropped.
ProgramCommitPaths program_commit_paths(const std::vector<std::string>& own,
                                        const std::vector<std::string>& operator_files);

struct ProgramCommit {
  std::string commit;              // the new commit id
  std::vector<std::string> files;  // the paths it holds changes of
};

// Commits, in the repository holding `folder`, the changes of `paths`
// (relative to the repository's top folder) that git sees (modified, added,
// deleted; ignored files never), with `message`. None when none of them
// differs from HEAD. A message that is empty after trimming is refused
// without running git.
// `before_commit`, when set, sees the staged paths and may refuse the
// commit; then those paths are unstaged again and its error returned.
using ProgramCommitCheck = std::function<Status(const std::vector<std::string>& staged)>;
Result<std::optional<ProgramCommit>> commit_program_paths(const std::filesystem::path& folder,
                                                          const std::vector<std::string>& paths,
                                                          const std::string& message,
                                                          GitRunner& runner = system_git_runner(),
                                                          const ProgramCommitCheck& before_commit = {});

// The paths a run names relative to its workspace folder, as paths from the
// repository's top folder, which the commit above and a campaign's record
// of its files take. A workspace that is a folder inside the repository
// prefixes them with that folder; a path already given from the top (what
// a shell command's look at the checkout reports) is kept when only it, and
// not the prefixed one, is changed in the checkout. Paths that leave the
// repository and the workspace's own ".mossvane" folder are dropped. The
// error is git's when the folder is in no repository.
Result<std::vector<std::string>> repository_relative_paths(const std::filesystem::path& workspace,
                                                           const std::vector<std::string>& paths,
                                                           GitRunner& runner = system_git_runner());

}  // namespace mossvane
