// Core tool definitions: the shell and its background jobs, the multi-file
// patch, GitHub, the web and mission verification (Bash .. BashKill,
// CiWatch .. Verify).
#include "catalog/defs_internal.hpp"
#include "catalog/mission_tool_texts.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane::tool_defs {
namespace {

using namespace tool_schema;
using mission_tool_texts::kVerifyDescription;

// The default timeout is written twice in different units: 120s here and 120000 in the timeout
// property, which is in milliseconds. A change to one needs the other, and the tests look for both
// phrases.
constexpr std::string_view kBashDescription =
    "Run a command through the shell (sh -c). For reading or searching files prefer the native tools, which "
    "need no shell: Read, Grep, Glob, CodeSearch, RepoMap and Symbols — CodeSearch for conceptual questions, "
    "Grep and Symbols for exact identifiers, RepoMap first for orientation. Bash is mainly for builds, tests "
    "and git (e.g. cargo build, cargo test, git status). cargo test accepts only one test-name filter: to "
    "run "
    "several tests give one shared substring or module path (e.g. cargo test -p core tools::), not several "
    "names. For a live local development server pass run_in_background:true together with the server's "
    "loopback readiness_url: Bash then waits only until that HTTP endpoint answers; the server stays running "
    "as a background job the tools still own, ready for browser work, and must later be stopped with "
    "BashKill. Default timeout 120s.";

// Spells out that the same flag has two return points: at once with the job id when no readiness
// URL is given, or after the probe reports ready when one is. The model has to know which to
// expect before it plans its next step.
constexpr std::string_view kRunInBackground =
    "Optional. true starts the command as a background job. Without a readiness URL the call returns the job "
    "id at once (for builds and tests): keep working, or END YOUR TURN only for background jobs. With "
    "readiness_url the call waits only until its bounded loopback HTTP probe reports ready, so you can keep "
    "working against the live server. Stop the job with BashKill.";

constexpr std::string_view kReadinessUrl =
    "Optional, together with run_in_background: a loopback http or https URL (localhost, 127.0.0.1, or ::1) "
    "that is polled until it answers successfully. Only for an HTTP development server — never put an "
    "executable or a file path here. After readiness the service stays running and remains an owned "
    "background "
    "job.";

// Twelve lines joined by single line feeds: the opening sentence, the ten
// example lines (the context line keeps its leading blank) and the closing
// advice. No trailing line feed.
constexpr std::string_view kApplyPatchDescription =
    "Apply an ATOMIC patch that may touch several files, all-or-nothing: a mismatch anywhere rejects the "
    "whole "
    "patch and changes nothing. Format:\n"
    "*** Begin Patch\n"
    "*** Update File: src/lib.rs\n"
    "@@ optional locator text\n"
    " context line\n"
    "-removed line\n"
    "+added line\n"
    "*** Add File: src/new.rs\n"
    "+entire content, each line prefixed +\n"
    "*** Delete File: old.txt\n"
    "*** End Patch\n"
    "Prefer this over many single Edit calls for large changes or changes to several files.";

// Tells the model to end its turn after starting a job and to collect the output once it is
// notified. The wait is described as the exception, because a blocking call holds up the turn and
// is bounded, while the notification has no time limit.
constexpr std::string_view kBashOutputDescription =
    "Return the new output of a background Bash job since the last check, with the job's status. A finished "
    "job reports its exit code and is then reaped. Normally you do not call this on your own initiative: the "
    "harness already notifies you when a background job finishes, so end your turn after starting one and "
    "use "
    "BashOutput to COLLECT the output once you are told the job is done. `wait_seconds` is a narrow escape "
    "hatch, only for a short job whose result you need for your very next move in this turn. Never use "
    "wait_seconds to watch over a long build or test or a development server — end your turn instead: you "
    "are "
    "woken when the job finishes (no time limit), which a blocking wait cannot give you.";

// The default of 0 and the maximum of 600 seconds are given only in these words, and the tests
// match both. At the deadline a job still running is reported with its output so far, not treated
// as an error.
constexpr std::string_view kWaitSeconds =
    "Optional, default 0 = return immediately (the normal case). Escape hatch only: block up to this many "
    "seconds (max 600) for a short job whose output you must consume in this turn. At the deadline the call "
    "returns status + output so far if the job is still running. Prefer ending your turn and being notified "
    "over waiting.";

// One text for BashOutput and BashKill. The tests compare the two job_id properties whole, so the
// type as well as the wording must stay the same in both.
constexpr std::string_view kJobId = "The id from the start message of Bash with run_in_background.";

// The watch is itself a background job, so its outcome is fetched with BashOutput like that of any
// other job. The text relies on that tool's name, and the log command with its id placeholder is
// matched exactly by the tests.
constexpr std::string_view kCiWatchDescription =
    "After you push or merge, watch the commit's GitHub Actions (CI) run to completion without blocking. "
    "Finds "
    "the run for the commit (HEAD by default), retrying for a few seconds while GitHub registers it, and "
    "watches it as a background job: start it, end your turn, and you are notified when CI finishes (exit "
    "code "
    "0 = passed); then read the result with BashOutput and report. On failure, gh run view <id> --log-failed "
    "shows what broke. Use this instead of guessing whether CI passed or running gh run watch by hand. "
    "Requires the gh CLI. Returns a note when no run exists yet — call it again shortly.";

// The text names the modes in which the call is blocked. The builder takes no mode argument and
// appends the definition whatever the mode is.
constexpr std::string_view kPrCreateDescription =
    "Create a GitHub pull request for the current repository through the authenticated gh CLI. Requires gh "
    "on "
    "PATH and a prior gh auth login. Blocked in plan (read-only) mode and under every agent tool posture "
    "other "
    "than full, because it changes state on GitHub.";

}  // namespace

