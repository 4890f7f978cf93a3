/*
 * Builds git command lines for single operations, runs them through a GitRunner and turns the
 * output into a Status or an optional value. Staging, discarding and unstaging share one helper
 * that decides how the paths reach git. Pull and push go through a runner call with a time limit,
 * and separate text helpers turn git's failure messages into advice. The version line is the one
 * piece of shared state, kept behind a reader-writer mutex.
 */
#include "git/verbs.hpp"

#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "base/ascii.hpp"
#include "base/text_format.hpp"
#include "git/worktree.hpp"

namespace mossvane {

namespace {

// Above these a path list goes to git on standard input, so that the command
// line never outgrows the system's argument limit.
constexpr std::size_t kMaxPathArgs = 64;
constexpr std::size_t kMaxPathArgBytes = 16 * 1024;

std::shared_mutex g_version_mutex;
// The inner optional is empty when the probe failed, so a missing git is remembered too and is not
// probed again by git_version.
std::optional<std::optional<std::string>> g_version;  // outer: probed yet

std::optional<std::string> probe_git_version(GitRunner& runner) {
  GitRequest request;
  request.args = {"--version"};
  const GitOutput out = runner.run(request);
  if (out.code != 0) return std::nullopt;
  std::string text = trim_ascii(out.stdout);
  if (text.empty()) return std::nullopt;
  return text;
}

// Runs a path verb. "--literal-pathspecs": a file named "*" or ":(top)" must
// mean that file, never a pattern (discarding "*" would restore every file).
Status run_path_verb(const std::filesystem::path& folder, std::vector<std::string> verb,
                     const std::vector<std::string>& paths, GitRunner& runner) {
  // With no paths git is not started at all, and the call counts as a success.
  if (paths.empty()) return ok();
  std::size_t bytes = 0;
  // The extra byte per path is the NUL that ends it in the stdin list.
  for (const auto& p : paths) bytes += p.size() + 1;
  GitRequest request;
  request.folder = folder;
  // This is an option of git itself, so it has to stand before the verb.
  request.args = {"--literal-pathspecs"};
  request.args.insert(request.args.end(), verb.begin(), verb.end());
  // Either limit is enough: 65 short paths switch to stdin, and so do 60 paths of 300 bytes, since
  // 60 * 301 = 18060 exceeds 16384.
  if (paths.size() > kMaxPathArgs || bytes > kMaxPathArgBytes) {
    request.args.push_back("--pathspec-from-file=-");
    // NUL separators let names with newlines or quotes through unchanged.
    request.args.push_back("--pathspec-file-nul");
    std::string list;
    list.reserve(bytes);
    for (const auto& p : paths) {
      list += p;
      list.push_back('\0');
    }
    request.stdin_bytes = std::move(list);
  } else {
    // Keeps a file name that begins with a dash from being read as an option.
    request.args.push_back("--");
    request.args.insert(request.args.end(), paths.begin(), paths.end());
  }
  return git_result_from_output(run_git(request, runner));
}

}  // namespace

std::optional<std::string> git_version(GitRunner& runner) {
  {
    std::shared_lock<std::shared_mutex> lock(g_version_mutex);
    if (g_version) return *g_version;
  }
  // The probe runs without the lock, so readers are not held up by a process start. Two first
  // callers may both probe; the later one to store wins.
  auto probed = probe_git_version(runner);
  std::unique_lock<std::shared_mutex> lock(g_version_mutex);
  g_version = probed;
  return probed;
}

// Skips the cached value and overwrites it with whatever the probe finds, so a failure replaces an
// earlier good version as well.
std::optional<std::string> recheck_git_version(GitRunner& runner) {
  auto probed = probe_git_version(runner);
  std::unique_lock<std::shared_mutex> lock(g_version_mutex);
  g_version = probed;
  return probed;
}

Status run_git_with_timeout(const std::filesystem::path& folder, const std::vector<std::string>& args,
                            GitRunner& runner, std::chrono::milliseconds timeout) {
  GitRequest request;
  request.args = args;
  request.folder = folder;
  request.timeout = timeout;
  const GitOutput out = runner.run(request);
  // Start failures and timeouts are handled before the general conversion, because each needs its
  // own message.
  if (out.spawn_error) return fail_text(out.stderr);
  if (out.timed_out) {
    // Rounds down to whole seconds: 1500 ms is reported as 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return fail_text(
        "git " + join_strings(args, " ") + " stopped after " + std::to_string(seconds) +
        " seconds without finishing. Check your network, VPN, remote permissions, or Git credential "
        "helper, then retry Sync.");
  }
  return git_result_from_output(out);
}

