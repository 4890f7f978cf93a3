/*
 * Gives the agent one tool that follows the CI run of a commit and three that create, show and
 * list pull requests, working through the gh program. The CI path probes gh, settles the commit,
 * asks for its run up to three times, then reports a finished run or leaves a background job
 * waiting for it. The pull-request paths check the sandbox and the arguments before gh is started,
 * so a bad argument costs no process. Nothing is kept between calls: limits, pauses and the gh
 * program come from a services object that registration shares among the four bodies.
 */
#include "tools/github/github_tools.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "base/ascii.hpp"
#include "base/cancel_watch.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"
#include "catalog/names.hpp"
#include "git/pull_request.hpp"
#include "settings/settings.hpp"
#include "tools/args.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

// The tests compare these CiWatch texts, three of them word for word, so a new wording has to be
// made there too.
constexpr std::string_view kCiWatchOsRefusal =
    "CiWatch needs network and a background process, which the OS sandbox blocks. Watch CI outside the "
    "sandbox, or have the operator relax it.";
constexpr std::string_view kCiWatchNoGh =
    "CiWatch: the GitHub CLI `gh` isn't available on PATH. Install it and run `gh auth login`, or watch CI "
    "manually.";
constexpr std::string_view kCiWatchNoCommit =
    "CiWatch: couldn't resolve a commit to watch (not a git repo?).";
constexpr std::string_view kCiWatchOldGh =
    "CiWatch: this GitHub CLI cannot find runs by commit (`gh run list --commit` is unknown to it). Update "
    "GitHub CLI, or watch CI manually: `gh run list` to find the run, then `gh run watch <id> "
    "--exit-status`.";

// A context without a flag counts as not cancelled.
bool cancelled(const ToolContext& context) { return context.cancel_flag && context.cancel_flag->load(); }

// A trimmed text argument; none when absent or blank.
std::optional<std::string> arg_opt_trimmed(const Json& arguments, std::string_view key) {
  // Trimming comes before the emptiness test, so "  " counts as absent and " abc1234def " becomes
  // "abc1234def".
  std::string value = trimmed_unicode(arg_str(arguments, key));
  if (value.empty()) return std::nullopt;
  return value;
}

