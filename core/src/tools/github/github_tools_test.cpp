/*
 * Drives the GitHub tools against a scripted gh and a temporary git repository, then compares both
 * the result texts and the argument lists gh was given. The fixture ties together the fake
 * program, the repository, the context and a sleeper that notes pauses instead of waiting. A test
 * scripts the answer for a command prefix, calls a tool and reads the recorded calls back;
 * scripting the same prefix again changes the answer for later calls. The background-watch test
 * also starts a job, which it has to wait for and stop.
 */
#include "tools/github/github_tools.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "fake_gh.hpp"
#include "git_repo.hpp"
#include "settings/settings.hpp"
#include "temp_dir.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

using testing::FakeGh;
using testing::GhAnswer;
using testing::GitTestRepo;
using testing::TempDir;

const std::string kListPrefix = "run";
// `mergeable` is null and there is no review decision, so viewing this request reaches both
// fallback words. Being a draft, it also shows the draft mark in the view and in the list.
const std::string kPrJson = R"({"number": 42, "title": "Fix parser", "url": "https://github.com/o/r/pull/42",
  "state": "OPEN", "headRefName": "fix", "baseRefName": "main", "author": {"login": "octo"},
  "isDraft": true, "mergeable": null, "createdAt": "2026-01-02T03:04:05Z", "updatedAt": "2026-01-03T03:04:05Z"})";

// The sleeper keeps a pointer to this object, so a fixture must not be copied or moved, and it
// must outlive any copy of its `services`.
struct ToolFixture {
  FakeGh gh;
  GitTestRepo repo;
  std::vector<std::chrono::milliseconds> sleeps;
  GitHubToolServices services;
  ToolContext context;

  // The sandbox is off by default because the pull-request tools refuse in every other mode.
  explicit ToolFixture(SandboxMode mode = SandboxMode::Off) {
    services.gh = GhCli{gh.program().string(), "https://github.com"};
    // Each pause is recorded with its length, so tests can check the waiting without spending the
    // time.
    services.sleeper = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
    context = headless_tool_context(repo.path(), mode);
  }
  // Leaves out the `--version` probe that comes before the listings, so the count is the number of
  // listing attempts.
  std::vector<std::vector<std::string>> listings() const { return gh.calls_of({"run", "list"}); }
};

ToolResult ci_watch(ToolFixture& f, Json arguments = Json::object()) {
  return ci_watch_tool(arguments, f.context, f.services);
}

TEST(GitHubTools, SandboxGate) {
  ToolFixture os(SandboxMode::Os);
  auto result = ci_watch(os);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(
      result.text,
      "CiWatch needs network and a background process, which the OS sandbox blocks. Watch CI outside the "
      "sandbox, or have the operator relax it.");
  // No call at all means that the refusal comes even before the version probe.
  EXPECT_TRUE(os.gh.calls().empty());

  // Advisory mode is refused here, while the CiWatch test below runs in that same mode and gets
  // through.
  for (SandboxMode mode : {SandboxMode::Advisory, SandboxMode::Os}) {
    ToolFixture f(mode);
    // These arguments would satisfy all three tools, so a failure can only come from the sandbox
    // check.
    const Json args = {{"title", "t"}, {"body", "b"}, {"selector", "1"}};
    for (auto* tool : {&github_pr_create_tool, &github_pr_view_tool, &github_pr_list_tool}) {
      auto refused = (*tool)(args, f.context, f.services);
      EXPECT_FALSE(refused.ok);
      EXPECT_NE(refused.text.find(" refused: the sandbox is on and GitHub PR tools use `gh`"),
                std::string::npos);
    }
    // A search with `rfind` from position 0 can match only at the start, so 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(github_pr_view_tool(args, f.context, f.services).text.rfind("GitHubPrView refused: ", 0), 0u);
    EXPECT_TRUE(f.gh.calls().empty());
  }
}

