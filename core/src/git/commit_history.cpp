/*
 * Reads a repository's history by running git and parsing what it prints: the log, the size and
 * files of one commit, and the web address of origin. Each reader builds its arguments, runs git,
 * checks the exit code and hands stdout to a parser that needs no repository. The log and file
 * readers return git's error text on failure, while the other two return an empty result.
 */
#include "git/commit_history.hpp"

#include <fmt/format.h>

#include "git/verbs.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

std::string history_failure_text(const GitOutput& out) {
  std::string text = trim_ascii(out.stderr);
  if (text.empty()) text = fmt::format("git exited with code {}", out.code);
  return text;
}

// The subcommand has to come first and the tail last, because a tail may end in --end-of-options
// and a hash, after which git would no longer read the display flags as options.
std::vector<std::string> history_display_args(std::vector<std::string> head,
                                              const std::vector<std::string>& tail) {
  head.insert(head.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return git_query_args(std::move(head));
}

bool history_starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::string> commit_log_args() {
  // Fields are separated by the byte 0x1f and commits by NUL, so line breaks in the body, the last
  // field, do not end a record.
  return history_display_args({"log"}, {"--no-show-signature", "--topo-order", "--decorate=short", "-z",
                                        fmt::format("-n{}", kCommitLogLimit),
                                        "--pretty=format:%H%x1f%P%x1f%D%x1f%an%x1f%ae%x1f%aI%x1f%s%x1f%b"});
}

Result<std::vector<CommitRecord>> read_commit_log(const fs::path& folder, GitRunner& runner) {
  const GitOutput out = run_git(commit_log_args(), folder, runner);
  if (out.code != 0) return unexpected(fail_text(history_failure_text(out)));
  return parse_commit_records(out.stdout);
}

// Uses the first line containing "changed". For " 2 files changed, 5 insertions(+)" the result is
// 2, 5 and 0, as git leaves out a count of zero.
CommitStat parse_commit_shortstat(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    std::string line(
        output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("changed") != std::string::npos) {
      CommitStat stat;
      stat.found = true;
      stat.files = shortstat_count(line, "file").value_or(0);
      stat.insertions = shortstat_count(line, "insertion").value_or(0);
      stat.deletions = shortstat_count(line, "deletion").value_or(0);
      return stat;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

CommitStat read_commit_stat(const fs::path& folder, const std::string& hash, GitRunner& runner) {
  // The empty format drops the commit header, so a subject containing "changed" cannot be taken
  // for the summary line.
  const GitOutput out = run_git(history_display_args({"show"}, {"--no-show-signature", "--shortstat",
                                                                "--format=", "--end-of-options", hash}),
                                folder, runner);
  if (out.code != 0) return {};
  return parse_commit_shortstat(out.stdout);
}

// An entry is a status and a path, or for R and C a status, the old path and the new one. The
// pieces R100, old, new give path new with old as its source, and i moves on by 3.
std::vector<CommitFileChange> parse_commit_files(const std::string& output) {
  const std::vector<std::string> pieces = split_nul(output);
  std::vector<CommitFileChange> out;
  std::size_t i = 0;
  while (i < pieces.size()) {
    const std::string& status = pieces[i];
    const bool two = !status.empty() && (status[0] == 'R' || status[0] == 'C');
    const std::size_t need = two ? 2 : 1;
    if (i + need >= pieces.size()) break;  // cut short: dropped
    if (two) {
      out.push_back(CommitFileChange{status, pieces[i + 2], pieces[i + 1]});
    } else {
      out.push_back(CommitFileChange{status, pieces[i + 1], std::nullopt});
    }
    i += need + 1;
  }
  return out;
}

Result<std::vector<CommitFileChange>> read_commit_files(const fs::path& folder, const std::string& hash,
                                                        GitRunner& runner) {
  // Without --root the first commit, which has no parent to compare with, would list no files.
  const GitOutput out =
      run_git(history_display_args({"diff-tree"}, {"--no-commit-id", "--name-status", "-z", "-r", "-M",
                                                   "--root", "--end-of-options", hash}),
              folder, runner);
  if (out.code != 0) return unexpected(fail_text(history_failure_text(out)));
  return parse_commit_files(out.stdout);
}

std::optional<std::string> github_web_url(std::string_view remote, std::string_view web_host) {
  std::string_view host = web_host;
  if (history_starts_with(host, "https://")) host.remove_prefix(8);
  while (!host.empty() && host.back() == '/') host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  const std::string forms[] = {fmt::format("git@{}:", host), fmt::format("https://{}/", host),
                               fmt::format("ssh://git@{}/", host)};
  std::string rest;
  bool matched = false;
  for (const std::string& form : forms) {
    if (history_starts_with(remote, form)) {
      rest = std::string(remote.substr(form.size()));
      matched = true;
      break;
    }
  }
  if (!matched) return std::nullopt;
  if (rest.size() >= 4 && rest.compare(rest.size() - 4, 4, ".git") == 0) rest.resize(rest.size() - 4);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return std::nullopt;
  return fmt::format("https://{}/{}", host, rest);
}

std::optional<std::string> read_remote_web_url(const fs::path& folder, std::string_view web_host,
                                               GitRunner& runner) {
  // A repository without an origin remote makes git fail here, which gives no address and no
  // error.
  const GitOutput out = run_git(git_query_args({"remote", "get-url", "origin"}), folder, runner);
  if (out.code != 0) return std::nullopt;
  return github_web_url(trim_ascii(out.stdout), web_host);
}

}  // namespace mossvane