// Only a JSON boolean true counts: the string "yes" or the number 1 reads as false, as do a
// missing key and arguments that are not an object.
bool arg_flag(const Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return false;
  auto it = arguments.find(std::string(key));
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

// Every mode but Off refuses, so the advisory sandbox stops the pull-request tools as well.
// CiWatch does not come through here; it refuses in Os mode alone.
std::optional<std::string> sandbox_refusal(std::string_view tool, const ToolContext& context) {
  if (context.sandbox_mode == SandboxMode::Off) return std::nullopt;
  return std::string(tool) +
         " refused: the sandbox is on and GitHub PR tools use `gh` to reach the network. Network egress is "
         "blocked in the sandbox \u2014 work offline, or the operator can turn the sandbox off (Settings -> "
         "Agents) for GitHub operations.";
}

// Runs a prepared process under a time limit, stopping it (with its
// group) when the run's cancel flag is set.
Result<ProcessResult> run_watched(const ProcessLaunch& launch, std::chrono::milliseconds timeout,
                                  const SharedFlag& cancel) {
  RunOptions options;
  options.timeout = timeout;
  // 8 << 20 is 8,388,608 bytes, the bound given for captured output.
  options.capture_limit = std::size_t{8} << 20;
  options.kill_grace = std::chrono::milliseconds(1000);
  // The watch has to live through the whole `run_process` call, which is handed its token.
  const CancelWatch watch(cancel);
  return run_process(launch, options, watch.token());
}

// Serves the version probe and the listings alike, since gh can also fail to start after the probe
// has passed.
std::string start_failure_text(const Error& error) {
  // A gh that is not there reads as a gh that is not available.
  if (is_program_not_found(error)) return std::string(kCiWatchNoGh);
  return error.text();
}

struct CiRun {
  std::int64_t id = 0;
  std::string workflow;
  std::string status;
  std::optional<std::string> conclusion;
};

// Looks at the first array element alone, as the listing asks for one run. Bad JSON, an empty
// array and an entry without an integer `databaseId` all give none, which the caller treats as "no
// run yet" and tries again.
std::optional<CiRun> first_run(const std::string& output) {
  auto parsed = parse_json(output);
  if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
  const Json& first = parsed->front();
  if (!first.is_object()) return std::nullopt;
  auto id = first.find("databaseId");
  if (id == first.end() || !id->is_number_integer()) return std::nullopt;
  // An unsigned id above 9,223,372,036,854,775,807 does not fit the signed field and would turn
  // negative in the conversion below, so it is dropped first.
  if (id->is_number_unsigned() &&
      id->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  CiRun run;
  run.id = id->get<std::int64_t>();
  // A null or a value of another type is treated like a missing key, so `"conclusion": null` gives
  // none instead of an error.
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = first.find(key);
    if (it == first.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // A missing workflow name shows as "CI". A missing status becomes empty text, which is not
  // "completed", so such a run is watched rather than reported as finished.
  run.workflow = text_of("workflowName").value_or("CI");
  run.status = text_of("status").value_or("");
  run.conclusion = text_of("conclusion");
  return run;
}

std::string pr_line_state(const GhPullRequest& pr) { return pr.state + (pr.is_draft ? ", draft" : ""); }

}  // namespace

// Judges the form alone and asks git nothing: "abcde" passes whether or not such a commit exists,
// and so does a branch that happens to be named "deadbeef".
bool is_commit_hash(std::string_view text) {
  if (text.size() < 4 || text.size() > 64) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string pr_selector(const Json& arguments) {
  if (arguments.is_object()) {
    auto it = arguments.find("number");
    if (it != arguments.end() && it->is_number_integer()) {
      // Parsed JSON holds non-negative integers as unsigned, while values built from a C++ int are
      // signed, so both kinds are read. A negative number such as -1 is passed over and the text
      // keys below decide.
      if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
      const auto n = it->get<std::int64_t>();
      if (n >= 0) return std::to_string(n);
    }
  }
  return trimmed_unicode(arg_str_any(arguments, {"selector", "url", "branch", "head"}));
}

// With the default limits the waits add up to about 96 seconds: 15 for the probe, 15 for git,
// three listings of 20 and two pauses of 3. Finding no run is a success with advice to call again,
// not a failure.
ToolResult ci_watch_tool(const Json& arguments, const ToolContext& context,
                         const GitHubToolServices& services) {
  if (context.sandbox_mode == SandboxMode::Os) return ToolResult::failure(std::string(kCiWatchOsRefusal));
  const auto& workspace = context.workspace_root;
  GitRunner& git = services.git ? *services.git : system_git_runner();

  auto probe = run_watched(gh_command(services.gh, {"--version"}, workspace), services.probe_timeout,
                           context.cancel_flag);
  if (!probe) return ToolResult::failure(start_failure_text(probe.error()));
  // A stopped probe may also carry a failing status, so the cancel is tested first; otherwise it
  // would be reported as a missing gh.
  if (probe->cancelled) return ToolResult::failure(cancelled_tool_result());
  if (!probe->status.success()) return ToolResult::failure(std::string(kCiWatchNoGh));

  std::string commit;
  // An absent, blank or literal "HEAD" commit goes to the else branch, where git turns it into a
  // full hash. Other revision expressions such as "HEAD~1" are neither a hash nor a name and are
  // refused.
  if (auto given = arg_opt_trimmed(arguments, "commit"); given && *given != "HEAD") {
    // Only a hash or a ref name that git accepts reaches gh.
    if (!is_commit_hash(*given) && !check_branch_name(workspace, *given, git)) {
      return ToolResult::failure(
          "CiWatch: `commit` must be a commit hash (4-64 hex digits) or a branch or tag "
          "name; `" +
          *given + "` is neither.");
    }
    commit = *given;
  } else {
    // Outside a repository rev-parse exits with an error and `commit` stays empty, which the check
    // after this block reports. The output is trimmed because its line end would otherwise become
    // part of the `--commit=` value.
    GitRequest request;
    request.args = git_query_args({"rev-parse", "--verify", "HEAD"});
    request.folder = workspace;
    request.timeout = services.probe_timeout;
    GitOutput head = run_git(request, git);
    if (head.spawn_error) return ToolResult::failure(head.stderr);
    if (head.code == 0) commit = trimmed_unicode(head.stdout);
  }
  if (commit.empty()) return ToolResult::failure(std::string(kCiWatchNoCommit));
  // Used in messages only; gh gets the whole commit. "abc1234def" shows as "abc1234", and a long
  // branch name is shortened too.
  const std::string short_commit(utf8_cut(commit, 7));

  // With `-L 1` a commit that started several workflows is represented by one run, and that one
  // alone is reported or watched.
  const std::vector<std::string> listing = {
      "run", "list", "--commit=" + commit, "-L", "1", "--json", "databaseId,workflowName,status,conclusion"};
  std::optional<CiRun> run;
  // An empty listing is retried just like a failed one, as a run may show up only seconds after a
  // push. The loop ends as soon as a usable run is found.
  for (int attempt = 1; attempt <= 3 && !run; ++attempt) {
    if (attempt > 1) {
      // The sleeper gets only a duration, so a cancel that comes during the pause takes effect in
      // the next `run_watched`.
      if (cancelled(context)) return ToolResult::failure(cancelled_tool_result());
      if (services.sleeper) services.sleeper(services.list_pause);
    }
    auto listed =
        run_watched(gh_command(services.gh, listing, workspace), services.list_timeout, context.cancel_flag);
    if (!listed) return ToolResult::failure(start_failure_text(listed.error()));
    if (listed->cancelled) return ToolResult::failure(cancelled_tool_result());
    const std::string err = lossy_utf8(listed->stderr_bytes);
    // Another try cannot teach gh a flag it lacks, so this failure returns at once while other
    // failing exits use up the attempts.
    if (!listed->status.success() && err.find("unknown flag: --commit") != std::string::npos) {
      return ToolResult::failure(std::string(kCiWatchOldGh));
    }
    if (listed->status.success()) {
      run = first_run(lossy_utf8(listed->stdout_bytes));
    } else if (attempt == 3) {
      // Failures of the first two attempts are dropped; only the third one's text is shown. It is
      // redacted because gh's error output may carry a token.
      return ToolResult::failure("CiWatch: `gh run list` failed \u2014 " +
                                 redact_secrets(trimmed_unicode(err)));
    }
  }
  if (!run) {
    return ToolResult::success("No GitHub Actions run found yet for " + short_commit +
                               " (CI may not have started, or this repo has no Actions). If you just pushed, "
                               "call CiWatch again in a few seconds.");
  }

  const std::string id = std::to_string(run->id);
  // Any other status, such as "queued" or "in_progress", goes on to the background watch.
  if (run->status == "completed") {
    const std::string conclusion = run->conclusion.value_or("unknown");
    // Everything but "success" gets the hint, including "unknown" for a missing conclusion.
    const std::string hint = conclusion == "success"
                                 ? std::string()
                                 : " Inspect failures with `gh run view " + id + " --log-failed`.";
    return ToolResult::success("CI run " + id + " (" + run->workflow + ") for " + short_commit +
                               " already completed: " + conclusion + "." + hint);
  }

  const std::filesystem::path& project = state_root(context);
  std::optional<std::string> label;
  if (context.current_call_id) label = context.current_call_id->get();
  // Returns without waiting, and neither the time limits nor the cancel flag are passed on to the
  // job. `--exit-status` makes gh exit non-zero when the run fails; without it "exit 0 = passed"
  // in the message below would not hold. The quoted command is the job's display text; what is
  // started comes from `gh_command`.
  auto job = spawn_background_process(
      gh_command(services.gh, {"run", "watch", id, "--exit-status"}, workspace), workspace, project,
      context.session_id, "gh run watch " + id + " --exit-status", std::move(label));
  if (!job) return ToolResult::failure(job.error().text());
  const std::string job_id = std::to_string(*job);
  return ToolResult::success(
      "[CI watch started] " + run->workflow + " run " + id + " for " + short_commit +
      " \u2014 background job " + job_id +
      ". End your turn; you'll be notified when CI finishes (exit 0 = passed). Then read "
      "the result with BashOutput {\"job_id\": " +
      job_id + "}; on failure, `gh run view " + id + " --log-failed`.");
}

ToolResult github_pr_create_tool(const Json& arguments, const ToolContext& context,
                                 const GitHubToolServices& services) {
  if (auto refusal = sandbox_refusal("GitHubPrCreate", context)) return ToolResult::failure(*refusal);
  GhPrCreateOptions options;
  options.title = arg_opt_trimmed(arguments, "title");
  options.body = arg_opt_trimmed(arguments, "body");
  options.fill = arg_flag(arguments, "fill");
  // `fill` alone is enough, since gh then takes title and body from the commits. Without it both
  // are needed, which this check and the next one enforce together.
  if (!options.title && !options.fill) {
    return ToolResult::failure("GitHubPrCreate: provide `title` or set `fill: true`.");
  }
  if (options.title && !options.body && !options.fill) {
    return ToolResult::failure("GitHubPrCreate: provide `body` or set `fill: true`.");
  }
  options.base = arg_opt_trimmed(arguments, "base");
  options.head = arg_opt_trimmed(arguments, "head");
  options.draft = arg_flag(arguments, "draft");
  auto created = gh_pr_create(context.workspace_root, options, services.gh);
  if (!created) return ToolResult::failure(gh_error_text(created.error()));
  std::string text = "Pull request created: " + created->url;
  if (created->number) text += "\nNumber: " + std::to_string(*created->number);
  // Output that is just the URL would repeat the first line, so it is added only when gh said
  // more, for example a warning.
  if (!created->output.empty() && created->output != created->url) {
    text += "\n\n" + redact_secrets(created->output);
  }
  return ToolResult::success(std::move(text));
}

ToolResult github_pr_view_tool(const Json& arguments, const ToolContext& context,
                               const GitHubToolServices& services) {
  if (auto refusal = sandbox_refusal("GitHubPrView", context)) return ToolResult::failure(*refusal);
  const std::string selector = pr_selector(arguments);
  if (selector.empty()) {
    return ToolResult::failure(
        "GitHubPrView: missing `selector` (pull request number, branch name, or URL).");
  }
  // Here a value means an error, the reverse of the results tested below.
  if (auto not_ready = ensure_gh_ready(services.gh)) return ToolResult::failure(gh_error_text(*not_ready));
  auto out =
      run_gh({"pr", "view", "--json", kGhPrJsonFields, "--", selector}, context.workspace_root, services.gh);
  if (!out) return ToolResult::failure(gh_error_text(out.error()));
  // Parsing fails when a required field such as `title` is missing, so the requested field list
  // and the parser have to change together.
  auto pr = parse_gh_pull_request(*out);
  if (!pr) return ToolResult::failure(gh_error_text(pr.error()));
  std::string text = "#" + std::to_string(pr->number) + " " + pr->title;
  text += "\nState: " + pr->state + (pr->is_draft ? " (draft)" : "");
  text += "\nAuthor: " + pr->author.login;
  text += "\nBranch: " + pr->head_ref_name + " -> " + pr->base_ref_name;
  text += "\nURL: " + pr->url;
  // These two fields may be null or missing in gh's answer and then get a fallback word.
  text += "\nMergeable: " + pr->mergeable.value_or("unknown");
  text += "\nReview decision: " + pr->review_decision.value_or("none");
  text += "\nCreated: " + pr->created_at;
  text += "\nUpdated: " + pr->updated_at;
  return ToolResult::success(std::move(text));
}

ToolResult github_pr_list_tool(const Json& arguments, const ToolContext& context,
                               const GitHubToolServices& services) {
  if (auto refusal = sandbox_refusal("GitHubPrList", context)) return ToolResult::failure(*refusal);
  // " Merged " becomes "merged"; "Draft" is refused and quoted back as `draft`.
  std::string state = ascii_lowered(trimmed_unicode(arg_str(arguments, "state")));
  if (state.empty()) state = "open";
  if (state != "open" && state != "closed" && state != "merged" && state != "all") {
    return ToolResult::failure("GitHubPrList: invalid state `" + state +
                               "` (expected open, closed, merged, or all).");
  }
  // An absent limit is 30, 0 becomes 1 and 500 becomes 100.
  const std::int64_t limit = std::clamp<std::int64_t>(arg_int(arguments, "limit", 30), 1, 100);
  const auto base = arg_opt_trimmed(arguments, "base");
  const auto head = arg_opt_trimmed(arguments, "head");
  const auto search = arg_opt_trimmed(arguments, "search");
  if (auto not_ready = ensure_gh_ready(services.gh)) return ToolResult::failure(gh_error_text(*not_ready));

  std::vector<std::string> args = {
      "pr", "list", "--state", state, "--limit", std::to_string(limit), "--json", kGhPrJsonFields};
  // Joined with "=", a value like "-h" reaches gh as `--head=-h` and stays a value.
  if (base) args.push_back("--base=" + *base);
  if (head) args.push_back("--head=" + *head);
  if (search) args.push_back("--search=" + *search);
  auto out = run_gh(args, context.workspace_root, services.gh);
  if (!out) return ToolResult::failure(gh_error_text(out.error()));
  auto list = parse_gh_pull_requests(*out);
  if (!list) return ToolResult::failure(gh_error_text(list.error()));
  if (list->empty()) return ToolResult::success("No pull requests matched.");
  std::string text = std::to_string(list->size()) + " pull request(s):";
  for (const auto& pr : *list) {
    text += "\n#" + std::to_string(pr.number) + " [" + pr_line_state(pr) + "] " + pr.title + " (" +
            pr.head_ref_name + " -> " + pr.base_ref_name + ") by " + pr.author.login + " - " + pr.url;
  }
  return ToolResult::success(std::move(text));
}

void register_github_tool_bodies(ToolRegistry& registry, GitHubToolServices services) {
  // The bodies outlive this call, so they share ownership of one constant copy. The `git` pointer
  // inside is not owned: a runner set there must live as long as the bodies can be called.
  auto shared = std::make_shared<const GitHubToolServices>(std::move(services));
  (void)registry.register_body("CiWatch", [shared](const Json& arguments, const ToolContext& context) {
    return ci_watch_tool(arguments, context, *shared);
  });
  (void)registry.register_body("GitHubPrCreate", [shared](const Json& arguments, const ToolContext& context) {
    return github_pr_create_tool(arguments, context, *shared);
  });
  (void)registry.register_body("GitHubPrView", [shared](const Json& arguments, const ToolContext& context) {
    return github_pr_view_tool(arguments, context, *shared);
  });
  (void)registry.register_body("GitHubPrList", [shared](const Json& arguments, const ToolContext& context) {
    return github_pr_list_tool(arguments, context, *shared);
  });
}

}  // namespace mossvane
