#include "git/github.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "fake_gh.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::cli_for;
using testing::FakeGh;
using testing::GhAnswer;
using testing::TempDir;

const std::string kPrJson = R"({"number": 42, "title": "Fix parser", "url": "https://github.com/o/r/pull/42",
  "state": "OPEN", "headRefName": "fix", "baseRefName": "main", "author": {"login": "octo", "id": "x"},
  "isDraft": true, "mergeable": "MERGEABLE", "reviewDecision": null,
  "createdAt": "2026-01-02T03:04:05Z", "updatedAt": "2026-01-03T03:04:05Z"})";

TEST(GhMissing, EveryEntryPointSaysSo) {
  const GhCli missing{"/nonexistent/bin/gh", "https://github.com"};
  EXPECT_FALSE(gh_cli_available(missing));
  EXPECT_FALSE(gh_signed_in_account(missing));
  auto ready = ensure_gh_ready(missing);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, GhError::Kind::NotInstalled);
  EXPECT_EQ(gh_error_text(*ready),
            "GitHub PR tool failed: the GitHub CLI `gh` is not installed or not on PATH. Install GitHub CLI, "
            "restart Mossvane if PATH changed, then retry the PR tool.");
  auto run = run_gh({"pr", "list"}, {}, missing);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, GhError::Kind::SpawnFailed);
  EXPECT_NE(gh_error_text(run.error()).find("could not start `gh` ("), std::string::npos);
}

struct AccountCase {
  std::string text;
  std::optional<std::string> account;
};

class SignedInAccount : public ::testing::TestWithParam<AccountCase> {};

TEST_P(SignedInAccount, ReadsTheLoggedInLine) {
  EXPECT_EQ(signed_in_account_from(GetParam().text), GetParam().account);
}

INSTANTIATE_TEST_SUITE_P(
    StatusTexts, SignedInAccount,
    ::testing::Values(
        AccountCase{"github.com\n  \u2713 Logged in to github.com account octo (keyring)\n", "octo"},
        AccountCase{"github.com\r\n  \u2713 Logged in to github.com account  hubot\r\n", "hubot"},
        // The wording of older gh releases (Debian's 2.23).
        AccountCase{"github.com\n  \u2713 Logged in to github.com as mona (oauth_token)\n", "mona"},
        AccountCase{"You are not logged into any GitHub hosts. Run gh auth login to authenticate.\n",
                    std::nullopt},
        AccountCase{"  X Failed to log in to github.com account octo (default)\n", std::nullopt},
        AccountCase{"Logged in to github.com account \n", std::nullopt}));

TEST(GhAuth, StatusOnEitherStreamDecidesReadiness) {
  FakeGh gh;
  EXPECT_TRUE(gh_cli_available(cli_for(gh)));
  EXPECT_EQ(gh_signed_in_account(cli_for(gh)), "octo");
  EXPECT_FALSE(ensure_gh_ready(cli_for(gh)));

  // The exit status of "auth status" is not looked at; only its text.
  gh.on({"auth", "status"}, GhAnswer{"  \u2713 Logged in to github.com account stdout-user\n", "", 1});
  EXPECT_EQ(gh_signed_in_account(cli_for(gh)), "stdout-user");

  gh.on({"auth", "status"}, GhAnswer{"", "You are not logged into any GitHub hosts.\n", 1});
  auto ready = ensure_gh_ready(cli_for(gh));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, GhError::Kind::NotAuthenticated);
  EXPECT_EQ(
      gh_error_text(*ready),
      "GitHub PR tool failed: `gh` is not authenticated. Run `gh auth login --web --git-protocol https` "
      "in a terminal (or use Mossvane's GitHub sign-in), then retry the PR tool.");

  gh.on({"--version"}, GhAnswer{"", "broken\n", 3});
  ready = ensure_gh_ready(cli_for(gh));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, GhError::Kind::NotInstalled);
}