// Appends entries 24 to 27 of the core order, after the nine file tools and the fourteen code
// tools. ApplyPatch sits between Bash and BashOutput, and moving it would break the order the
// tests compare.
void add_shell_tools(std::vector<ToolDefinition>& out) {
  // Only command is required. Mind the units: timeout counts milliseconds,
  // readiness_timeout_seconds counts seconds, so 120 seconds is 120000 in the first and 120 in the
  // second.
  out.push_back(function_tool_definition(
      "Bash", kBashDescription,
      object_schema(
          {
              {"command", typed("string")},
              {"timeout", num("Optional ms. Default 120000.")},
              {"run_in_background", boolean(kRunInBackground)},
              {"readiness_url", str(kReadinessUrl)},
              {"readiness_timeout_seconds",
               num("Optional bound of the readiness wait, 1–120 seconds (default 60). On a time-out the job "
                   "stays running, for diagnosis or for BashKill.")},
          },
          {"command"})));

  // The whole patch travels as one string, and the file names are inside it on the Begin/End style
  // lines, so the schema has no path property. The description has to teach the format completely.
  out.push_back(function_tool_definition(
      "ApplyPatch", kApplyPatchDescription,
      object_schema({{"patch", str("The full patch, including Begin/End markers.")}}, {"patch"})));

  // The id is a number and is required; leaving out wait_seconds gives the immediate return
  // described as the normal case.
  out.push_back(function_tool_definition("BashOutput", kBashOutputDescription,
                                         object_schema(
                                             {
                                                 {"job_id", num(kJobId)},
                                                 {"wait_seconds", num(kWaitSeconds)},
                                             },
                                             {"job_id"})));

  // Takes nothing but the id. This is also the way to stop a server that Bash left running after
  // its readiness probe succeeded or timed out.
  out.push_back(function_tool_definition(
      "BashKill",
      "Terminate the whole process tree of a background Bash job (e.g. a development server you started).",
      object_schema({{"job_id", num(kJobId)}}, {"job_id"})));
}