TEST(CiWatch, NotFoundAfterThreeListingsWithTwoPauses) {
  ToolFixture f(SandboxMode::Advisory);
  // An empty array is a successful listing without a run, so all three attempts are used.
  f.gh.on({"run", "list"}, GhAnswer{"[]\n", "", 0});
  // The blanks around the commit must be gone from the `--commit=` value, while the message shows
  // only its first seven characters.
  auto result = ci_watch(f, {{"commit", " abc1234def "}});
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_EQ(
      result.text,
      "No GitHub Actions run found yet for abc1234 (CI may not have started, or this repo has no Actions). "
      "If you just pushed, call CiWatch again in a few seconds.");
  ASSERT_EQ(f.listings().size(), 3u);
  EXPECT_EQ(f.listings().front(),
            (std::vector<std::string>{"run", "list", "--commit=abc1234def", "-L", "1", "--json",
                                      "databaseId,workflowName,status,conclusion"}));
  // Three listings have two gaps between them, and each lasts the default `list_pause`, which the
  // fixture leaves alone.
  EXPECT_EQ(f.sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3000),
                                                              std::chrono::milliseconds(3000)}));

  f.gh.on({"run", "list"}, GhAnswer{"[{\"status\": \"queued\"}]", "", 0});  // no databaseId: not a run
  // Five hex digits pass the lower bound of four and, being shorter than seven, appear uncut in
  // the message.
  result = ci_watch(f, {{"commit", "abcde"}});
  EXPECT_NE(result.text.find("run found yet for abcde ("), std::string::npos) << result.text;
}

TEST(CiWatch, DefaultsToHeadOfTheWorkspace) {
  ToolFixture f;
  // There is no `workflowName`, so the text below names the run with the default "CI".
  f.gh.on({"run", "list"},
          GhAnswer{R"([{"databaseId": 9, "status": "completed", "conclusion": "success"}])", "", 0});
  const std::string head = f.repo.head();
  // No commit, the word "HEAD" and a blank one all have to resolve to the same hash.
  for (const Json& args : {Json::object(), Json{{"commit", "HEAD"}}, Json{{"commit", "  "}}}) {
    auto result = ci_watch(f, args);
    EXPECT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, "CI run 9 (CI) for " + head.substr(0, 7) + " already completed: success.");
    // Element 2 is the `--commit=` word after "run" and "list". It must hold the full hash
    // although the message shows seven characters.
    EXPECT_EQ(f.listings().back()[2], "--commit=" + head);
  }
  // A branch name git accepts is passed on as it is.
  auto by_branch = ci_watch(f, {{"commit", "main"}});
  // "main" is not made of hex digits, so it is accepted only because git takes it as a name.
  EXPECT_TRUE(by_branch.ok);
  EXPECT_EQ(f.listings().back()[2], "--commit=main");
}

TEST(CiWatch, OutsideGitThereIsNoCommit) {
  ToolFixture f;
  TempDir plain;
  // The context now points at a folder without a repository. The temporary folder must not lie
  // inside a git work tree, or HEAD would resolve after all.
  f.context = headless_tool_context(plain.path(), SandboxMode::Off);
  auto result = ci_watch(f);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "CiWatch: couldn't resolve a commit to watch (not a git repo?).");
  // Only listings are checked, since the version probe has already run when the commit is looked
  // up.
  EXPECT_TRUE(f.listings().empty());
}

class CiWatchCommitInjection : public ::testing::TestWithParam<std::string> {};

