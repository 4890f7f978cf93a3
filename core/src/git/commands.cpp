/*
 * Runs git as a child process and turns the outcome into a GitOutput. ProcessGitRunner::run fills
 * in the launch template, adds the submodule guards and the request's environment, has the
 * repository's filters listed, switches untrusted ones off and then waits for git. The listing
 * goes back through the same runner with filters_checked set, which ends the recursion. Around it,
 * small functions shape argument lists, retry on a held index lock or point git at a private
 * index. Callers must look at the exit code first, since a failed run can carry output too.
 */
#include "git/commands.hpp"

#include <cctype>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "git/filter_trust.hpp"
#include "git/filters_off_environment.hpp"

namespace mossvane {

const char* const kGitNotInstalled = "Git is not installed, or is not on PATH";
const char* const kGitInstallHint =
    "Install git with your package manager — `sudo apt install git` on Debian/Ubuntu/Mint, `sudo dnf install "
    "git` on Fedora — then restart Mossvane so it picks up the new PATH.";

const std::vector<std::string> kGitDisplayFlags = {"--no-color", "--no-ext-diff", "--no-textconv"};

std::string git_not_installed_text() { return std::string(kGitNotInstalled) + ". " + kGitInstallHint; }

// Text of nothing but whitespace gives an empty string. The casts matter because std::isspace is
// undefined for negative values, which a plain char above 127 can be.
std::string trim_ascii(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// A last piece without a closing NUL is kept. For "a", NUL, NUL, "b", NUL the result is "a" and
// "b": the empty piece at index 2 is dropped.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string lossy_utf8(const std::string& bytes) { return utf8_sanitize(bytes); }

ProcessLaunch git_command(const std::string& program) {
  ProcessLaunch launch;
  launch.program = program;
  launch.set_env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_OPTIONAL_LOCKS", "0"}};
  launch.stdin_mode = StdinMode::Null;
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Capture;
  launch.grouping = ProcessGrouping::NewGroup;
  return launch;
}

std::vector<std::string> git_query_args(std::vector<std::string> args) {
  std::vector<std::string> out = {"-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null",
                                  "--no-optional-locks"};
  out.insert(out.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return out;
}

namespace {

// Global options of git that take the next argument as their value.
bool takes_value(std::string_view option) {
  return option == "-c" || option == "-C" || option == "--git-dir" || option == "--work-tree" ||
         option == "--namespace" || option == "--exec-path" || option == "--config-env" ||
         option == "--super-prefix" || option == "--list-cmds";
}

// Finds the first argument that is neither an option nor an option's value, or gives args.size()
// when there is none. For {"-c", "a=b", "diff"} the value at 1 is stepped over and the result is
// 2. A joined "--git-dir=/x" is a single argument, so nothing after it is skipped.
std::size_t subcommand_index(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || a[0] != '-') return i;
    if (takes_value(a)) ++i;
  }
  return args.size();
}

bool ignores_submodules_itself(std::string_view subcommand) {
  return subcommand == "status" || subcommand == "diff" || subcommand == "diff-files" ||
         subcommand == "diff-index";
}

}  // namespace

std::string git_subcommand(const std::vector<std::string>& args) {
  const std::size_t at = subcommand_index(args);
  return at < args.size() ? args[at] : std::string();
}

bool enters_submodules(std::string_view subcommand) {
  return subcommand == "add" || subcommand == "commit" || subcommand == "stash" || subcommand == "describe" ||
         subcommand == "rm" || subcommand == "mv";
}

// git takes -c before the subcommand and --ignore-submodules after it. So {"diff", "--", "f"}
// becomes the four -c pairs, then diff, --ignore-submodules=dirty, -- and f.
std::vector<std::string> submodule_guarded_args(std::vector<std::string> args) {
  std::vector<std::string> out = {"-c", "submodule.recurse=false",     "-c", "status.submoduleSummary=false",
                                  "-c", "diff.ignoreSubmodules=dirty", "-c", "diff.submodule=short"};
  const std::size_t at = subcommand_index(args);
  // Stays false without a subcommand, so args is not read past its end. The scan below stops at
  // "--", since later words are paths even if they look like the option.
  bool insert = at < args.size() && ignores_submodules_itself(args[at]);
  // A caller that chose how submodules count keeps its choice.
  for (std::size_t i = at + 1; insert && i < args.size() && args[i] != "--"; ++i)
    if (args[i].starts_with("--ignore-submodules")) insert = false;
  out.reserve(out.size() + args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) {
    out.push_back(std::move(args[i]));
    if (insert && i == at) out.emplace_back("--ignore-submodules=dirty");
  }
  return out;
}

std::vector<std::string> program_commit_guard_args() {
  return {"-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false",
          "-c", "commit.gpgSign=false",     "-c", "gc.auto=0",
          "-c", "maintenance.auto=false"};
}

std::vector<std::string> program_commit_args(std::vector<std::string> args) {
  std::vector<std::string> out = program_commit_guard_args();
  out.insert(out.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return out;
}

ProcessGitRunner::ProcessGitRunner(Sleeper sleeper, std::string program)
    : sleeper_(std::move(sleeper)),
      program_(std::move(program)),
      filter_cache_(std::make_shared<RepositoryFilterCache>()) {}

void ProcessGitRunner::sleep(std::chrono::milliseconds delay) {
  if (sleeper_) sleeper_(delay);
}

GitOutput ProcessGitRunner::run(const GitRequest& request) {
  ProcessLaunch launch = git_command(program_);
  launch.args = submodule_guarded_args(request.args);
  launch.working_dir = request.folder;
  for (const auto& kv : request.env) launch.set_env.push_back(kv);
  // The runs that list filters skip this block; entering it would ask for the same listing again.
  if (!request.filters_checked) {
    const auto stopped = [] {
      GitOutput out;
      out.stderr = "git was stopped before it started";
      return out;
    };
    FilterListing listing = filter_cache_->filters_for(request.folder, *this, request.timeout, request.stop);
    // Tested before the failure, so a listing cut short by a cancel is reported as stopped and not
    // as a refusal. GitOutput's default code of -1 marks the run as failed.
    if (request.stop.stop_requested()) return stopped();
    // Filters nobody could list may be any: the run is refused rather than
    // started with them on.
    if (listing.failed) return refused_for_unlisted_filters(std::move(*listing.failed));
    // Trusted filters add no names here. If submodules add none either, the environment is left as
    // it is.
    std::vector<std::string> off;
    if (listing.filters && !listing.filters->trusted) off = listing.filters->names;
    // The switch-off travels in the environment, which git hands on to the
    // gits it starts inside submodules, so naming their filters here covers
    // them too.
    if (enters_submodules(git_subcommand(request.args))) {
      SubmoduleFilterListing subs = list_submodule_filters(request.folder, request.env, *this, *filter_cache_,
                                                           request.timeout, request.stop);
      if (request.stop.stop_requested()) return stopped();
      if (subs.failed) return refused_for_unlisted_filters(std::move(*subs.failed));
      off.insert(off.end(), subs.names.begin(), subs.names.end());
    }
    if (!off.empty()) {
      RepositoryFilters switched;
      switched.names = std::move(off);
      for (auto& kv : filters_off_environment(switched)) launch.set_env.push_back(std::move(kv));
    }
  }
  // Presence counts, not length: an empty string still selects Bytes mode instead of the null
  // device.
  if (request.stdin_bytes) {
    launch.stdin_mode = StdinMode::Bytes;
    launch.stdin_bytes = *request.stdin_bytes;
  }
  RunOptions options;
  options.capture_limit = kGitOutputLimit;
  options.timeout = request.timeout;
  options.kill_grace = std::chrono::milliseconds(1000);

  GitOutput out;
  auto result = run_process(launch, options, request.stop);
  if (!result) {
    out.code = -1;
    // Only a missing program gets the install hint; other start failures keep their own text.
    out.stderr = is_program_not_found(result.error()) ? git_not_installed_text() : result.error().text();
    out.spawn_error = std::move(result).error();
    return out;
  }
  ProcessResult& r = *result;
  out.stdout = lossy_utf8(r.stdout_bytes);
  out.stderr = lossy_utf8(r.stderr_bytes);
  // An end by signal has no exit code and gives -1, which lies outside the 0 to 255 of a real one.
  out.code = r.status.exited() ? r.status.exit_code : -1;
  out.timed_out = r.timed_out;
  if (r.stdout_truncated || r.stderr_truncated) {
    // A cut-off listing parsed as if whole would be a wrong answer.
    out.code = -1;
    // The shift turns bytes into MiB, here 256. out.stdout still holds the cut text, so the code
    // of -1 is what keeps callers from using it.
    out.stderr =
        "git printed more than " + std::to_string(kGitOutputLimit >> 20) + " MiB; the output was not used";
  }
  return out;
}

GitRunner& system_git_runner() {
  // Built on first use, which C++ makes thread-safe. Callers that take the default runner share
  // its filter cache.
  static ProcessGitRunner runner;
  return runner;
}

GitOutput run_git_output(const std::vector<std::string>& args, const std::filesystem::path& folder,
                         GitRunner& runner) {
  GitRequest request;
  request.args = args;
  request.folder = folder;
  return runner.run(request);
}

// The lock's name alone is not enough: "index.lock': Permission denied" gives false, because
// waiting would not cure it, while "index.lock': File exists" gives true. Lowering the text first
// makes the match ignore case.
bool is_busy_index_error(const std::string& stderr_text) {
  if (stderr_text.empty()) return false;
  const std::string lower = ascii_lowered(stderr_text);
  if (lower.find("index.lock") == std::string::npos) return false;
  return lower.find("file exists") != std::string::npos ||
         lower.find("another git process") != std::string::npos;
}

// The first run happens before the loop, so eight runs have seven sleeps between them: 25, 50, 100
// and four times 200 ms, 975 ms in all. Success, another kind of error or a stop request ends it
// early with the output in hand.
GitOutput run_git(const GitRequest& request, GitRunner& runner) {
  constexpr int kMaxRuns = 8;
  constexpr std::chrono::milliseconds kMaxDelay{200};
  std::chrono::milliseconds delay{25};
  GitOutput out = runner.run(request);
  for (int runs = 1; runs < kMaxRuns; ++runs) {
    if (out.code == 0 || !is_busy_index_error(out.stderr)) return out;
    if (request.stop.stop_requested()) return out;
    runner.sleep(delay);
    out = runner.run(request);
    delay = std::min(delay * 2, kMaxDelay);
  }
  return out;
}

GitOutput run_git(const std::vector<std::string>& args, const std::filesystem::path& folder,
                  GitRunner& runner) {
  GitRequest request;
  request.args = args;
  request.folder = folder;
  return run_git(request, runner);
}

namespace {
// ["a", "b"]: the argument list as it appears in error texts.
std::string quoted_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : args[i]) {
      // Quotes and backslashes are escaped, so the end of each argument stays clear in the error
      // text.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}
}  // namespace

Result<std::string> run_git_with_index(const std::filesystem::path& folder,
                                       const std::optional<std::filesystem::path>& index_file,
                                       const std::vector<std::string>& args, GitRunner& runner) {
  GitRequest request;
  request.args = args;
  request.folder = folder;
  if (index_file) request.env.emplace_back("GIT_INDEX_FILE", index_file->string());
  // Goes straight to the runner and not through run_git, so a busy index is reported at once.
  GitOutput out = runner.run(request);
  if (out.spawn_error) return fail_text("failed to run git: " + out.spawn_error->code.message());
  if (out.code != 0) {
    // Trimmed before the test, so standard error holding just line ends counts as empty and the
    // fallback names the command, as in: git ["write-tree"] exited 128.
    std::string err = trim_ascii(out.stderr);
    if (err.empty()) err = "git " + quoted_list(args) + " exited " + std::to_string(out.code);
    return fail_text(std::move(err));
  }
  return trim_ascii(out.stdout);
}

}  // namespace mossvane
