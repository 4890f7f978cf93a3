// The small git operations of the Source Control jobs and a few other
// places: the installed git's version (probed once, cached process-wide),
// network commands under a time limit, publishing the current branch, advice
// for failed pulls, staging / discarding / unstaging paths, a file as it was
// at a revision, and a number out of a --shortstat line.
//
// Paths given to the path verbs are taken literally (no glob or pathspec
// magic), relative to `folder` or absolute; long lists go to git on standard
// input rather than on the command line.
//
// Threads: any thread except the interface thread (everything but the text
// helpers blocks on git). Failures are error texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "git/commands.hpp"

namespace mossvane {

// How long pull and push may take before they are stopped.
constexpr std::chrono::seconds kGitNetworkTimeout{90};

// The cached `git --version` line, probing on first use; none when git is
// missing (kept so until `recheck_git_version` finds it).
std::optional<std::string> git_version(GitRunner& runner = system_git_runner());
std::optional<std::string> recheck_git_version(GitRunner& runner = system_git_runner());

// Runs a network command (pull, push) and stops it, with its whole process
// group, after `timeout`.
Status run_git_with_timeout(const std::filesystem::path& folder, const std::vector<std::string>& args,
                            GitRunner& runner = system_git_runner(),
                            std::chrono::milliseconds timeout = kGitNetworkTimeout);

// "push", or "push -u origin <current branch>" to publish.
Status push_current_branch(const std::filesystem::path& folder, bool set_upstream,
                           GitRunner& runner = system_git_runner(),
                           std::chrono::milliseconds timeout = kGitNetworkTimeout);

bool is_diverged_pull_error(const std::string& text);
std::string pull_error_message(const std::string& text);
// What a failed publish tells the operator: a repository without the remote
// "origin" gets a plain sentence and the way to add one; any other failure
// text is returned unchanged.
std::string publish_error_message(const std::string& text);

Status stage_paths(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                   GitRunner& runner = system_git_runner());
Status discard_paths(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                     GitRunner& runner = system_git_runner());
Status unstage_paths(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                     GitRunner& runner = system_git_runner());

// The file's text at the revision (path relative to the repository root);
// none when git cannot show it.
std::optional<std::string> git_show_file(const std::filesystem::path& folder, const std::string& revision,
                                         const std::string& path, GitRunner& runner = system_git_runner());

// The number before `word` in a line like
// " 3 files changed, 10 insertions(+), 2 deletions(-)".
std::optional<std::uint32_t> shortstat_count(const std::string& line, const std::string& word);

}  // namespace mossvane