TEST(RunGh, FailuresCarryStatusAndMessage) {
  FakeGh gh;
  TempDir folder;
  gh.on({"pr", "list"}, GhAnswer{"boom\n", "", 1});
  auto out = run_gh({"pr", "list", "--state", "open"}, folder.path(), cli_for(gh));
  ASSERT_FALSE(out);
  const std::string text = gh_error_text(out.error());
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "GitHub PR tool failed: `gh pr list --state open` exited with status 1: boom");
  EXPECT_EQ(
      text.substr(text.find('\n') + 1),
      "Next steps: fix the reported GitHub/branch/auth issue, then retry the same PR tool. No local files "
      "were changed by this failure.");

  gh.on({"pr", "view"},
        GhAnswer{"partial", "  token ghp_abcdefghijklmnopqrstuvwxyz0123456789 leaked \n", 0, SIGKILL});
  out = run_gh({"pr", "view", "--", "7"}, folder.path(), cli_for(gh));
  ASSERT_FALSE(out);
  EXPECT_FALSE(out.error().exited_normally);
  const std::string killed = gh_error_text(out.error());
  EXPECT_EQ(killed.find("`gh pr view -- 7` exited: token "), killed.find("`gh"));
  EXPECT_EQ(killed.find("ghp_abcdefghij"), std::string::npos) << killed;

  gh.on({"api"}, GhAnswer{"", "", 4});
  out = run_gh({"api"}, folder.path(), cli_for(gh));
  ASSERT_FALSE(out);
  EXPECT_NE(gh_error_text(out.error()).find("exited with status 4: no output\n"), std::string::npos);

  gh.on({"repo"}, GhAnswer{"  spaced out  \n", "", 0});
  out = run_gh({"repo"}, folder.path(), cli_for(gh));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "spaced out");
  // The call ran in the folder with exactly the given argv.
  EXPECT_EQ(gh.calls_of({"pr", "view"}).front(), (std::vector<std::string>{"pr", "view", "--", "7"}));
}

TEST(PullRequestJson, ReadsRequiredAndOptionalFields) {
  auto pr = parse_gh_pull_request(kPrJson);
  ASSERT_TRUE(pr);
  EXPECT_EQ(pr->number, 42u);
  EXPECT_EQ(pr->author.login, "octo");
  EXPECT_TRUE(pr->is_draft);
  EXPECT_EQ(pr->mergeable, "MERGEABLE");
  EXPECT_FALSE(pr->review_decision);

  const std::string bare = R"({"number": 1, "title": "t", "url": "u", "state": "MERGED", "headRefName": "h",
    "baseRefName": "b", "author": {"login": "l"}, "isDraft": false, "createdAt": "c", "updatedAt": "d"})";
  auto minimal = parse_gh_pull_request(bare);
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->mergeable);
  EXPECT_FALSE(minimal->review_decision);

  auto list = parse_gh_pull_requests("[" + kPrJson + "," + bare + "]");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
}

struct BadJsonCase {
  std::string json;
  std::string description_part;
};

class PullRequestJsonBad : public ::testing::TestWithParam<BadJsonCase> {};

TEST_P(PullRequestJsonBad, IsUnparsable) {
  auto pr = parse_gh_pull_request(GetParam().json);
  ASSERT_FALSE(pr);
  EXPECT_EQ(pr.error().kind, GhError::Kind::Unparsable);
  EXPECT_NE(pr.error().description.find(GetParam().description_part), std::string::npos)
      << pr.error().description;
  const std::string text = gh_error_text(pr.error());
  EXPECT_EQ(text.rfind("GitHub PR tool failed: could not understand `gh` output (", 0), 0u);
  EXPECT_NE(text.find("Raw output: "), std::string::npos);
}

std::string without(const std::string& key) {
  std::string json = kPrJson;
  const auto at = json.find("\"" + key + "\"");
  const auto comma = json.find(", ", at);
  return json.erase(at, comma + 2 - at);
}

INSTANTIATE_TEST_SUITE_P(Cases, PullRequestJsonBad,
                         ::testing::Values(BadJsonCase{without("title"), "missing field `title`"},
                                           BadJsonCase{R"({"number": "42"})", "invalid type"},
                                           BadJsonCase{kPrJson + " trailing", "trailing"},
                                           BadJsonCase{R"({"number": -3, "title": "t"})", "u64"},
                                           BadJsonCase{"not json", "line 1"}));

