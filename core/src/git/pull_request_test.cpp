/*
 * Runs the publishing steps with real git repositories and a fake gh, so that pushes really move
 * refs while pull requests are only recorded. Each push test builds its own PushFixture, then
 * checks both the returned value and what was left behind: refs in the remote and the calls gh
 * received. The refusal table also records git runs, to show that a bad name stops before the
 * push. The last test checks the gh error wording alone, with hand-made errors.
 */
#include "git/pull_request.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fake_gh.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

using testing::cli_for;
using testing::FakeGh;
using testing::GhAnswer;
using testing::GitTestRepo;
using testing::RecordingGitRunner;

// A work repository whose "origin" is a local bare repository.
struct PushFixture {
  GitTestRepo work;
  GitTestRepo remote{true};
  PushFixture() {
    // Git refuses by default to update the checked-out branch of a non-bare repository, which
    // would make a push to such a branch fail here.
    remote.git({"config", "core.bare", "true"});
    work.git({"remote", "add", "origin", remote.path().string() + "/.git"});
  }
  // Asks with a full ref name, so a tag or remote branch of the same name does not count.
  bool remote_has(const std::string& branch) const {
    return remote.try_git({"rev-parse", "--verify", "-q", "refs/heads/" + branch}).code == 0;
  }
};

struct NameCase {
  std::string name;
  std::string error;
};

class BranchNameRefused : public ::testing::TestWithParam<NameCase> {};

// Only the push and gh are asserted not to have run. The check-ref-format call may run, and for
// the last row of the table it has to.
TEST_P(BranchNameRefused, BeforeAnythingRuns) {
  PushFixture f;
  FakeGh gh;
  RecordingGitRunner runner;
  auto result = push_and_open_draft_pr(f.work.path(), GetParam().name, std::nullopt, runner, cli_for(gh));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), GetParam().error);
  EXPECT_FALSE(runner.ran("push"));
  EXPECT_TRUE(gh.calls().empty());
}

// The first two rows show that trimming comes before the rules: three spaces count as empty, and "
// HEAD " is still HEAD. The row ".hidden/ending." is caught by its last dot, since the list has no
// rule for a leading one.
INSTANTIATE_TEST_SUITE_P(
    Names, BranchNameRefused,
    ::testing::Values(NameCase{"   ", "branch name is empty"},
                      NameCase{" HEAD ", "cannot create a PR from detached HEAD"},
                      NameCase{"-x", "invalid branch name `-x`: starts with '-'"},
                      NameCase{"feature/x.lock", "invalid branch name `feature/x.lock`"},
                      NameCase{"a..b", "invalid branch name `a..b`"},
                      NameCase{"feature/", "invalid branch name `feature/`"},
                      NameCase{".hidden/ending.", "invalid branch name `.hidden/ending.`"},
                      NameCase{"a b", "invalid branch name `a b`"},
                      NameCase{"a\\b", "invalid branch name `a\\b`"},
                      NameCase{"x@{1}", "invalid branch name `x@{1}`"},
                      NameCase{"tab\tname", "invalid branch name `tab\tname`"},
                      NameCase{"what?", "invalid branch name `what?`"},
                      // Passes the list, fails git's own check.
                      NameCase{"feature/.hidden", "invalid branch name `feature/.hidden`"}));

// Covers both layers: the byte loop must let UTF-8 letters through, and git must accept them too.
TEST(BranchName, NonAsciiIsAccepted) {
  EXPECT_FALSE(branch_name_problem("feature/\u00fcn\u00efcode"));
  GitTestRepo repo;
  EXPECT_TRUE(check_branch_name(repo.path(), "feature/\u00fcn\u00efcode"));
}

TEST(PushAndDraftPr, PushesThenCreatesADraft) {
  PushFixture f;
  FakeGh gh;
  gh.on({"pr", "create"}, GhAnswer{"https://github.com/o/r/pull/12\n", "", 0});
  const std::string branch = "feature/\u00fcn\u00efcode";
  f.work.git({"switch", "-q", "-c", branch});
  f.work.write("x.txt", "x\n");
  f.work.commit_all("x");

  // The spaces around the branch must be gone from the pushed ref, the upstream and the --head
  // argument below.
  auto url = push_and_open_draft_pr(f.work.path(), " " + branch + " ", std::string("   "),
                                    system_git_runner(), cli_for(gh));
  ASSERT_TRUE(url) << url.error().text();
  EXPECT_EQ(*url, "https://github.com/o/r/pull/12");
  EXPECT_TRUE(f.remote_has(branch));
  EXPECT_EQ(trim_ascii(f.work.git({"rev-parse", "--abbrev-ref", branch + "@{upstream}"})),
            "origin/" + branch);
  // A blank title leaves the title to --fill.
  EXPECT_EQ(gh.calls_of({"pr", "create"}).front(),
            (std::vector<std::string>{"pr", "create", "--head=" + branch, "--draft", "--fill"}));

  // The branch is already up to date on origin by now. Git counts that as success, so the second
  // call still reaches gh.
  auto titled = push_and_open_draft_pr(f.work.path(), branch, std::string(" Ship it "), system_git_runner(),
                                       cli_for(gh));
  ASSERT_TRUE(titled);
  // The fake keeps the calls of both runs, so the titled one is the last.
  EXPECT_EQ(
      gh.calls_of({"pr", "create"}).back(),
      (std::vector<std::string>{"pr", "create", "--title=Ship it", "--head=" + branch, "--draft", "--fill"}));
}