// Appends entries 28 to 34 of the core order. The first four, CiWatch and the pull request tools,
// are among those left out when tools are loaded lazily; WebFetch, WebSearch and Verify stay in
// the shorter list.
void add_github_web_tools(std::vector<ToolDefinition>& out) {
  // With commit left out the current HEAD is watched, so an empty argument object is a valid call
  // and the schema has no required key.
  out.push_back(function_tool_definition(
      "CiWatch", kCiWatchDescription,
      object_schema({
          {"commit",
           str("Commit SHA or ref whose CI run to watch. Defaults to the current HEAD (normally the "
               "commit you just pushed).")},
      })));

  // Title and body are needed unless fill is true. The schema keywords the tests allow cannot
  // state such a condition, so neither is marked required and the rule is repeated in the three
  // property texts.
  out.push_back(function_tool_definition(
      "GitHubPrCreate", kPrCreateDescription,
      object_schema({
          {"title", str("Pull request title. Needed unless fill is true.")},
          {"body", str("Pull request body (description). Needed unless fill is true.")},
          {"base", str("Base branch to merge into.")},
          {"head", str("Head branch to merge from.")},
          {"draft", boolean("Create the pull request as a draft. Default false.")},
          {"fill", boolean("Let gh fill title and body from the commits. When false, title and body must be "
                           "given.")},
      })));

  // Offers one general selector and three specific alternatives to it. None is required, as the
  // schema cannot say that one of the four should be given; the property order is fixed by the
  // tests.
  out.push_back(
      function_tool_definition("GitHubPrView",
                               "Show one GitHub pull request through the authenticated gh CLI. Accepts a "
                               "pull request number, a branch "
                               "name or a URL, and returns structured details of the pull request.",
                               object_schema({
                                   {"selector", str("Pull request number, branch name, or URL.")},
                                   {"number", num("Alternative to selector: the pull request number.")},
                                   {"url", str("Alternative to selector: the pull request URL.")},
                                   {"branch", str("Alternative to selector: the branch name.")},
                               })));

  // The state property gets its keys in the order type, enum, description, and the four values are
  // compared in sequence. The range 1-100 of limit is given in words because no minimum or maximum
  // keyword is used.
  out.push_back(function_tool_definition(
      "GitHubPrList",
      "List the GitHub pull requests of the current repository through the authenticated gh CLI, with "
      "filters "
      "for state, count, branches and a search query.",
      object_schema({
          {"state", enum_prop("string", string_list({"open", "closed", "merged", "all"}),
                              "State filter. Default open.")},
          {"limit", num("Maximum number of pull requests to return, 1-100. Default 30.")},
          {"base", str("Base branch filter.")},
          {"head", str("Head branch filter.")},
          {"search", str("GitHub search query, passed to gh pr list --search.")},
      })));

  // Warns the model that a large page comes back as a pointer to a file, with its head and tail,
  // so that it reads the file instead of taking the short answer for the whole page.
  out.push_back(function_tool_definition(
      "WebFetch",
      "Fetch a web page (or a raw URL) and return its readable text. Use it to read documentation, articles "
      "or "
      "any page whose URL you have. Only text comes back (HTML is stripped); a large page is spilled to a "
      "file "
      "of this run and the result is a short pointer (path, size, head and tail) rather than a silent "
      "truncation.",
      object_schema(
          {
              {"url", str("The http or https URL to fetch.")},
              {"max_chars", num("Maximum number of characters to return. Default 20000.")},
          },
          {"url"})));

  // Written as the step before WebFetch: the search yields URLs and snippets, and the page text
  // needs a second call. The range 1-20 and the default of 8 are told in the text only.
  out.push_back(function_tool_definition(
      "WebSearch",
      "Search the web and return a ranked list of results (title, URL, snippet) so you can discover relevant "
      "pages. Use it when you have no URL yet, then call WebFetch on the most promising result. No API key "
      "is "
      "needed.",
      object_schema(
          {
              {"query", str("The search query.")},
              {"max_results", num("Number of results to return, 1-20. Default 8.")},
          },
          {"query"})));

  // The only schema of the catalogue with a "default" keyword; "enum" comes
  // before it.
  Json mode = typed("string");
  // The assignments run in the order the keys must have in the JSON: type from the line above,
  // then enum, default and description. Swapping two of them changes the text sent to the model
  // and fails the key order test.
  mode["enum"] = string_list({"run", "register"});
  // Repeats in machine-readable form what the description says of run. The tests count the default
  // keywords of all definitions and expect exactly one.
  mode["default"] = "run";
  // Set last so that description closes the object. The text also carries the needs of register
  // mode, which the enum alone cannot show.
  mode["description"] =
      "\"run\" (the default) executes checks now; \"register\" only saves the gate, needs command and a "
      "resolvable mission, and does not prove acceptance.";
  // No property is required, although register mode needs a command. The need depends on the value
  // of mode, so it is stated in the text of command, and a call with no arguments is a plain run
  // of the existing checks.
  out.push_back(function_tool_definition(
      "Verify", kVerifyDescription,
      object_schema({
          {"mission_id",
           str("Explicit mission ID or a unique prefix of one. An invalid or ambiguous ID fails — "
               "there is no fallback. When omitted, the session's fresh claim is used; in run mode "
               "only, with no claim, a supplied command runs without registering a mission gate.")},
          {"mode", mode},
          {"command", str("Required in register mode, optional in run mode. Replaces the resolved mission's "
                          "gate. Executed only in run mode or at MissionComplete. Omitted in run mode, the "
                          "existing checks run.")},
      })));
}

}  // namespace mossvane::tool_defs