TEST(PullRequestJson, EmptyRawOutputGetsTheOtherHint) {
  const std::string text = gh_error_text(GhError::unparsable("EOF while parsing", "  \n"));
  EXPECT_EQ(
      text,
      "GitHub PR tool failed: could not understand `gh` output (EOF while parsing). Try `gh pr view` in a "
      "terminal to inspect the repository state, then retry.");
}

TEST(PrCreate, ArgumentsAreFlagEqualsValue) {
  GhPrCreateOptions options;
  options.title = "  --base=evil  ";
  options.body = "-body";
  options.base = " ";
  options.head = "feature/x";
  options.draft = true;
  options.fill = true;
  EXPECT_EQ(gh_pr_create_args(options),
            (std::vector<std::string>{"pr", "create", "--title=--base=evil", "--body=-body",
                                      "--head=feature/x", "--draft", "--fill"}));
}

struct CreateOutputCase {
  std::string output;
  std::string url;
  std::optional<std::uint64_t> number;
};

class PrCreateOutput : public ::testing::TestWithParam<CreateOutputCase> {};

TEST_P(PrCreateOutput, FindsUrlAndNumber) {
  auto created = read_pr_create_output(GetParam().output);
  ASSERT_TRUE(created) << gh_error_text(created.error());
  EXPECT_EQ(created->url, GetParam().url);
  EXPECT_EQ(created->number, GetParam().number);
  EXPECT_EQ(created->output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PrCreateOutput,
    ::testing::Values(
        CreateOutputCase{"https://github.com/o/r/pull/17", "https://github.com/o/r/pull/17", 17},
        CreateOutputCase{"Created pull request https://github.com/o/r/pull/18.",
                         "https://github.com/o/r/pull/18", 18},
        CreateOutputCase{"see https://github.com/o/r/pull/19),]", "https://github.com/o/r/pull/19", 19},
        CreateOutputCase{"https://github.com/o/r/pull/new", "https://github.com/o/r/pull/new", std::nullopt},
        CreateOutputCase{"https://github.com/o/r/pull/99999999999999999999999",
                         "https://github.com/o/r/pull/99999999999999999999999", std::nullopt},
        // Another host's look-alike is skipped for the real one.
        CreateOutputCase{"https://github.com.evil/o/r/pull/1 https://github.com/o/r/pull/2",
                         "https://github.com/o/r/pull/2", 2}));

TEST(PrCreate, RunsGhAndReadsTheUrl) {
  FakeGh gh;
  TempDir repo;
  gh.on({"pr", "create"}, GhAnswer{"Creating pull request\nhttps://github.com/o/r/pull/5.\n", "", 0});
  GhPrCreateOptions options;
  options.fill = true;
  auto created = gh_pr_create(repo.path(), options, cli_for(gh));
  ASSERT_TRUE(created) << gh_error_text(created.error());
  EXPECT_EQ(created->url, "https://github.com/o/r/pull/5");
  EXPECT_EQ(created->number, 5u);
  EXPECT_EQ(gh.calls_of({"pr", "create"}).front(), (std::vector<std::string>{"pr", "create", "--fill"}));

  gh.on({"pr", "create"}, GhAnswer{"done, nothing to link\n", "", 0});
  created = gh_pr_create(repo.path(), options, cli_for(gh));
  ASSERT_FALSE(created);
  EXPECT_EQ(
      gh_error_text(created.error()),
      "GitHub PR tool failed: could not understand `gh` output (could not find a GitHub pull request URL). "
      "Raw output: done, nothing to link\nNext steps: update GitHub CLI if this output format is "
      "unexpected, or inspect with `gh pr view` manually.");

  gh.on({"auth", "status"}, GhAnswer{"", "not logged in\n", 1});
  created = gh_pr_create(repo.path(), options, cli_for(gh));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, GhError::Kind::NotAuthenticated);
}

}  // namespace
}  // namespace mossvane