TEST(PushAndDraftPr, PlusPrefixIsNeverAForcedPush) {
  PushFixture f;
  FakeGh gh;
  // Local main is rewritten; "git push origin +main" would force it over origin's.
  f.work.git({"push", "-q", "origin", "main"});
  // Read after the first push, so it is the commit that a forced update would replace.
  const std::string before = trim_ascii(f.remote.git({"rev-parse", "refs/heads/main"}));
  // An orphan branch shares no history with main, so moving origin's main to it could not be a
  // fast-forward and would need force.
  f.work.git({"switch", "-q", "--orphan", "other"});
  f.work.write("o.txt", "o\n");
  f.work.commit_all("unrelated");
  f.work.git({"branch", "-f", "main", "other"});
  // "+main" passes the name rules, as "+" is legal in a ref. The push then looks for
  // refs/heads/+main, which does not exist locally, and fails.
  auto result =
      push_and_open_draft_pr(f.work.path(), "+main", std::nullopt, system_git_runner(), cli_for(gh));
  EXPECT_FALSE(result);
  EXPECT_EQ(trim_ascii(f.remote.git({"rev-parse", "refs/heads/main"})), before);
}

TEST(PushAndDraftPr, RefusedPushStopsBeforeGh) {
  PushFixture f;
  FakeGh gh;
  // The hook runs on the receiving side and its stderr is passed back to the pushing git, which is
  // how the text reaches the error message.
  f.remote.write(".git/hooks/pre-receive", "#!/bin/sh\necho 'policy says no' >&2\nexit 1\n");
  ::chmod((f.remote / ".git/hooks/pre-receive").c_str(), 0755);
  f.work.git({"switch", "-q", "-c", "topic"});
  auto result =
      push_and_open_draft_pr(f.work.path(), "topic", std::nullopt, system_git_runner(), cli_for(gh));
  ASSERT_FALSE(result);
  const std::string text = result.error().text();
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  // What follows is git's own wording.
  EXPECT_EQ(text.rfind("could not push branch `topic` to origin (git exited with code 1): ", 0), 0u) << text;
  EXPECT_NE(text.find("policy says no"), std::string::npos);
  EXPECT_TRUE(gh.calls().empty());
}

TEST(PushAndDraftPr, MissingGhAfterThePush) {
  PushFixture f;
  f.work.git({"switch", "-q", "-c", "topic"});
  const GhCli missing{"/nonexistent/gh", "https://github.com"};
  auto result = push_and_open_draft_pr(f.work.path(), "topic", std::nullopt, system_git_runner(), missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "could not create draft PR with gh: GitHub CLI `gh` is not available on PATH");
  // The branch stays on origin although the call failed, so a caller may not take an error to mean
  // that nothing was published.
  EXPECT_TRUE(f.remote_has("topic"));
}

TEST(GhErrorSummary, OperatorWording) {
  GhError failed{GhError::Kind::Failed};
  failed.args = {"pr", "create", "--fill"};
  // With stderr left empty, the summary has to fall back to stdout.
  failed.stdout_text = "out";
  failed.exited_normally = true;
  failed.exit_code = 1;
  EXPECT_EQ(gh_error_summary(failed), "gh pr create --fill failed with status 1: out");
  // The exit code is still 1 here, but must not be shown once the exit is not a normal one.
  failed.exited_normally = false;
  failed.stdout_text.clear();
  EXPECT_EQ(gh_error_summary(failed), "gh pr create --fill failed: no output");
  EXPECT_EQ(gh_error_summary(GhError::not_authenticated()),
            "GitHub CLI is not authenticated; run `gh auth login --web --git-protocol https` first");
  EXPECT_EQ(gh_error_summary(GhError::spawn_failed("Permission denied")),
            "failed to run GitHub CLI: Permission denied");
  EXPECT_EQ(gh_error_summary(GhError::unparsable("no URL", "x")), "failed to parse gh output: no URL");
}

}  // namespace
}  // namespace mossvane
