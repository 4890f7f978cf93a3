// Every git process of the program starts here. `git_command` is the
// template (git from PATH, terminal prompts and optional locks off, standard
// input from the null device); `run_git_output` runs one git to completion
// and captures its output as a `GitOutput`; `run_git` adds a short retry
// while another git process holds the repository's index lock;
// `run_git_with_index` points git at a private index file (checkpoints).
//
// The process side goes through a `GitRunner`, so tests can script git; the
// program uses `system_git_runner()`. Rules for callers: read-only queries
// wrap their arguments with `git_query_args` (a repository's own config must
// not make a query run commands); display commands add `kGitDisplayFlags`;
// user-supplied revisions go after "--end-of-options" and paths after "--".
//
// Threads: any thread except the interface thread (calls block until git
// exits, `run_git` also through its retry sleeps). Nothing here throws: every
// outcome, including a git that cannot start, is a `GitOutput`.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/process.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace mossvane {

// The result of one finished git run.
struct GitOutput {
  std::string stdout;  // decoded as UTF-8, invalid sequences replaced by U+FFFD
  std::string stderr;  // decoded the same way
  int code = -1;       // exit code 0-255; -1 when ended by a signal or not started
  // Set when git could not be started at all (`stderr` then holds the
  // not-installed text only when the program was not found).
  std::optional<Error> spawn_error;
  bool timed_out = false;  // stopped because the request's time limit passed
};

// One git process to run.
struct GitRequest {
  std::vector<std::string> args;
  std::filesystem::path folder;  // empty: the current folder
  // Added to the environment of `git_command` (e.g. GIT_INDEX_FILE).
  std::vector<std::pair<std::string, std::string>> env;
  // Standard input; none means the null device.
  std::optional<std::string> stdin_bytes;
  std::chrono::milliseconds timeout{0};  // zero: no limit
  std::stop_token stop;
  // Set on the runs that list the repository's filters themselves: the
  // process runner switches a repository's untrusted filters off on every
  // other run (git/filter_trust.hpp).
  bool filters_checked = false;
};

class RepositoryFilterCache;

// The process seam: runs one git to completion, and sleeps between retries.
class GitRunner {
 public:
  virtual ~GitRunner() = default;
  virtual GitOutput run(const GitRequest& request) = 0;
  virtual void sleep(std::chrono::milliseconds delay) = 0;
};

// Real git through the process spawner. `program` is "git" in the program
// (tests point it elsewhere to see a missing or crashing git). Each run
// runs with the repository's own filter commands switched off unless the
// operator trusts them; the runner keeps each repository's filter listing
// while its config files are unchanged (copies share it), so only the first
// run, and the first after a config change, starts a second git to list them.
class ProcessGitRunner final : public GitRunner {
 public:
  explicit ProcessGitRunner(Sleeper sleeper = real_sleeper(), std::string program = "git");
  GitOutput run(const GitRequest& request) override;
  void sleep(std::chrono::milliseconds delay) override;

 private:
  Sleeper sleeper_;
  std::string program_;
  std::shared_ptr<RepositoryFilterCache> filter_cache_;
};

// The runner of the program: real git, real sleeps.
GitRunner& system_git_runner();

// "Git is not installed, or is not on PATH" (only a missing program gets it).
extern const char* const kGitNotInstalled;
// The install hint that follows it after ". ".
extern const char* const kGitInstallHint;
// kGitNotInstalled + ". " + kGitInstallHint.
std::string git_not_installed_text();

// Largest output kept of one git run; more fails the run rather than hand a
// cut-off listing to a parser.
constexpr std::size_t kGitOutputLimit = std::size_t{256} << 20;

// The process command for git, not started: git from PATH, the inherited
// environment plus GIT_TERMINAL_PROMPT=0 and GIT_OPTIONAL_LOCKS=0, standard
// input from the null device, both outputs captured.
ProcessLaunch git_command(const std::string& program = "git");

