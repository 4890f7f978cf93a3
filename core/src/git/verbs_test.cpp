/*
 * Runs the git verbs mostly against real throwaway repositories and checks both the returned
 * result and what git reports afterwards. Remotes are bare repositories in temporary folders, so
 * the pushes need no network. A recording runner is passed where it matters which command was
 * issued, and a scripted one where an exit code and blank output must be turned into a message.
 * The advice texts and the shortstat parser are plain functions over strings and are checked on
 * fixed input. The version test depends on the order of its calls, because the cached version is
 * shared between runners.
 */
#include "git/verbs.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "git_repo.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;
using testing::RecordingGitRunner;

// The cache belongs to the process and not to a runner: a result found through one runner is what
// `git_version` returns for another. `recheck_git_version` is the call that probes again and
// replaces it, with a failure as well as with a success.
TEST(GitVersion, CachedUntilRechecked) {
  testing::isolate_git_environment();
  // This runner is given a program name that should not exist, so its probe fails without changing
  // the search path for the rest of the test run.
  ProcessGitRunner missing([](std::chrono::milliseconds) {}, "mossvane-no-git-here");
  ProcessGitRunner real;
  EXPECT_FALSE(recheck_git_version(missing).has_value());
  EXPECT_FALSE(git_version(real).has_value());  // the missing result stays cached
  const auto found = recheck_git_version(real);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->rfind("git version ", 0), 0u) << *found;
  // Asked through the runner that cannot find git, so an equal answer can only have come from the
  // cache.
  EXPECT_EQ(git_version(missing), found);  // cached, not probed again
}

// A push whose other side never answers must come back as an error when its time limit ends, not
// block the caller.
TEST(NetworkCommands, AHangingPushIsStopped) {
  GitTestRepo repo;
  testing::TempDir remote;
  repo.git({"init", "-q", "--bare", remote.path().string()});
  repo.git({"remote", "add", "origin", remote.path().string()});
  // The remote side never answers: git runs this through a shell.
  repo.git({"config", "remote.origin.receivepack", "sleep 100; :"});
  // The limit of 300 ms is far below the 100 s sleep, so the push cannot end by itself first. Git
  // appends the remote's path to the configured command, and the trailing colon takes that path as
  // an ignored argument, which leaves `sleep` with just its number.
  const auto result = run_git_with_timeout(repo.path(), {"push", "origin", "main"}, system_git_runner(),
                                           std::chrono::milliseconds(300));
  ASSERT_FALSE(result.has_value());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // What follows "after" is left open.
  EXPECT_EQ(result.error().text().rfind("git push origin main stopped after ", 0), 0u)
      << result.error().text();
  // The message must also tell the user what to do next, not just that git was stopped.
  EXPECT_NE(result.error().text().find("then retry Sync."), std::string::npos);
}

