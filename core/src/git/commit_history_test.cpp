/*
 * Runs the history reads against small repositories built with git inside the tests, and the
 * parsers also against literal text and bytes. A test makes its commits, reads them back through
 * `read_commit_log`, `read_commit_stat` or `read_commit_files`, and compares the result with what
 * git reports or with values that follow from the setup. The order of steps matters: refs,
 * settings and remotes are put in place before the read that has to see them. Each repository is a
 * local of its test, so the tests share no history.
 */
#include "git/commit_history.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "git_repo.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;

// Empty lines are dropped and a last line without a newline still counts, so the newline that ends
// git's output adds no entry to the expected hashes.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A linear history of `count` commits written through fast-import (one git
// run instead of hundreds).
void import_linear_history(const GitTestRepo& repo, int count) {
  std::string stream;
  for (int i = 1; i <= count; ++i) {
    // `data` takes an exact byte count, so both texts are built first and measured: "commit 1"
    // gives `data 8`, and "1\n" gives `data 2` with its own newline included.
    const std::string message = fmt::format("commit {}", i);
    const std::string content = fmt::format("{}\n", i);
    stream += fmt::format("commit refs/heads/main\nmark :{}\n", i);
    // Each commit is one second later than its parent, so the dates rise along the line.
    stream += fmt::format("author A <a@example.com> {} +0000\n", 1700000000 + i);
    stream += fmt::format("committer A <a@example.com> {} +0000\n", 1700000000 + i);
    stream += fmt::format("data {}\n{}\n", message.size(), message);
    // Commit 1 has no `from` and becomes the root; each later one names the mark before it, which
    // makes the history linear.
    if (i > 1) stream += fmt::format("from :{}\n", i - 1);
    stream += fmt::format("M 100644 inline n.txt\ndata {}\n{}\n", content.size(), content);
  }
  GitRequest request;
  request.args = {"fast-import", "--quiet"};
  request.folder = repo.path();
  request.stdin_bytes = stream;
  const GitOutput out = run_git(request);
  // A failed ASSERT leaves only the function it stands in, and that function has to return void,
  // which is why the helper gives nothing back.
  ASSERT_EQ(out.code, 0) << out.stderr;
  // fast-import writes objects and moves the branch but leaves the index and the working tree as
  // they were; the reset brings both to the new tip before the test checks out or commits.
  repo.git({"reset", "--hard", "-q", "main"});
}

// 405 imported commits, one side commit and one merge make 407, so the limit of 400 really cuts
// the list.
TEST(CommitHistory, MoreThanTheLimitGivesTheNewestInTopologicalOrder) {
  GitTestRepo repo(true);
  import_linear_history(repo, 405);
  // A side branch merged in, so topological order differs from date order.
  repo.git({"checkout", "-q", "-b", "side", "main~3"});
  repo.write("side.txt", "side\n");
  repo.commit_all("side work");
  repo.git({"checkout", "-q", "main"});
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});

  auto log = read_commit_log(repo.path());
  ASSERT_TRUE(log.has_value()) << log.error().text();
  ASSERT_EQ(log->size(), kCommitLogLimit);
  // git's own list is the expectation, with the same order and the same count, so the test also
  // catches a log that has the right commits in another order.
  const std::vector<std::string> expected = lines_of(repo.git({"rev-list", "--topo-order", "-n400", "HEAD"}));
  std::vector<std::string> got;
  for (const CommitRecord& c : *log) got.push_back(c.hash);
  EXPECT_EQ(got, expected);
  // The merge is HEAD, and topological order shows no parent before its children, so it has to
  // come first.
  EXPECT_EQ(log->front().subject, "merge side");
}