// The commit is judged after the probe but before the first listing, so the recorded listings must
// be empty while other gh calls may exist.
TEST_P(CiWatchCommitInjection, RefusedBeforeGhListsAnything) {
  ToolFixture f;
  auto result = ci_watch(f, {{"commit", GetParam()}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text.rfind(
                "CiWatch: `commit` must be a commit hash (4-64 hex digits) or a branch or tag name", 0),
            0u)
      << result.text;
  EXPECT_TRUE(f.listings().empty());
}

// The values look like options, hold shell syntax, blanks or a line break, or are git revision
// expressions. "HEAD~1" and "v1.0^{commit}" can name a commit for git, yet they are refused
// because they are not plain ref names.
INSTANTIATE_TEST_SUITE_P(Commits, CiWatchCommitInjection,
                         ::testing::Values("--help", "-L", "$(touch pwned)", "main; echo hi", "a b", "HEAD~1",
                                           "x..y", "@{-1}", ":(glob)x", "feature/.hidden", "a\nb",
                                           "refs/heads/../x", "v1.0^{commit}"));

TEST(CiWatch, GhMissingOrBroken) {
  ToolFixture f;
  // Starting this path fails as "program not found", which must give the advice to install gh and
  // not the system's error text.
  f.services.gh.program = "/nonexistent/gh";
  auto result = ci_watch(f);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(
      result.text,
      "CiWatch: the GitHub CLI `gh` isn't available on PATH. Install it and run `gh auth login`, or watch CI "
      "manually.");

  ToolFixture broken;
  // This gh starts but exits with 1 on `--version`; the user gets the same text as for a missing
  // one.
  broken.gh.on({"--version"}, GhAnswer{"", "", 1});
  EXPECT_EQ(ci_watch(broken).text, result.text);
  EXPECT_TRUE(broken.listings().empty());
}

// `conclusion_json` is a raw piece of JSON with its own leading comma, put in just before the
// object's closing brace. `ending` is the rest of the message after "already completed: ".
struct CompletedCase {
  std::string conclusion_json;
  std::string ending;
};

class CiWatchCompleted : public ::testing::TestWithParam<CompletedCase> {};

TEST_P(CiWatchCompleted, ReportsTheConclusion) {
  ToolFixture f;
  f.gh.on({"run", "list"}, GhAnswer{R"([{"databaseId": 77, "workflowName": "Build", "status": "completed")" +
                                        GetParam().conclusion_json + "}]",
                                    "", 0});
  auto result = ci_watch(f, {{"commit", "deadbeef"}});
  EXPECT_TRUE(result.ok);
  // "deadbeef" has eight characters and is cut to "deadbee".
  EXPECT_EQ(result.text, "CI run 77 (Build) for deadbee already completed: " + GetParam().ending);
  // A finished run must not start a background watch.
  EXPECT_TRUE(f.gh.calls_of({"run", "watch"}).empty());
}

// A null conclusion reads as "unknown" and gets the same hint as a failure, since only "success"
// goes without it.
INSTANTIATE_TEST_SUITE_P(
    Conclusions, CiWatchCompleted,
    ::testing::Values(CompletedCase{R"(, "conclusion": "success")", "success."},
                      CompletedCase{R"(, "conclusion": "failure")",
                                    "failure. Inspect failures with `gh run view 77 --log-failed`."},
                      CompletedCase{R"(, "conclusion": null)",
                                    "unknown. Inspect failures with `gh run view 77 --log-failed`."},
                      CompletedCase{"", "unknown. Inspect failures with `gh run view 77 --log-failed`."}));

TEST(CiWatch, ListingFailuresAndOldGh) {
  ToolFixture f;
  // The error line holds text shaped like a token, which must come out redacted in the result.
  f.gh.on({"run", "list"}, GhAnswer{"", "HTTP 502 for ghp_abc123secretvalue0123456789\n", 1});
  auto result = ci_watch(f, {{"commit", "deadbeef"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "CiWatch: `gh run list` failed \u2014 HTTP 502 for [REDACTED]");
  // Holds even if the wording or the placeholder changes: no part of the token may be shown.
  EXPECT_EQ(result.text.find("abc123secretvalue"), std::string::npos);
  EXPECT_EQ(f.listings().size(), 3u);

  // A failure, then a run: the second attempt's answer counts.
  ToolFixture flaky;
  // The answers are given in order: the first listing fails, the second finds a run. One recorded
  // pause shows that no third attempt was made.
  flaky.gh.on({"run", "list"}, std::vector<GhAnswer>{GhAnswer{"", "timeout", 1},
                                                     GhAnswer{R"([{"databaseId": 5, "status": "completed",
                                                                  "conclusion": "success"}])",
                                                              "", 0}});
  EXPECT_TRUE(ci_watch(flaky, {{"commit", "deadbeef"}}).ok);
  EXPECT_EQ(flaky.sleeps.size(), 1u);

  ToolFixture old;
  // Unlike other failures this one ends the tool at once, hence the single listing and no pause
  // below.
  old.gh.on({"run", "list"}, GhAnswer{"", "unknown flag: --commit\n\nUsage:  gh run list [flags]\n", 1});
  result = ci_watch(old, {{"commit", "deadbeef"}});
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.text.find("`gh run list --commit` is unknown to it"), std::string::npos) << result.text;
  EXPECT_EQ(old.listings().size(), 1u);
  EXPECT_TRUE(old.sleeps.empty());
}

