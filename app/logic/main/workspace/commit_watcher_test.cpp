// The commit watcher on real repositories: the first count is silent, new
// commits earn one award for the newest, a reset and a branch switch earn
// none, and the step brings its result back through the frame queue.
#include "main/workspace/commit_watcher.hpp"

#include <gtest/gtest.h>

#include "brain/skill_stats.hpp"
#include "git_repo.hpp"
#include "main/start/services_test_support.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;

TEST(CommitCount, ReadsOnlyWholeNumbers) {
  struct Row {
    const char* text;
    std::optional<std::uint64_t> want;
  };
  for (const Row& row :
       {Row{"12\n", 12}, Row{"  +7 ", 7}, Row{"0", 0}, Row{"18446744073709551615", UINT64_MAX},
        Row{"18446744073709551616", std::nullopt}, Row{"", std::nullopt}, Row{"-3", std::nullopt},
        Row{"4x", std::nullopt}, Row{"+", std::nullopt}, Row{"++4", std::nullopt}}) {
    EXPECT_EQ(parse_commit_count(row.text), row.want) << '"' << row.text << '"';
  }
}

class CommitWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.write(".gitignore", ".mossvane/\n");
    repo_.write(".mossvane/skills/parser-tuning/SKILL.md", "---\nname: Parser tuning\n---\nbody\n");
    repo_.commit_all("ignore state");
  }

  std::uint32_t parser_xp() const {
    for (const SkillStat& s : load_skill_stats(repo_.path())) {
      if (s.slug == "parser-tuning") return s.xp;
    }
    return 0;
  }

  // One check against what the last one saw.
  CommitCheck check() {
    CommitCheck c = check_commits(repo_.path(), count_, head_);
    if (c.count) {
      count_ = c.count;
      head_ = c.head;
    }
    return c;
  }

  GitTestRepo repo_;
  std::optional<std::uint64_t> count_;
  std::optional<std::string> head_;
};

TEST_F(CommitWatcher, FirstCountIsSilentAndThreeCommitsEarnOneAward) {
  CommitCheck first = check();
  ASSERT_EQ(first.count, 2u);
  EXPECT_FALSE(first.awarded);
  EXPECT_EQ(first.head, repo_.head());

  repo_.write("a.txt", "a");
  repo_.commit_all("first change");
  repo_.write("b.txt", "b");
  repo_.commit_all("second change");
  repo_.write("src/parser.rs", "fn parse() {}");
  repo_.write("src/lexer.rs", "fn lex() {}");
  repo_.commit_all("Tune the parser");

  CommitCheck grown = check();
  EXPECT_EQ(grown.count, 5u);
  ASSERT_TRUE(grown.awarded);
  EXPECT_EQ(grown.subject, "Tune the parser");
  EXPECT_EQ(grown.paths, (std::vector<std::string>{"src/lexer.rs", "src/parser.rs"}));
  EXPECT_EQ(parser_xp(), 20u);

  // Nothing new: no second award.
  EXPECT_FALSE(check().awarded);
  EXPECT_EQ(parser_xp(), 20u);
}

TEST_F(CommitWatcher, ASignedCommitAndUnusualNamesReadWhateverTheUsersLogConfig) {
  ASSERT_TRUE(check().count);
  repo_.git({"config", "log.showSignature", "true"});
  repo_.write("src/caf\xC3\xA9 parser.rs", "fn parse() {}");
  repo_.write("src/tab\tlexer.rs", "fn lex() {}");
  repo_.commit_all("Tune the pars\xC3\xA9r");
  // The same commit again, now carrying a signature git cannot check.
  std::string text = repo_.git({"cat-file", "commit", "HEAD"});
  text.insert(text.find("\n\n") + 1,
              "gpgsig -----BEGIN SSH SIGNATURE-----\n U1NIU0lH\n -----END SSH SIGNATURE-----\n");
  repo_.write(".git/signed-commit", text);
  const std::string signed_id = repo_.git({"hash-object", "-t", "commit", "-w", ".git/signed-commit"});
  repo_.git({"update-ref", "HEAD", signed_id.substr(0, signed_id.find('\n'))});

  const CommitCheck grown = check();
  ASSERT_TRUE(grown.awarded);
  EXPECT_EQ(grown.subject, "Tune the pars\xC3\xA9r");
  EXPECT_EQ(grown.paths, (std::vector<std::string>{"src/caf\xC3\xA9 parser.rs", "src/tab\tlexer.rs"}));
  EXPECT_GT(parser_xp(), 0u);
}

TEST_F(CommitWatcher, AResetAndABranchSwitchEarnNothing) {
  ASSERT_TRUE(check().count);
  const std::string base = repo_.head();
  repo_.write("parser.c", "1");
  repo_.commit_all("parser one");
  ASSERT_TRUE(check().awarded);
  const std::uint32_t xp = parser_xp();
  ASSERT_GT(xp, 0u);

  // History rewritten to fewer commits: the smaller count is kept.
  repo_.git({"reset", "--hard", base});
  CommitCheck reset = check();
  EXPECT_EQ(reset.count, 2u);
  EXPECT_FALSE(reset.awarded);

  // A branch with more commits that does not descend from the HEAD seen.
  repo_.git({"checkout", "-q", "--orphan", "other"});
  repo_.write("parser.c", "2");
  repo_.commit_all("parser two");
  repo_.write("parser.h", "3");
  repo_.commit_all("parser three");
  repo_.write("parser.y", "4");
  repo_.commit_all("parser four");
  CommitCheck switched = check();
  EXPECT_EQ(switched.count, 3u);
  EXPECT_FALSE(switched.awarded);
  EXPECT_EQ(parser_xp(), xp);
}

TEST_F(CommitWatcher, ARepositoryWithoutCommitsIsSkipped) {
  GitTestRepo empty(true);
  for (int i = 0; i < 2; ++i) {
    const CommitCheck c = check_commits(empty.path(), std::nullopt, std::nullopt);
    EXPECT_FALSE(c.count);
    EXPECT_FALSE(c.awarded);
  }
}

TEST_F(CommitWatcher, TheStepRunsAsAJobAndKeepsItsCountInTheView) {
  App app;
  app.workspace_view.workspace_path = repo_.path();
  start_commit_check(app);
  EXPECT_TRUE(app.workspace_view.commit_check_running);
  // A second request while one runs starts nothing.
  start_commit_check(app);
  ASSERT_TRUE(testing::drain_until(app, [&] { return !app.workspace_view.commit_check_running; }));
  EXPECT_EQ(app.workspace_view.head_commit_count, 2u);
  EXPECT_EQ(app.workspace_view.head_commit, repo_.head());
  testing::stop_jobs(app);
}

}  // namespace
}  // namespace mossvane
