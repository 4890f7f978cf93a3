// GitHub through its command line, `gh`: running it with an argument list
// (never a shell), telling whether it is installed and signed in, reading
// pull requests from its JSON, creating a pull request, and the one fixed
// text per kind of failure (`GhError`) that the agent tools show.
//
// Values the model or the operator chose (titles, bodies, branches, search
// queries) are passed as "--flag=value", so text that starts with "-" is
// never read as another option.
//
// Threads: any thread except the interface thread (every call blocks until
// gh exits). Failures are `GhError` values; nothing throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/process.hpp"

namespace mossvane {

// How gh is started. The program uses the defaults; tests point `program`
// at a scripted stand-in.
struct GhCli {
  std::string program = "gh";
  // The https address of the GitHub web host; a created pull request's URL
  // must begin with it and "/".
  std::string web_host = "https://github.com";
};

// "gh auth login --web --git-protocol https"
extern const char* const kGhLoginCommand;
// The JSON field list of `GhPullRequest`.
extern const char* const kGhPrJsonFields;

struct GhError {
  enum class Kind { NotInstalled, NotAuthenticated, SpawnFailed, Failed, Unparsable };
  Kind kind = Kind::Failed;
  // SpawnFailed: the system's error text.
  std::string system_error;
  // Failed: the arguments, both outputs (trimmed), and how gh ended.
  std::vector<std::string> args;
  std::string stdout_text;
  std::string stderr_text;
  bool exited_normally = false;
  int exit_code = -1;
  // Unparsable: what was wrong, and the output that was read.
  std::string description;
  std::string raw_output;

  static GhError not_installed() { return GhError{Kind::NotInstalled}; }
  static GhError not_authenticated() { return GhError{Kind::NotAuthenticated}; }
  static GhError spawn_failed(std::string text);
  static GhError unparsable(std::string description, std::string raw);
};

// A value or the `GhError` of why there is none.
template <class T>
class [[nodiscard]] GhResult {
 public:
  GhResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  GhResult(GhError error) : data_(std::in_place_index<1>, std::move(error)) {}
  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const GhError& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, GhError> data_;
};

// The agent-facing text of a failure (standard error and raw output pass
// through secret redaction, since the text goes to the model).
std::string gh_error_text(const GhError& error);

struct GhPrAuthor {
  std::string login;
  bool operator==(const GhPrAuthor&) const = default;
};

struct GhPullRequest {
  std::uint64_t number = 0;
  std::string title;
  std::string url;
  std::string state;
  std::string head_ref_name;
  std::string base_ref_name;
  GhPrAuthor author;
  bool is_draft = false;
  std::optional<std::string> mergeable;
  std::optional<std::string> review_decision;
  std::string created_at;
  std::string updated_at;
  bool operator==(const GhPullRequest&) const = default;
};

struct GhPrCreateOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> base;
  std::optional<std::string> head;
  bool draft = false;
  bool fill = false;
};

struct GhPrCreated {
  std::string url;
  std::optional<std::uint64_t> number;
  std::string output;  // gh's trimmed standard output
};

// The process command for gh, not started: the inherited environment with
// gh's and git's prompts turned off, standard input from the null device,
// both outputs captured, in a process group of its own.
ProcessLaunch gh_command(const GhCli& cli, std::vector<std::string> args,
                         const std::filesystem::path& folder);

// Runs gh in `folder` with `args` (one argv entry each). Exit 0 gives the
// trimmed standard output; another exit gives `Failed`; a failed start
// gives `SpawnFailed`.
GhResult<std::string> run_gh(const std::vector<std::string>& args, const std::filesystem::path& folder,
                             const GhCli& cli = {});

// "gh --version" starts and exits 0.
bool gh_cli_available(const GhCli& cli = {});
// The account of "gh auth status", or none (also when gh cannot start).
std::optional<std::string> gh_signed_in_account(const GhCli& cli = {});
// The account named by the "Logged in" line of an auth status text.
std::optional<std::string> signed_in_account_from(std::string_view status_text);
// None when gh is installed and signed in; otherwise NotInstalled or
// NotAuthenticated.
std::optional<GhError> ensure_gh_ready(const GhCli& cli = {});

// One pull request from a JSON object, or a list from a JSON array; anything
// else is `Unparsable` with the reader's description of the problem.
GhResult<GhPullRequest> parse_gh_pull_request(std::string_view json);
GhResult<std::vector<GhPullRequest>> parse_gh_pull_requests(std::string_view json);

// The arguments "pr create" gets for `options` (without the program).
std::vector<std::string> gh_pr_create_args(const GhPrCreateOptions& options);
// The pull request URL and number gh printed; `Unparsable` when none.
GhResult<GhPrCreated> read_pr_create_output(const std::string& trimmed_output, const GhCli& cli = {});
// Checks readiness, runs "pr create" in `folder` and reads what it printed.
GhResult<GhPrCreated> gh_pr_create(const std::filesystem::path& folder, const GhPrCreateOptions& options,
                                   const GhCli& cli = {});

}  // namespace mossvane