TEST(CiWatch, RunningRunStartsABackgroundWatch) {
  ToolFixture f;
  // Any status but "completed" would lead to the watch as well.
  f.gh.on({"run", "list"},
          GhAnswer{R"([{"databaseId": 4242, "workflowName": "CI tests", "status": "in_progress"}])", "", 0});
  f.gh.on({"run", "watch"}, GhAnswer{"run 4242 passed\n", "", 0});
  // The session id has to come back as the job's `run_id`, which is checked below.
  f.context.session_id = "run-ci";
  auto result = ci_watch(f, {{"commit", "cafe1234"}});
  ASSERT_TRUE(result.ok) << result.text;
  const auto jobs = list_background_jobs(f.repo.path());
  // Stops the test here on a wrong count, as `front()` on an empty list is undefined.
  ASSERT_EQ(jobs.size(), 1u);
  const auto& job = jobs.front();
  EXPECT_EQ(job.command, "gh run watch 4242 --exit-status");
  EXPECT_EQ(job.run_id, "run-ci");
  const std::string id = std::to_string(job.id);
  EXPECT_EQ(result.text,
            "[CI watch started] CI tests run 4242 for cafe123 \u2014 background job " + id +
                ". End your turn; you'll be notified when CI finishes (exit 0 = passed). Then read the "
                "result with BashOutput {\"job_id\": " +
                id + "}; on failure, `gh run view 4242 --log-failed`.");
  // The job ran the fake with exactly that argument list.
  for (int i = 0; i < 500 && f.gh.calls_of({"run", "watch"}).empty(); ++i) {
    // The job runs on its own, so its call may not be recorded yet when the tool returns. The loop
    // gives it up to 500 times 10 ms, about 5 seconds, and ends early once the call shows up.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The run id is passed as a word of its own, without the quoting or joining a shell command
  // would need.
  EXPECT_EQ(f.gh.calls_of({"run", "watch"}),
            (std::vector<std::vector<std::string>>{{"run", "watch", "4242", "--exit-status"}}));
  (void)kill_background_job(job.id);
}

TEST(GitHubPrCreate, ArgumentsAndTexts) {
  ToolFixture f;
  EXPECT_EQ(github_pr_create_tool({{"body", "b"}}, f.context, f.services).text,
            "GitHubPrCreate: provide `title` or set `fill: true`.");
  // A blank body counts as a missing one, so the title alone is not enough.
  EXPECT_EQ(github_pr_create_tool({{"title", "t"}, {"body", "  "}}, f.context, f.services).text,
            "GitHubPrCreate: provide `body` or set `fill: true`.");
  // Both refusals come from the argument checks, before any gh call, not even one to see if it is
  // ready.
  EXPECT_TRUE(f.gh.calls().empty());

  // The URL must be found behind a warning line, and the number 8 is its last part. As the output
  // is more than the URL, the result repeats it in full.
  f.gh.on({"pr", "create"},
          GhAnswer{"Warning: 1 uncommitted change\nhttps://github.com/o/r/pull/8\n", "", 0});
  auto result = github_pr_create_tool({{"fill", true}}, f.context, f.services);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text,
            "Pull request created: https://github.com/o/r/pull/8\nNumber: 8\n\nWarning: 1 uncommitted "
            "change\nhttps://github.com/o/r/pull/8");
  EXPECT_EQ(f.gh.calls_of({"pr", "create"}).back(), (std::vector<std::string>{"pr", "create", "--fill"}));

  f.gh.on({"pr", "create"}, GhAnswer{"https://github.com/o/r/pull/9\n", "", 0});
  // Title, body and head look like options and must stay values. "yes" is not a boolean, so
  // `--fill` has to be missing from the call, and the title and body are what make the arguments
  // valid.
  result = github_pr_create_tool(
      {{"title", "--base=prod"}, {"body", "-x"}, {"head", "--web"}, {"draft", true}, {"fill", "yes"}},
      f.context, f.services);
  ASSERT_TRUE(result.ok) << result.text;
  // The output is only the URL here, so nothing follows the number.
  EXPECT_EQ(result.text, "Pull request created: https://github.com/o/r/pull/9\nNumber: 9");
  EXPECT_EQ(f.gh.calls_of({"pr", "create"}).back(),
            (std::vector<std::string>{"pr", "create", "--title=--base=prod", "--body=-x", "--head=--web",
                                      "--draft"}));

  f.gh.on({"pr", "create"}, GhAnswer{"", "a pull request already exists\n", 1});
  result = github_pr_create_tool({{"fill", true}}, f.context, f.services);
  EXPECT_FALSE(result.ok);
  // Compares the first line alone and leaves the text after it open.
  EXPECT_EQ(
      result.text.substr(0, result.text.find('\n')),
      "GitHub PR tool failed: `gh pr create --fill` exited with status 1: a pull request already exists");
}

