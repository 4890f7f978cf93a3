// The history reads behind the commit graph, each a plain function of a
// folder: the newest 400 commits in topological order, one commit's short
// statistics, one commit's changed files, and the web address of a GitHub
// origin remote. Every git run is a read-only query with the display flags,
// so a repository's own config (color.ui=always, log.showSignature, hooks,
// an fsmonitor) never reaches a parser.
//
// Threads: any thread except the interface thread (each call blocks on git).
// Failures: the log and the file list give git's trimmed standard error, or
// "git exited with code N" when that is empty; the statistics give `found`
// false; the remote gives none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "git/commands.hpp"
#include "git/commit_log.hpp"

namespace mossvane {

// The most commits one history load reads.
inline constexpr std::size_t kCommitLogLimit = 400;

// The short statistics of one commit (all 0 when git printed none).
struct CommitStat {
  bool found = false;
  std::uint32_t files = 0;
  std::uint32_t insertions = 0;
  std::uint32_t deletions = 0;
  bool operator==(const CommitStat&) const = default;
};

struct CommitFileChange {
  std::string status;  // M, A, D, T, or R/C with the similarity score
  std::string path;    // after the commit
  std::optional<std::string> old_path;
  bool operator==(const CommitFileChange&) const = default;
};

// The arguments of the history load (before `git_query_args`).
std::vector<std::string> commit_log_args();

// The newest `kCommitLogLimit` commits of HEAD, newest first.
Result<std::vector<CommitRecord>> read_commit_log(const std::filesystem::path& folder,
                                                  GitRunner& runner = system_git_runner());

// The files / insertions / deletions of git's summary line.
CommitStat parse_commit_shortstat(std::string_view output);
CommitStat read_commit_stat(const std::filesystem::path& folder, const std::string& hash,
                            GitRunner& runner = system_git_runner());

// `diff-tree -z --name-status` output as changes; an entry cut short at the
// end is dropped.
std::vector<CommitFileChange> parse_commit_files(const std::string& output);
// Every path the commit changed against its first parent (all added for a
// root commit), renames detected.
Result<std::vector<CommitFileChange>> read_commit_files(const std::filesystem::path& folder,
                                                        const std::string& hash,
                                                        GitRunner& runner = system_git_runner());

// "https://github.com/owner/repo" for an SSH (git@host:), HTTPS (https://host/)
// or SSH URL (ssh://git@host/) remote of the web host `web_host`
// ("https://github.com"); none for anything else.
std::optional<std::string> github_web_url(std::string_view remote, std::string_view web_host);
// The web address of the folder's origin remote; none without one.
std::optional<std::string> read_remote_web_url(const std::filesystem::path& folder, std::string_view web_host,
                                               GitRunner& runner = system_git_runner());

}  // namespace mossvane
