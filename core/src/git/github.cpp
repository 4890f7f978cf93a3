/*
 * Runs the GitHub CLI without a terminal and turns its output into typed results or errors. A
 * launch description is built once and shared by the availability check, the sign-in check and
 * ordinary runs. Creating a pull request goes through readiness, argument building, the run, and a
 * search of the printed text for the new URL; a failure at one step ends the chain and is
 * returned. JSON answers are parsed separately, from text the caller supplies. Errors carry raw
 * details in a GhError and become user-facing text, with captured output redacted, only when
 * formatted. No state is kept between calls.
 */
#include "git/github.hpp"

#include "base/record_reader.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "git/commands.hpp"

namespace mossvane {

const char* const kGhLoginCommand = "gh auth login --web --git-protocol https";
// These names have to match the fields read_pull_request reads. Dropping one that is required
// there makes each answer requested with this list unparsable.
const char* const kGhPrJsonFields =
    "number,title,url,state,headRefName,baseRefName,author,isDraft,mergeable,reviewDecision,createdAt,"
    "updatedAt";

namespace {

// Returns an owned copy, so the result stays valid after the viewed text is gone.
std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

std::string join_args(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// Standard error, else standard output, else "no output".
std::string failure_message(const GhError& e) {
  // run_gh stores both streams already trimmed, so a standard error holding only blank lines
  // counts as empty here and standard output gets its turn.
  if (!e.stderr_text.empty()) return e.stderr_text;
  if (!e.stdout_text.empty()) return e.stdout_text;
  return "no output";
}

// Splits on runs of ASCII whitespace, so no empty word is produced: "a  b\n" gives "a" and "b".
// The words are views into `text`, which must outlive them.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                                 text[pos] == '\r' || text[pos] == '\f' || text[pos] == '\v')) {
      ++pos;
    }
    const std::size_t start = pos;
    while (pos < text.size() && !(text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' ||
                                  text[pos] == '\r' || text[pos] == '\f' || text[pos] == '\v')) {
      ++pos;
    }
    if (pos > start) words.push_back(text.substr(start, pos - start));
  }
  return words;
}

// The first word after `marker` in `line`, trimmed; none when empty.
std::optional<std::string> word_after(std::string_view line, std::string_view marker) {
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  // For "Logged in to github.com account octo (keyring)" and the marker "account ", the rest is
  // "octo (keyring)" and the first word is "octo".
  auto words = words_of(line.substr(at + marker.size()));
  if (words.empty()) return std::nullopt;
  std::string word = trimmed(words.front());
  if (word.empty()) return std::nullopt;
  return word;
}

// The returned field holds a reference to `author` and fills it when the record is read, so it
// must not outlive that object. The nested object gets its own field table because only the login
// is wanted from it.
record::Field author_field(GhPrAuthor& author) {
  return record::Field{"author", record::Presence::Required, [&author](const record::Node& node) {
                         const record::Field fields[] = {record::required("login", author.login)};
                         return record::read_struct(node, "struct GhPrAuthor", fields);
                       }};
}

// Fills `pr` in place through fields bound to its members. When the status is an error, `pr` may
// be partly filled, and both callers discard it.
Status read_pull_request(const record::Node& node, GhPullRequest& pr) {
  const record::Field fields[] = {
      record::required("number", pr.number),
      record::required("title", pr.title),
      record::required("url", pr.url),
      record::required("state", pr.state),
      record::required("headRefName", pr.head_ref_name),
      record::required("baseRefName", pr.base_ref_name),
      author_field(pr.author),
      record::required("isDraft", pr.is_draft),
      record::optional("mergeable", pr.mergeable),
      record::optional("reviewDecision", pr.review_decision),
      record::required("createdAt", pr.created_at),
      record::required("updatedAt", pr.updated_at),
  };
  return record::read_struct(node, "struct GhPullRequest", fields);
}

}  // namespace

GhError GhError::spawn_failed(std::string text) {
  GhError e{Kind::SpawnFailed};
  e.system_error = std::move(text);
  return e;
}

GhError GhError::unparsable(std::string description, std::string raw) {
  GhError e{Kind::Unparsable};
  e.description = std::move(description);
  e.raw_output = std::move(raw);
  return e;
}