struct SelectorCase {
  Json arguments;
  std::string selector;
};

class PrSelector : public ::testing::TestWithParam<SelectorCase> {};

TEST_P(PrSelector, PicksTheSelector) { EXPECT_EQ(pr_selector(GetParam().arguments), GetParam().selector); }

// The numbers are built from C++ ints, so they take the signed path of the selector code. The -1
// row falls back to `selector`, and "7" is text, not an integer, so `url` is used and trimmed.
INSTANTIATE_TEST_SUITE_P(
    Rows, PrSelector,
    ::testing::Values(SelectorCase{{{"number", 42}, {"selector", "foo"}}, "42"},
                      SelectorCase{{{"number", -1}, {"selector", "foo"}}, "foo"},
                      SelectorCase{{{"number", "7"}, {"url", " https://x/pull/7 "}}, "https://x/pull/7"},
                      SelectorCase{{{"selector", ""}, {"branch", "b"}, {"head", "h"}}, "b"},
                      SelectorCase{{{"head", "h"}}, "h"}, SelectorCase{Json::object(), ""}));

TEST(GitHubPrView, ViewsAfterTheOptionEnd) {
  ToolFixture f;
  EXPECT_EQ(github_pr_view_tool({{"selector", "  "}}, f.context, f.services).text,
            "GitHubPrView: missing `selector` (pull request number, branch name, or URL).");
  f.gh.on({"pr", "view"}, GhAnswer{kPrJson, "", 0});
  // Both keys are given, and the number has to win over "foo".
  auto result = github_pr_view_tool({{"number", 42}, {"selector", "foo"}}, f.context, f.services);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text,
            "#42 Fix parser\nState: OPEN (draft)\nAuthor: octo\nBranch: fix -> main\n"
            "URL: https://github.com/o/r/pull/42\nMergeable: unknown\nReview decision: none\n"
            "Created: 2026-01-02T03:04:05Z\nUpdated: 2026-01-03T03:04:05Z");
  EXPECT_EQ(f.gh.calls_of({"pr", "view"}).back(),
            (std::vector<std::string>{"pr", "view", "--json", kGhPrJsonFields, "--", "42"}));

  // A selector that looks like an option is still only a selector.
  (void)github_pr_view_tool({{"selector", "--web"}}, f.context, f.services);
  EXPECT_EQ(f.gh.calls_of({"pr", "view"}).back().back(), "--web");
  // Element 4 follows "pr", "view", "--json" and the field list; the option end has to stand
  // there, before the selector.
  EXPECT_EQ(f.gh.calls_of({"pr", "view"}).back()[4], "--");

  // Valid JSON is not enough: without the other required fields the view must fail and name the
  // first one missing.
  f.gh.on({"pr", "view"}, GhAnswer{R"({"number": 1})", "", 0});
  result = github_pr_view_tool({{"number", 1}}, f.context, f.services);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.text.find("missing field `title`"), std::string::npos) << result.text;

  // The view answer from above is still scripted, so the text about the login shows that readiness
  // is checked before the request is looked up.
  f.gh.on({"auth", "status"}, GhAnswer{"", "not logged in", 1});
  result = github_pr_view_tool({{"number", 1}}, f.context, f.services);
  EXPECT_NE(result.text.find("`gh` is not authenticated"), std::string::npos);
}