// Prefixes a read-only query so that neither the fsmonitor hook nor any other
// hook of the repository's config runs, and no optional lock is taken:
// -c core.fsmonitor= -c core.hooksPath=/dev/null --no-optional-locks.
std::vector<std::string> git_query_args(std::vector<std::string> args);

// What the runner makes of every argument list before git starts. A
// submodule's folder can hold a repository written by a sandboxed command
// (its own config, attributes and filters), and git enters it while it
// looks at the checkout: these options keep every git the program runs out
// of submodules' work trees (submodule.recurse=false, no submodule summary,
// "short" submodule diffs, and for status, diff, diff-files and diff-index
// --ignore-submodules=dirty right after the subcommand, which also outranks
// an `ignore` line in .gitmodules). A new commit checked out in a submodule
// still shows, read from its HEAD without starting git there.
std::vector<std::string> submodule_guarded_args(std::vector<std::string> args);

// The subcommand of a git argument list (after the global options), or
// empty when there is none.
std::string git_subcommand(const std::vector<std::string>& args);

// Subcommands that look into a submodule's work tree whatever the options
// say (add, commit, stash, describe, rm, mv): the runner lists the filters
// of every submodule repository they may enter, and switches the untrusted
// ones off as it does for the repository's own.
bool enters_submodules(std::string_view subcommand);

// Deepest submodule nesting the runner lists filters for; a run that would
// enter deeper is refused.
constexpr int kSubmoduleDepthLimit = 4;

// Leading arguments for the git runs that make the program's own commits
// (checkpoints, mission and campaign commits, the promotion merge and the
// shipping around them): a run of the agent may have written the
// repository's hooks and config, so these runs start no hook
// (core.hooksPath=/dev/null, which also stops the reference-transaction
// hook of update-ref), no fsmonitor program, no signing program
// (commit.gpgSign=false) and no automatic gc or maintenance. Content filters are already off unless trusted (the
// runner). The operator's own commits (Source Control) do not use it.
std::vector<std::string> program_commit_guard_args();

// `program_commit_guard_args()` followed by `args`.
std::vector<std::string> program_commit_args(std::vector<std::string> args);

// Added to diff, show, log and diff-tree so user config (color.ui=always,
// external diff drivers, textconv filters) never reaches a parser.
extern const std::vector<std::string> kGitDisplayFlags;

// One run, no retry.
GitOutput run_git_output(const std::vector<std::string>& args, const std::filesystem::path& folder,
                         GitRunner& runner = system_git_runner());

// One run with the busy-index retry: while the failure's stderr mentions
// "index.lock" with "file exists" or "another git process", run again after
// 25, 50, 100, then 200 ms, at most 8 runs; the last run's result is returned.
GitOutput run_git(const std::vector<std::string>& args, const std::filesystem::path& folder,
                  GitRunner& runner = system_git_runner());
GitOutput run_git(const GitRequest& request, GitRunner& runner = system_git_runner());

// Whether a failed run's stderr says another git process holds the index.
bool is_busy_index_error(const std::string& stderr_text);

// git with an optional private index file (GIT_INDEX_FILE), no retry.
// Returns the trimmed stdout, or an error text: "failed to run git: ..." when
// git could not start, git's trimmed stderr, or "git [\"a\", \"b\"] exited N"
// when stderr is empty.
Result<std::string> run_git_with_index(const std::filesystem::path& folder,
                                       const std::optional<std::filesystem::path>& index_file,
                                       const std::vector<std::string>& args,
                                       GitRunner& runner = system_git_runner());

// Helpers shared by the git module.
std::string trim_ascii(const std::string& text);
// The pieces of NUL-separated output (`-z` listings), empty pieces dropped.
std::vector<std::string> split_nul(const std::string& text);
// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string lossy_utf8(const std::string& bytes);

}  // namespace mossvane