// Redaction happens here and not when the error is built, so the GhError itself still holds the
// unredacted output. Anything that shows those members directly has to redact them first.
std::string gh_error_text(const GhError& error) {
  switch (error.kind) {
    case GhError::Kind::NotInstalled:
      return "GitHub PR tool failed: the GitHub CLI `gh` is not installed or not on PATH. Install GitHub "
             "CLI, "
             "restart Mossvane if PATH changed, then retry the PR tool.";
    case GhError::Kind::NotAuthenticated:
      return std::string("GitHub PR tool failed: `gh` is not authenticated. Run `") + kGhLoginCommand +
             "` in a terminal (or use Mossvane's GitHub sign-in), then retry the PR tool.";
    case GhError::Kind::SpawnFailed:
      return "GitHub PR tool failed: could not start `gh` (" + error.system_error +
             "). Check that GitHub CLI is installed and runnable from Mossvane's environment, then retry.";
    case GhError::Kind::Failed: {
      // A process that did not exit normally has no meaningful exit code, so the status is left
      // out. With args "pr create", code 1 and no output the text reads "`gh pr create` exited
      // with status 1: no output".
      const std::string status =
          error.exited_normally ? " with status " + std::to_string(error.exit_code) : std::string();
      return "GitHub PR tool failed: `gh " + join_args(error.args) + "` exited" + status + ": " +
             redact_secrets(failure_message(error)) +
             "\nNext steps: fix the reported GitHub/branch/auth issue, then retry the same PR tool. No local "
             "files were changed by this failure.";
    }
    case GhError::Kind::Unparsable: {
      const std::string raw = redact_secrets(trimmed(error.raw_output));
      if (!raw.empty()) {
        return "GitHub PR tool failed: could not understand `gh` output (" + error.description +
               "). Raw output: " + raw +
               "\nNext steps: update GitHub CLI if this output format is unexpected, or inspect with `gh pr "
               "view` manually.";
      }
      return "GitHub PR tool failed: could not understand `gh` output (" + error.description +
             "). Try `gh pr view` in a terminal to inspect the repository state, then retry.";
    }
  }
  return {};
}

ProcessLaunch gh_command(const GhCli& cli, std::vector<std::string> args,
                         const std::filesystem::path& folder) {
  ProcessLaunch launch;
  launch.program = cli.program;
  launch.args = std::move(args);
  launch.working_dir = folder;
  // Nothing may wait for an answer on a terminal nobody watches.
  launch.set_env = {
      {"GH_PROMPT_DISABLED", "1"}, {"GH_NO_UPDATE_NOTIFIER", "1"}, {"GIT_TERMINAL_PROMPT", "0"}};
  // With no input attached, a read by `gh` sees end of file at once instead of blocking, which
  // backs up the prompt settings above.
  launch.stdin_mode = StdinMode::Null;
  launch.stdout_mode = OutputMode::Capture;
  launch.stderr_mode = OutputMode::Capture;
  launch.grouping = ProcessGrouping::NewGroup;
  return launch;
}

// On success only the trimmed standard output is returned and standard error is dropped. A failed
// exit keeps both streams and the arguments for the message, while a process that never started is
// reported as SpawnFailed.
GhResult<std::string> run_gh(const std::vector<std::string>& args, const std::filesystem::path& folder,
                             const GhCli& cli) {
  auto result = run_process(gh_command(cli, args, folder));
  if (!result) return GhError::spawn_failed(result.error().text());
  const std::string out = trimmed(lossy_utf8(result->stdout_bytes));
  if (result->status.success()) return out;
  GhError e{GhError::Kind::Failed};
  e.args = args;
  e.stdout_text = out;
  e.stderr_text = trimmed(lossy_utf8(result->stderr_bytes));
  e.exited_normally = result->status.exited();
  e.exit_code = result->status.exit_code;
  return e;
}

bool gh_cli_available(const GhCli& cli) {
  auto result = run_process(gh_command(cli, {"--version"}, {}));
  return result && result->status.success();
}

// Only lines containing "Logged in" are considered, and the first one that yields a name wins, so
// with several accounts listed the earliest is returned.
std::optional<std::string> signed_in_account_from(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("Logged in") == std::string_view::npos) continue;
    if (auto account = word_after(line, "account ")) return account;
    // gh before 2.40 (Debian's 2.23 among them) wrote "Logged in to
    // github.com as octo (oauth_token)".
    if (auto account = word_after(line, " as ")) return account;
  }
  return std::nullopt;
}

std::optional<std::string> gh_signed_in_account(const GhCli& cli) {
  auto result = run_process(gh_command(cli, {"auth", "status"}, {}));
  if (!result) return std::nullopt;
  // The exit status is not consulted: a name found in the output is what counts as signed in. Both
  // streams are searched because `gh` versions differ in which one they print the status to.
  return signed_in_account_from(lossy_utf8(result->stdout_bytes) + lossy_utf8(result->stderr_bytes));
}