// Builds four commits: the root, one on `topic`, one on `main`, and the merge of the two.
TEST(CommitHistory, ParentsRefsAndBodies) {
  GitTestRepo repo;  // root commit "README.md"
  const std::string root = repo.head();
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("t.txt", "t\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "topic work\n\nfirst line\nsecond line\n"});
  repo.git({"checkout", "-q", "main"});
  repo.write("m.txt", "m\n");
  repo.commit_all("main work");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge topic", "topic"});
  // Writes a remote-tracking ref directly, so the merge gets an "origin/main" decoration without
  // any remote to fetch from.
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
  repo.git({"tag", "v1"});

  auto log = read_commit_log(repo.path());
  ASSERT_TRUE(log.has_value()) << log.error().text();
  ASSERT_EQ(log->size(), 4u);
  const CommitRecord& merge = log->front();
  EXPECT_EQ(merge.parents.size(), 2u);
  // Three names point at the merge: main (shown together with HEAD), the tag and origin/main. Only
  // the place of the HEAD entry is checked; the other two may come in either order.
  EXPECT_EQ(merge.refs.size(), 3u) << fmt::format("{}", fmt::join(merge.refs, " | "));
  EXPECT_EQ(merge.refs.front(), "HEAD -> main");
  EXPECT_NE(std::find(merge.refs.begin(), merge.refs.end(), "tag: v1"), merge.refs.end());
  EXPECT_NE(std::find(merge.refs.begin(), merge.refs.end(), "origin/main"), merge.refs.end());
  EXPECT_EQ(merge.body, "");
  EXPECT_EQ(merge.author_email, "test@mossvane.invalid") << "the isolated git identity";

  // Found by its subject, so the test does not depend on which of the merge's two parents is
  // listed first.
  auto topic =
      std::find_if(log->begin(), log->end(), [](const CommitRecord& c) { return c.subject == "topic work"; });
  ASSERT_NE(topic, log->end());
  EXPECT_EQ(topic->body, "first line\nsecond line");
  EXPECT_EQ(topic->refs, std::vector<std::string>{"topic"});

  EXPECT_EQ(log->back().hash, root);
  EXPECT_TRUE(log->back().parents.empty());
  EXPECT_FALSE(log->back().date_text.empty());
  // An age is filled in only when the date parsed, so this shows that git's real date format is
  // understood and not just passed through as raw text.
  EXPECT_FALSE(log->back().relative_age.empty());
}

TEST(CommitHistory, StatisticsOfACommit) {
  GitTestRepo repo;
  repo.write("three.txt", "a\nb\nc\n");
  const std::string three = repo.commit_all("three lines");
  const CommitStat stat = read_commit_stat(repo.path(), three);
  EXPECT_EQ(stat, (CommitStat{true, 1, 3, 0}));

  // A commit that changes nothing has no summary line, so it reads the same as the unknown hash
  // below: all zeros with `found` false.
  repo.git({"commit", "-q", "--allow-empty", "-m", "nothing"});
  EXPECT_EQ(read_commit_stat(repo.path(), repo.head()), CommitStat{}) << "no summary line: not found";
  EXPECT_EQ(read_commit_stat(repo.path(), "0123456789abcdef0123456789abcdef01234567"), CommitStat{});

  // Covers a blank line in front, a missing insertions part, which has to read as 0, and a
  // carriage return at the end.
  EXPECT_EQ(parse_commit_shortstat("\n 2 files changed, 1 deletion(-)\r\n"), (CommitStat{true, 2, 0, 1}));
  EXPECT_EQ(parse_commit_shortstat("no summary here\n"), CommitStat{});
}

TEST(CommitHistory, ChangedFilesOfACommit) {
  GitTestRepo repo;
  std::string body;
  // Forty distinct lines give rename detection plenty of content to match the moved file by.
  for (int i = 0; i < 40; ++i) body += fmt::format("line {} of a file long enough to be recognised\n", i);
  repo.write("old name.txt", body);
  repo.write("gone.txt", "bye\n");
  repo.commit_all("add files");
  repo.git({"mv", "old name.txt", "new name.txt"});
  repo.git({"rm", "-q", "gone.txt"});
  repo.write("README.md", "changed\n");
  const std::string moved = repo.commit_all("move");

  auto files = read_commit_files(repo.path(), moved);
  ASSERT_TRUE(files.has_value()) << files.error().text();
  // Three entries for four touched paths: the rename joins the old and the new name in one.
  ASSERT_EQ(files->size(), 3u);
  int renames = 0;
  for (const CommitFileChange& f : *files) {
    // Only the first letter is compared, because a rename's status carries its similarity score
    // after the R.
    if (f.status.starts_with("R")) {
      ++renames;
      EXPECT_EQ(f.path, "new name.txt");
      EXPECT_EQ(f.old_path, std::optional<std::string>("old name.txt"));
    } else if (f.path == "gone.txt") {
      EXPECT_EQ(f.status, "D");
    } else {
      EXPECT_EQ(f.path, "README.md");
      EXPECT_EQ(f.status, "M");
    }
  }
  EXPECT_EQ(renames, 1);

  // The commit without parents is the one that added README.md; it has nothing to be compared
  // with, so its file has to come back as added.
  const std::string root = lines_of(repo.git({"rev-list", "--max-parents=0", "HEAD"})).at(0);
  auto root_files = read_commit_files(repo.path(), root);
  ASSERT_TRUE(root_files.has_value());
  ASSERT_EQ(root_files->size(), 1u);
  EXPECT_EQ(root_files->front(), (CommitFileChange{"A", "README.md", std::nullopt}));

  auto bad = read_commit_files(repo.path(), "not-a-commit");
  ASSERT_FALSE(bad.has_value());
  EXPECT_FALSE(bad.error().text().empty());
}

TEST(CommitHistory, FileListCutShortDropsTheLastEntry) {
  using C = CommitFileChange;
  // The length is given because a plain C string would end at the first NUL. The 11 bytes take in
  // the literal's closing NUL, so "b" is a complete old path and only the new path is absent; the
  // whole rename is dropped.
  EXPECT_EQ(parse_commit_files(std::string("M\0a\0R100\0b", 11)), (std::vector<C>{{"M", "a", std::nullopt}}));
  // The second entry here is just an empty status, which must not become a change.
  EXPECT_EQ(parse_commit_files(std::string("A\0x\0\0", 5)), (std::vector<C>{{"A", "x", std::nullopt}}));
}

TEST(CommitHistory, EmptyRepositoryFailsWithGitsMessage) {
  GitTestRepo repo(true);
  auto log = read_commit_log(repo.path());
  ASSERT_FALSE(log.has_value());
  EXPECT_NE(log.error().text().find("does not have any commits"), std::string::npos) << log.error().text();
}

TEST(CommitHistory, RepositoryConfigChangesNothing) {
  GitTestRepo repo;
  repo.write("a.txt", "1\n2\n");
  repo.commit_all("two lines\n\nCo-authored-by: Sam Roe <sam@example.com>");
  repo.git({"tag", "t"});
  const std::string head = repo.head();
  // The plain results are taken before any setting changes, as they are what the later reads are
  // compared with.
  auto plain_log = read_commit_log(repo.path());
  const CommitStat plain_stat = read_commit_stat(repo.path(), head);
  auto plain_files = read_commit_files(repo.path(), head);

  repo.git({"config", "color.ui", "always"});
  repo.git({"config", "log.showSignature", "true"});
  // With full decoration git would write the tag as "refs/tags/t", so the refs would differ if
  // this setting got through.
  repo.git({"config", "log.decorate", "full"});
  auto log = read_commit_log(repo.path());
  ASSERT_TRUE(log.has_value() && plain_log.has_value());
  EXPECT_EQ(*log, *plain_log);
  EXPECT_EQ(read_commit_stat(repo.path(), head), plain_stat);
  // Pins the real numbers, since two reads that both found nothing would also be equal.
  EXPECT_EQ(plain_stat, (CommitStat{true, 1, 2, 0}));
  ASSERT_TRUE(plain_files.has_value());
  EXPECT_EQ(read_commit_files(repo.path(), head).value(), *plain_files);
}

// One remote address and the web address it should give; an empty `web` means the remote is
// refused.
struct RemoteCase {
  const char* remote;
  std::optional<std::string> web;
};

TEST(CommitHistory, RemoteForms) {
  // The github.company.com row shows that the whole host has to match, not just its beginning.
  const RemoteCase cases[] = {
      {"git@github.com:owner/repo.git", "https://github.com/owner/repo"},
      {"https://github.com/owner/repo/", "https://github.com/owner/repo"},
      {"https://github.com/owner/repo.git", "https://github.com/owner/repo"},
      {"ssh://git@github.com/owner/repo.git", "https://github.com/owner/repo"},
      {"git@gitlab.com:owner/repo.git", std::nullopt},
      {"https://gitlab.com/owner/repo", std::nullopt},
      {"https://github.company.com/owner/repo", std::nullopt},
      {"/srv/git/repo.git", std::nullopt},
  };
  for (const RemoteCase& c : cases) {
    EXPECT_EQ(github_web_url(c.remote, "https://github.com"), c.web) << c.remote;
  }
  // Another host works the same way, and the slash at the end of `web_host` must not be doubled in
  // the result.
  EXPECT_EQ(github_web_url("git@ghe.example:team/app.git", "https://ghe.example/"),
            std::optional<std::string>("https://ghe.example/team/app"));
}

TEST(CommitHistory, OriginRemoteOfARepository) {
  GitTestRepo repo;
  EXPECT_EQ(read_remote_web_url(repo.path(), "https://github.com"), std::nullopt) << "no origin";
  repo.git({"remote", "add", "origin", "git@github.com:owner/repo.git"});
  EXPECT_EQ(read_remote_web_url(repo.path(), "https://github.com"),
            std::optional<std::string>("https://github.com/owner/repo"));
  // The remote is read anew on each call, so a changed origin shows at once.
  repo.git({"remote", "set-url", "origin", "https://example.org/owner/repo.git"});
  EXPECT_EQ(read_remote_web_url(repo.path(), "https://github.com"), std::nullopt);
}

}  // namespace
}  // namespace mossvane