TEST(NetworkCommands, PublishSetsTheUpstream) {
  GitTestRepo repo;
  testing::TempDir remote;
  repo.git({"init", "-q", "--bare", remote.path().string()});
  repo.git({"remote", "add", "origin", remote.path().string()});
  // With true the push also records the upstream, which a new branch with a freshly added remote
  // does not have yet.
  const auto pushed = push_current_branch(repo.path(), true);
  ASSERT_TRUE(pushed.has_value()) << pushed.error().text();
  EXPECT_EQ(repo.git({"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main\n");
  repo.write("more.txt", "x\n");
  repo.commit_all("more");
  // The upstream exists by now, so an ordinary push with false has somewhere to go.
  EXPECT_TRUE(push_current_branch(repo.path(), false).has_value());
  // Comparing commit ids on both sides shows that the second commit arrived, not merely that the
  // command reported success.
  EXPECT_EQ(repo.git_in(remote.path(), {"rev-parse", "main"}), repo.git({"rev-parse", "HEAD"}));
}

// Without a branch there is no name to publish under, so the verb must refuse by itself instead of
// passing on an error from git.
TEST(NetworkCommands, DetachedHeadIsNeverPublished) {
  GitTestRepo repo;
  repo.git({"checkout", "-q", "--detach"});
  RecordingGitRunner runner;
  const auto r = push_current_branch(repo.path(), true, runner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "Detached HEAD; cannot publish.");
  // The recorder proves that the refusal came before a push was tried.
  EXPECT_FALSE(runner.ran("push"));
}

TEST(NetworkCommands, PublishingWithoutARemoteSaysWhatToDo) {
  GitTestRepo repo;
  const auto r = push_current_branch(repo.path(), true);
  ASSERT_FALSE(r.has_value());
  // The error comes from a real failed push, so the rewriting is tested against the wording of the
  // installed git. It depends on the isolated environment for a stable language only as far as the
  // test helpers provide one.
  const std::string shown = publish_error_message(r.error().text());
  EXPECT_EQ(shown.find("fatal"), std::string::npos) << shown;
  EXPECT_NE(shown.find("no remote to publish to"), std::string::npos) << shown;
  EXPECT_NE(shown.find("git remote add origin"), std::string::npos) << shown;
  // A failure with a remote in place is shown as git wrote it.
  EXPECT_EQ(publish_error_message("error: failed to push some refs"), "error: failed to push some refs");
}

// Blank error output would give the user an empty message, so the exit code is named instead.
TEST(NetworkCommands, FailureWithoutStderrNamesTheCode) {
  testing::ScriptedGitRunner runner;
  // The output is a space and a newline, which trims to nothing. That makes it count as no message
  // at all.
  runner.push(testing::git_output(2, "", " \n"));
  const auto r = run_git_with_timeout("/tmp", {"pull"}, runner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "git exited with code 2");
  // No limit was passed to the call, so this pins the default of 90 seconds. `at(0)` also fails
  // the test if no request reached the runner.
  EXPECT_EQ(runner.requests.at(0).timeout, std::chrono::milliseconds(90000));
}

// The advice goes in front and git's own text stays below it after a blank line, so no detail is
// lost. An error that matches neither case comes back unchanged.
TEST(PullAdvice, Texts) {
  const std::string overwritten =
      "error: Your local changes to the following files would be overwritten by merge:\n\ta.txt";
  EXPECT_EQ(
      pull_error_message(overwritten),
      "Can't pull the latest commits — local edits would be overwritten.\nCommit, stash, or discard those "
      "files, then retry.\n\n" +
          overwritten);
  const std::string diverged = "fatal: Not possible to fast-forward, aborting.";
  EXPECT_EQ(
      pull_error_message(diverged),
      "Can't sync — this branch and the remote have diverged.\nCommit or stash any local edits so Sync can "
      "rebase, then retry.\nIf rebase hits a conflict, resolve or abort it and retry Sync.\n\n" +
          diverged);
  EXPECT_EQ(pull_error_message("fatal: no remote"), "fatal: no remote");

  // Letter case is ignored, and "diverging branches" is enough by itself.
  EXPECT_TRUE(is_diverged_pull_error("hint: You have divergING branches"));
  // The other wording needs both halves, "failed to merge" and "fast-forward". The two checks
  // below show that neither half counts alone.
  EXPECT_TRUE(is_diverged_pull_error("Failed to merge, and fast-forward impossible"));
  EXPECT_FALSE(is_diverged_pull_error("failed to merge"));
  EXPECT_FALSE(is_diverged_pull_error("fast-forward"));
}

// The file names here are legal on disk but mean something else on a command line: "-f" reads as
// an option and "*" as a pattern. Each verb must treat them as plain names.
TEST(PathVerbs, PathsAreLiteralEvenWhenTheyLookLikeOptionsOrPatterns) {
  GitTestRepo repo;
  repo.write("-f", "dash\n");
  repo.write("*", "star\n");
  repo.write("a.txt", "a\n");
  repo.commit_all("odd names");

  repo.write("-f", "dash changed\n");
  ASSERT_TRUE(stage_paths(repo.path(), {"-f"}).has_value());
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "-f\n");
  ASSERT_TRUE(unstage_paths(repo.path(), {"-f"}).has_value());
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");

  // Discarding the file named "*" must not touch any other file.
  repo.write("*", "star changed\n");
  repo.write("a.txt", "a changed\n");
  // Taken as a pattern, "*" would match a.txt too and its edit would be lost, which the last read
  // below would show.
  ASSERT_TRUE(discard_paths(repo.path(), {"*"}).has_value());
  EXPECT_EQ(repo.read("*"), "star\n");
  EXPECT_EQ(repo.read("a.txt"), "a changed\n");

  // An empty list is a success that does nothing. It must not turn into a command without paths,
  // which could mean the whole tree.
  EXPECT_TRUE(stage_paths(repo.path(), {}).has_value());
  const auto missing = stage_paths(repo.path(), {"no-such-file"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().text().find("no-such-file"), std::string::npos);
}

// A long list is handed to git on standard input, so its length does not run into the limit on
// command-line size. The paths must stay literal on that route as well.
TEST(PathVerbs, LongListsGoThroughStandardInput) {
  GitTestRepo repo;
  std::vector<std::string> paths;
  for (int i = 0; i < 150; ++i) {
    paths.push_back("dir/file " + std::to_string(i) + ".txt");
    repo.write(paths.back(), "x\n");
  }
  // One more entry on top of the 150 files, and one that would also pick up other.txt if it were
  // read as a pattern.
  paths.push_back("*");
  repo.write("*", "star\n");
  repo.write("other.txt", "not listed\n");
  RecordingGitRunner runner;
  ASSERT_TRUE(stage_paths(repo.path(), paths, runner).has_value());
  EXPECT_TRUE(runner.ran("--pathspec-from-file=-"));
  // With -z each name ends in a NUL and is not quoted, so counting NULs counts files: 150 numbered
  // ones and "*" make 151.
  const std::string staged = repo.git({"diff", "--cached", "--name-only", "-z"});
  EXPECT_EQ(std::count(staged.begin(), staged.end(), '\0'), 151);
  EXPECT_EQ(staged.find("other.txt"), std::string::npos);
  ASSERT_TRUE(unstage_paths(repo.path(), paths, runner).has_value());
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
}

TEST(ShowFile, AtARevision) {
  GitTestRepo repo;
  repo.write("f.txt", "old\n");
  repo.commit_all("old");
  repo.write("f.txt", "new\n");
  repo.commit_all("new");
  // The attribute and the filter below would turn "old" into "OLD" if git applied text conversion.
  // The expected lower-case text shows that the stored bytes are returned.
  repo.write(".gitattributes", "*.txt diff=shout\n");
  repo.git({"config", "diff.shout.textconv", "tr a-z A-Z"});
  EXPECT_EQ(git_show_file(repo.path(), "HEAD~1", "f.txt"), std::optional<std::string>("old\n"));
  EXPECT_EQ(git_show_file(repo.path(), "HEAD", "f.txt"), std::optional<std::string>("new\n"));
  EXPECT_FALSE(git_show_file(repo.path(), "HEAD~1", "missing.txt").has_value());
  // A revision that looks like an option must fail as a bad revision, not make git write its
  // output to a file.
  EXPECT_FALSE(git_show_file(repo.path(), "--output=/tmp/x", "f.txt").has_value());
}

TEST(Shortstat, Counts) {
  // The keyword is given in the singular and has to match the plural in the line too.
  const std::string line = " 3 files changed, 10 insertions(+), 2 deletions(-)";
  EXPECT_EQ(shortstat_count(line, "insertion"), std::optional<std::uint32_t>(10));
  EXPECT_EQ(shortstat_count(line, "file"), std::optional<std::uint32_t>(3));
  EXPECT_EQ(shortstat_count(line, "deletion"), std::optional<std::uint32_t>(2));
  // A part that git leaves out gives no value, not zero, so the caller decides what absence means.
  EXPECT_FALSE(shortstat_count(" 1 file changed, 1 insertion(+)", "deletion").has_value());
  EXPECT_EQ(shortstat_count("+7 insertions", "insertion"), std::optional<std::uint32_t>(7));
  EXPECT_FALSE(shortstat_count("many insertions", "insertion").has_value());
  // 99999999999 is above 4294967295, the largest 32-bit count, so it is refused instead of
  // wrapping round.
  EXPECT_FALSE(shortstat_count("99999999999 insertions", "insertion").has_value());
}

}  // namespace
}  // namespace mossvane