std::optional<GhError> ensure_gh_ready(const GhCli& cli) {
  // Availability has to be asked first. A `gh` that cannot start also yields no account, so the
  // other order would report a missing program as a missing sign-in.
  if (!gh_cli_available(cli)) return GhError::not_installed();
  if (!gh_signed_in_account(cli)) return GhError::not_authenticated();
  return std::nullopt;
}

GhResult<GhPullRequest> parse_gh_pull_request(std::string_view json) {
  auto node = record::parse(json);
  if (!node) return GhError::unparsable(node.error().text(), std::string(json));
  GhPullRequest pr;
  if (auto status = read_pull_request(*node, pr); !status) {
    return GhError::unparsable(status.error().text(), std::string(json));
  }
  return pr;
}

// The list is all or nothing: one item that cannot be read makes the whole answer unparsable, with
// the full JSON kept as raw output. An empty array is a valid, empty list.
GhResult<std::vector<GhPullRequest>> parse_gh_pull_requests(std::string_view json) {
  auto node = record::parse(json);
  if (!node) return GhError::unparsable(node.error().text(), std::string(json));
  if (!node->is_array()) {
    return GhError::unparsable(record::invalid_type(*node, "a sequence").text(), std::string(json));
  }
  std::vector<GhPullRequest> list;
  list.reserve(node->items.size());
  for (const auto& item : node->items) {
    GhPullRequest pr;
    if (auto status = read_pull_request(item, pr); !status) {
      return GhError::unparsable(status.error().text(), std::string(json));
    }
    list.push_back(std::move(pr));
  }
  return list;
}

std::vector<std::string> gh_pr_create_args(const GhPrCreateOptions& options) {
  std::vector<std::string> args = {"pr", "create"};
  auto add = [&](const char* flag, const std::optional<std::string>& value) {
    if (!value) return;
    std::string v = trimmed(*value);
    if (v.empty()) return;
    // Flag and value travel as one argument, so a value that begins with a dash is still taken as
    // the value. A title " Fix " with a blank base and draft set gives "pr create --title=Fix
    // --draft".
    args.push_back(std::string(flag) + "=" + v);
  };
  add("--title", options.title);
  add("--body", options.body);
  add("--base", options.base);
  add("--head", options.head);
  if (options.draft) args.emplace_back("--draft");
  if (options.fill) args.emplace_back("--fill");
  return args;
}

GhResult<GhPrCreated> read_pr_create_output(const std::string& output, const GhCli& cli) {
  // The word must begin with this prefix, so `web_host` needs its scheme and no trailing slash.
  // The added slash keeps a longer host name that merely starts the same from matching.
  const std::string prefix = cli.web_host + "/";
  std::optional<std::string_view> found;
  for (auto word : words_of(output)) {
    if (word.size() > prefix.size() - 1 && word.starts_with(prefix) &&
        word.find("/pull/") != std::string_view::npos) {
      found = word;
      break;
    }
  }
  if (!found) return GhError::unparsable("could not find a GitHub pull request URL", output);
  std::string_view url = *found;
  // Strips punctuation from the sentence around the link, one character at a time: ".../pull/12)."
  // loses the full stop, then the bracket, and ends as ".../pull/12".
  while (!url.empty() && (url.back() == ')' || url.back() == ',' || url.back() == '.' || url.back() == ']')) {
    url.remove_suffix(1);
  }
  std::optional<std::uint64_t> number;
  const auto pull = url.rfind("/pull/");
  if (pull != std::string_view::npos) {
    // Skips the six characters of "/pull/" and reads digits up to the first other character, so
    // "12/files" gives 12.
    std::string_view rest = url.substr(pull + 6);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    bool overflow = false;
    for (char c : rest) {
      if (c < '0' || c > '9') break;
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Tested before multiplying, since unsigned arithmetic would wrap silently. At
      // 1844674407370955161 a further 5 still fits the 64-bit maximum, and a further 6 sets the
      // flag.
      if (value > (UINT64_MAX - d) / 10) overflow = true;
      value = value * 10 + d;
      ++digits;
    }
    // Without digits, or after an overflow, the number stays unset but the URL is still returned
    // as a success.
    if (digits > 0 && !overflow) number = value;
  }
  return GhPrCreated{std::string(url), number, output};
}

GhResult<GhPrCreated> gh_pr_create(const std::filesystem::path& folder, const GhPrCreateOptions& options,
                                   const GhCli& cli) {
  if (auto not_ready = ensure_gh_ready(cli)) return *not_ready;
  auto out = run_gh(gh_pr_create_args(options), folder, cli);
  if (!out) return out.error();
  // By now `gh` has exited successfully, so an Unparsable error from this step does not mean that
  // no pull request was created.
  return read_pr_create_output(*out, cli);
}

}  // namespace mossvane