TEST(GitHubPrList, StateLimitAndFilters) {
  ToolFixture f;
  // The state is quoted back in lower case, since it is normalised before it is checked.
  EXPECT_EQ(github_pr_list_tool({{"state", "Draft"}}, f.context, f.services).text,
            "GitHubPrList: invalid state `draft` (expected open, closed, merged, or all).");
  EXPECT_TRUE(f.gh.calls().empty());

  f.gh.on({"pr", "list"}, GhAnswer{"[]", "", 0});
  // Covers the lower edge of the limit, where 0 becomes 1, and a state with blanks and a capital.
  auto result = github_pr_list_tool({{"state", " Merged "}, {"limit", 0}}, f.context, f.services);
  EXPECT_EQ(result.text, "No pull requests matched.");
  EXPECT_EQ(f.gh.calls_of({"pr", "list"}).back(),
            (std::vector<std::string>{"pr", "list", "--state", "merged", "--limit", "1", "--json",
                                      kGhPrJsonFields}));

  (void)github_pr_list_tool({{"limit", 500}, {"base", "main"}, {"head", "-h"}, {"search", "--web is:open"}},
                            f.context, f.services);
  // The limit of 500 is cut to 100. The search text stays one argument in spite of its space and
  // leading dashes.
  EXPECT_EQ(
      f.gh.calls_of({"pr", "list"}).back(),
      (std::vector<std::string>{"pr", "list", "--state", "open", "--limit", "100", "--json", kGhPrJsonFields,
                                "--base=main", "--head=-h", "--search=--web is:open"}));

  (void)github_pr_list_tool(Json::object(), f.context, f.services);
  // Element 5 is the value after `--limit`, here the default.
  EXPECT_EQ(f.gh.calls_of({"pr", "list"}).back()[5], "30");

  // The dates are placeholders, which works because the parser takes them as they are and the list
  // does not print them. This request is not a draft, so its line has the bare state.
  const std::string second = R"({"number": 3, "title": "Docs", "url": "https://github.com/o/r/pull/3",
    "state": "MERGED", "headRefName": "docs", "baseRefName": "main", "author": {"login": "mona"},
    "isDraft": false, "createdAt": "c", "updatedAt": "u"})";
  f.gh.on({"pr", "list"}, GhAnswer{"[" + kPrJson + "," + second + "]", "", 0});
  result = github_pr_list_tool({{"state", "all"}}, f.context, f.services);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text,
            "2 pull request(s):\n#42 [OPEN, draft] Fix parser (fix -> main) by octo - "
            "https://github.com/o/r/pull/42\n#3 [MERGED] Docs (docs -> main) by mona - "
            "https://github.com/o/r/pull/3");
}

TEST(GitHubTools, RegisteredWithTheGate) {
  for (const char* name : {"CiWatch", "GitHubPrCreate", "GitHubPrView", "GitHubPrList"}) {
    // The test registers nothing before this, so the default registry must already hold the four
    // bodies.
    EXPECT_TRUE(default_tool_registry().body(name)) << name;
  }
  ToolFixture f;
  auto registry = std::make_shared<ToolRegistry>();
  // A fresh registry gets bodies that use the scripted gh, so the call below goes through the
  // normal tool entry point and still reaches the fake.
  register_github_tool_bodies(*registry, f.services);
  // `execute_tool` finds the bodies through the context, so the registry has to be set before the
  // call.
  f.context.tool_registry = registry;
  f.gh.on({"pr", "list"}, GhAnswer{"[]", "", 0});
  auto result = execute_tool("GitHubPrList", Json::object(), f.context);
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "No pull requests matched.");
}

}  // namespace
}  // namespace mossvane