Status push_current_branch(const std::filesystem::path& folder, bool set_upstream, GitRunner& runner,
                           std::chrono::milliseconds timeout) {
  if (!set_upstream) return run_git_with_timeout(folder, {"push"}, runner, timeout);
  const std::string branch =
      trim_ascii(run_git(git_query_args({"rev-parse", "--abbrev-ref", "HEAD"}), folder, runner).stdout);
  // Git prints "HEAD" in place of a branch name when detached. An empty answer, as from a failed
  // query, ends here too, before anything is pushed.
  if (branch.empty() || branch == "HEAD") return fail_text("Detached HEAD; cannot publish.");
  return run_git_with_timeout(folder, {"push", "-u", "origin", branch}, runner, timeout);
}

bool is_diverged_pull_error(const std::string& text) {
  const std::string lower = ascii_lowered(text);
  if (lower.find("not possible to fast-forward") != std::string::npos) return true;
  if (lower.find("diverging") != std::string::npos) return true;
  // "failed to merge" alone may have other causes, so it counts only together with "fast-forward".
  return lower.find("failed to merge") != std::string::npos &&
         lower.find("fast-forward") != std::string::npos;
}

std::string pull_error_message(const std::string& text) {
  const std::string lower = ascii_lowered(text);
  // Tested before divergence, so a text that matches both gets the advice about local edits. Git's
  // own text is kept below the advice.
  if (lower.find("would be overwritten") != std::string::npos) {
    return "Can't pull the latest commits — local edits would be overwritten.\n"
           "Commit, stash, or discard those files, then retry.\n\n" +
           text;
  }
  if (is_diverged_pull_error(text)) {
    return "Can't sync — this branch and the remote have diverged.\n"
           "Commit or stash any local edits so Sync can rebase, then retry.\n"
           "If rebase hits a conflict, resolve or abort it and retry Sync.\n\n" +
           text;
  }
  return text;
}

std::string publish_error_message(const std::string& text) {
  const std::string lower = ascii_lowered(text);
  if (lower.find("'origin' does not appear to be a git repository") != std::string::npos ||
      lower.find("no configured push destination") != std::string::npos) {
    return "This repository has no remote to publish to yet.\n"
           "Add one in a terminal with `git remote add origin <url>` (the URL of an empty repository on "
           "your Git host), then press Publish again.";
  }
  return text;
}

Status stage_paths(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                   GitRunner& runner) {
  return run_path_verb(folder, {"add"}, paths, runner);
}

Status discard_paths(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                     GitRunner& runner) {
  // Without --staged or a source, restore copies from the index to the working tree: unstaged
  // edits are lost, staged content is kept.
  return run_path_verb(folder, {"restore"}, paths, runner);
}

Status unstage_paths(const std::filesystem::path& folder, const std::vector<std::string>& paths,
                     GitRunner& runner) {
  // --staged resets the index entries to HEAD and leaves the files on disk alone.
  return run_path_verb(folder, {"restore", "--staged"}, paths, runner);
}

std::optional<std::string> git_show_file(const std::filesystem::path& folder, const std::string& revision,
                                         const std::string& path, GitRunner& runner) {
  std::vector<std::string> args = {"show"};
  args.insert(args.end(), kGitDisplayFlags.begin(), kGitDisplayFlags.end());
  args.push_back("--no-show-signature");
  // Stops a revision that begins with a dash from being taken as an option.
  args.push_back("--end-of-options");
  args.push_back(revision + ":" + path);
  const GitOutput out = run_git(git_query_args(args), folder, runner);
  // An empty file yields an empty string, which callers can tell apart from this failure.
  if (out.code != 0) return std::nullopt;
  return out.stdout;
}

std::optional<std::uint32_t> shortstat_count(const std::string& line, const std::string& word) {
  std::istringstream pieces(line);
  for (std::string piece; std::getline(pieces, piece, ',');) {
    // A substring match, so "insertion" finds both singular and plural. For " 3 files changed, 10
    // insertions(+)" it skips the first piece and reads 10 from the second. The first matching
    // piece decides, even if its number turns out to be unusable.
    if (piece.find(word) == std::string::npos) continue;
    std::istringstream tokens(piece);
    std::string token;
    if (!(tokens >> token)) return std::nullopt;
    std::string_view digits = token;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // The largest 32-bit value, 4294967295, has ten digits. Capping the length there keeps the
    // 64-bit sum from overflowing, and the range check below then rejects values such as
    // 9999999999.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
  }
  // No piece has the word. Git leaves out a part whose count is zero, so callers must decide
  // whether none means 0.
  return std::nullopt;
}

}  // namespace mossvane
