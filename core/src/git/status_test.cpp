/*
 * Checks the status code at two levels. The first tests feed hand-built text to the porcelain v2
 * parser, the numstat parser and the summary writer, so malformed records can be tried without
 * git. The later ones call read_git_status on temporary repositories prepared with real git
 * commands, where status letters, line counts and paths have to agree. Scripted runners stand in
 * for git where a particular failure or the exact requests matter.
 */
#include "git/status.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "git_repo.hpp"

namespace mossvane {
namespace {

using testing::git_output;
using testing::GitTestRepo;
using testing::ScriptedGitRunner;

// Builds input shaped like git's -z output, with a NUL after each record, the last included.
// push_back is used because appending the literal "\0" would add nothing.
std::string records(std::initializer_list<std::string> list) {
  std::string out;
  for (const auto& r : list) {
    out += r;
    out.push_back('\0');
  }
  return out;
}

// The result points into the given vector, so it lasts only as long as that vector stays alive and
// unmodified. Null means the path is absent, which some tests assert on purpose.
const GitStatusEntry* find(const std::vector<GitStatusEntry>& list, const std::string& path) {
  for (const auto& e : list) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

TEST(StatusParse, HeadersAndRecords) {
  const auto snap = parse_status_porcelain_v2(records({
      "# branch.oid 0123",
      "# branch.head feature",
      "# branch.upstream origin/feature",
      "# branch.ab +3 -1",
      "1 MM N... 100644 100644 100644 aaaa bbbb dir/with  two spaces.txt",
      "2 R. N... 100644 100644 100644 aaaa bbbb R100 new name.txt",
      "old name.txt",
      "u AA N... 100644 100644 100644 100644 h1 h2 h3 both added.txt",
      "u UD N... 100644 100644 000000 100644 h1 h2 h3 gone.txt",
      "? fresh file.txt",
      "! build/",
      "x unknown record",
      "?",
      "1 M",
  }));
  EXPECT_EQ(snap.branch, std::optional<std::string>("feature"));
  EXPECT_EQ(snap.upstream, std::optional<std::string>("origin/feature"));
  EXPECT_EQ(snap.ahead, 3u);
  EXPECT_EQ(snap.behind, 1u);

  // The MM record and the rename count as staged. The two "u" records must not show up here,
  // although their letters are not dots.
  ASSERT_EQ(snap.staged.size(), 2u);
  EXPECT_EQ(snap.staged[0].path, "dir/with  two spaces.txt");
  EXPECT_EQ(snap.staged[0].index_status, 'M');
  // One "MM" record becomes two entries, and each keeps just its own side: the staged one reads
  // 'M' and '.', the unstaged one '.' and 'M'.
  EXPECT_EQ(snap.staged[0].worktree_status, '.');
  EXPECT_EQ(snap.staged[1].path, "new name.txt");
  // With -z the old name of a rename arrives as a record of its own after the "2" record. The
  // parser has to consume it there, or "old name.txt" would be read as a record type.
  EXPECT_EQ(snap.staged[1].orig_path, std::optional<std::string>("old name.txt"));
  EXPECT_EQ(snap.staged[1].index_status, 'R');

  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_EQ(snap.unstaged[0].path, "dir/with  two spaces.txt");
  EXPECT_EQ(snap.unstaged[0].index_status, '.');
  EXPECT_EQ(snap.unstaged[0].worktree_status, 'M');

  // The pairs AA and UD are both folded into U/U, so callers can recognise a conflict without
  // knowing git's different unmerged pairs.
  ASSERT_EQ(snap.conflicted.size(), 2u);
  for (const auto& c : snap.conflicted) {
    EXPECT_EQ(c.index_status, 'U');
    EXPECT_EQ(c.worktree_status, 'U');
  }
  EXPECT_EQ(snap.conflicted[0].path, "both added.txt");
  EXPECT_EQ(snap.conflicted[1].path, "gone.txt");

  // The unknown "x" record, the bare "?" and the cut-off "1 M" add no entry and do not stop the
  // parse; a single untracked file remains.
  ASSERT_EQ(snap.untracked.size(), 1u);
  EXPECT_EQ(snap.untracked[0].path, "fresh file.txt");
  EXPECT_EQ(snap.untracked[0].index_status, '?');
  EXPECT_EQ(snap.ignored, std::vector<std::string>{"build/"});
}

TEST(StatusParse, BranchEdgeCases) {
  // The two halves of branch.ab are read independently: "x" is no number and leaves ahead at 0,
  // while "-7" still gives behind 7.
  auto detached = parse_status_porcelain_v2(records({"# branch.head (detached)", "# branch.ab x -7"}));
  EXPECT_FALSE(detached.branch.has_value());
  EXPECT_EQ(detached.ahead, 0u);
  EXPECT_EQ(detached.behind, 7u);
  // With one token the line is dropped as a whole, so ahead stays 0 and does not become 2.
  auto one_token = parse_status_porcelain_v2(records({"# branch.ab +2"}));
  EXPECT_EQ(one_token.ahead, 0u);
  // The input ends where the old name should follow. The entry is kept, just without an orig_path.
  auto trailing_rename = parse_status_porcelain_v2(records({"2 R. N... 1 1 1 a b R90 only.txt"}));
  ASSERT_EQ(trailing_rename.staged.size(), 1u);
  EXPECT_FALSE(trailing_rename.staged[0].orig_path.has_value());
}

TEST(StatusParse, Numstat) {
  // The NULs are added as one-character strings because a literal appended to a std::string ends
  // at its first NUL.
  const std::string z = "3\t1\tplain.txt" + std::string(1, '\0') + "-\t-\tlogo.png" + std::string(1, '\0') +
                        "0\t2\t" + std::string(1, '\0') + "old.txt" + std::string(1, '\0') + "new.txt" +
                        std::string(1, '\0') + "x\t1\tbad.txt" + std::string(1, '\0') + "+4\t0\ttab\tname" +
                        std::string(1, '\0') + "1\t1\tplain.txt" + std::string(1, '\0');
  const auto counts = parse_numstat(z);
  // plain.txt occurs twice, first as 3/1 and last as 1/1; the later record replaces the earlier
  // one.
  EXPECT_EQ(counts.at("plain.txt"),
            std::make_pair(std::optional<std::uint32_t>(1), std::optional<std::uint32_t>(1)));
  // Git prints "-" for both counts of a binary file. The path still gets a key, with two empty
  // counts, which differs from having no key.
  EXPECT_EQ(counts.at("logo.png"),
            std::make_pair(std::optional<std::uint32_t>(), std::optional<std::uint32_t>()));
  // A rename leaves the path field empty after the second tab and sends the old and new names as
  // the next two records. The counts are filed under the new name.
  EXPECT_EQ(counts.at("new.txt"),
            std::make_pair(std::optional<std::uint32_t>(0), std::optional<std::uint32_t>(2)));
  EXPECT_EQ(counts.count("old.txt"), 0u);
  EXPECT_EQ(counts.count("bad.txt"), 0u);
  // The path is everything after the second tab, so a tab inside the name survives. A leading plus
  // sign is accepted in the count.
  EXPECT_EQ(counts.at("tab\tname").first, std::optional<std::uint32_t>(4));
}

TEST(StatusSummary, Texts) {
  GitStatusSnapshot snap;
  EXPECT_EQ(git_status_summary(snap), "Not a git repository.");
  snap.is_repo = true;
  EXPECT_EQ(git_status_summary(snap), "branch: (detached)\nupstream: -\nahead: 0  behind: 0\nclean\n");
  snap.branch = "main";
  snap.upstream = "origin/main";
  snap.ahead = 2;
  snap.staged.push_back({"a.txt", std::nullopt, 1, 0, 'M', '.'});
  snap.untracked.push_back({"b.txt", std::nullopt, std::nullopt, std::nullopt, '?', '?'});
  snap.ignored.push_back("c.log");
  // The ignored file c.log is left out of the text, and sections without entries, such as
  // unstaged, get no heading.
  EXPECT_EQ(
      git_status_summary(snap),
      "branch: main\nupstream: origin/main\nahead: 2  behind: 0\nstaged:\n  a.txt\nuntracked:\n  b.txt\n");
  // An error replaces the whole summary, even though the snapshot still holds a branch and
  // entries.
  snap.error = "fatal: broken";
  EXPECT_EQ(git_status_summary(snap), "fatal: broken");
}

TEST(ReadGitStatus, StagedUnstagedUntrackedRenamedIgnored) {
  GitTestRepo repo;
  repo.write("a.txt", "1\n2\n3\n");
  repo.write("b.txt", "x\ny\n");
  repo.write("old name.txt", "keep\nthese\nlines\n");
  repo.write(".gitignore", "*.log\n");
  // The length is given explicitly because the content starts with a NUL. That NUL is also what
  // makes git treat the file as binary.
  repo.write("logo.bin", std::string("\0\1\2", 3));
  repo.commit_all("base");

  // a.txt has three lines in the commit, four in the index and six on disk. Staged therefore
  // counts +1 (commit to index) and unstaged +2 (index to disk), not +3.
  repo.write("a.txt", "1\n2\n3\n4\n");
  repo.git({"add", "a.txt"});
  repo.write("a.txt", "1\n2\n3\n4\n5\n6\n");  // staged and then edited again
  // Against the committed x, y this removes y and adds z and w, hence 2 additions and 1 deletion
  // below.
  repo.write("b.txt", "x\nz\nw\n");
  repo.git({"mv", "old name.txt", "new name.txt"});
  repo.write("logo.bin", std::string("\0\3\2\1", 4));
  repo.git({"add", "logo.bin"});
  repo.write("fresh.txt", "new\n");
  repo.write("debug.log", "noise\n");

  const auto snap = read_git_status(repo.path());
  // The streamed message is evaluated only if the assertion fails, that is, only when there is an
  // error to dereference.
  ASSERT_FALSE(snap.error.has_value()) << *snap.error;
  EXPECT_TRUE(snap.is_repo);
  EXPECT_EQ(snap.branch, std::optional<std::string>("main"));
  EXPECT_FALSE(snap.upstream.has_value());

  const auto* a_staged = find(snap.staged, "a.txt");
  const auto* a_unstaged = find(snap.unstaged, "a.txt");
  ASSERT_TRUE(a_staged && a_unstaged);
  EXPECT_EQ(a_staged->additions, std::optional<std::uint32_t>(1));
  EXPECT_EQ(a_unstaged->additions, std::optional<std::uint32_t>(2));
  EXPECT_EQ(a_unstaged->index_status, '.');
  EXPECT_EQ(a_unstaged->worktree_status, 'M');

  const auto* b = find(snap.unstaged, "b.txt");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->additions, std::optional<std::uint32_t>(2));
  EXPECT_EQ(b->deletions, std::optional<std::uint32_t>(1));
  EXPECT_EQ(find(snap.staged, "b.txt"), nullptr);

  const auto* renamed = find(snap.staged, "new name.txt");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->index_status, 'R');
  EXPECT_EQ(renamed->orig_path, std::optional<std::string>("old name.txt"));
  // The move left the content alone, so the counts are a known zero, unlike the missing counts of
  // the binary file below.
  EXPECT_EQ(renamed->additions, std::optional<std::uint32_t>(0));
  EXPECT_EQ(renamed->deletions, std::optional<std::uint32_t>(0));

  const auto* bin = find(snap.staged, "logo.bin");
  ASSERT_TRUE(bin);
  EXPECT_FALSE(bin->additions.has_value());
  EXPECT_FALSE(bin->deletions.has_value());

  ASSERT_EQ(snap.untracked.size(), 1u);
  EXPECT_EQ(snap.untracked[0].path, "fresh.txt");
  EXPECT_FALSE(snap.untracked[0].additions.has_value());
  EXPECT_EQ(snap.ignored, std::vector<std::string>{"debug.log"});
  EXPECT_TRUE(snap.conflicted.empty());
  // Both sides are resolved first, since the temporary folder may be reached through a symbolic
  // link while git prints the real path.
  EXPECT_EQ(std::filesystem::canonical(snap.repo_root), std::filesystem::canonical(repo.path()));
}

TEST(ReadGitStatus, ConflictedPaths) {
  GitTestRepo repo;
  repo.write("both.txt", "base\n");
  repo.write("modify-delete.txt", "base\n");
  repo.commit_all("base");
  // The two branches are set up to collide in three ways: both.txt is modified on both, added.txt
  // is added on both, and modify-delete.txt is changed on main but deleted on other.
  repo.git({"checkout", "-q", "-b", "other"});
  repo.write("both.txt", "other\n");
  repo.write("added.txt", "other\n");
  repo.git({"rm", "-q", "modify-delete.txt"});
  repo.commit_all("other");
  repo.git({"checkout", "-q", "main"});
  repo.write("both.txt", "main\n");
  repo.write("added.txt", "main\n");
  repo.write("modify-delete.txt", "changed\n");
  repo.commit_all("main");
  // The merge has to stop with conflicts, so its exit code is checked here; a merge that succeeded
  // would leave nothing to test.
  EXPECT_NE(repo.try_git({"merge", "other"}).code, 0);

  const auto snap = read_git_status(repo.path());
  ASSERT_FALSE(snap.error.has_value());
  std::vector<std::string> paths;
  for (const auto& c : snap.conflicted) {
    paths.push_back(c.path);
    EXPECT_EQ(c.index_status, 'U');
    EXPECT_EQ(c.worktree_status, 'U');
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"added.txt", "both.txt", "modify-delete.txt"}));
  EXPECT_TRUE(snap.staged.empty());
  EXPECT_NE(git_status_summary(snap).find("conflicted:\n"), std::string::npos);
}

TEST(ReadGitStatus, FromASubfolderPathsStayRelativeToTheTop) {
  GitTestRepo repo;
  repo.write("sub/inner/x.txt", "x\n");
  repo.commit_all("sub");
  repo.write("sub/inner/x.txt", "y\n");
  repo.write("top.txt", "t\n");
  const auto snap = read_git_status(repo / "sub/inner");
  ASSERT_FALSE(snap.error.has_value());
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_EQ(snap.unstaged[0].path, "sub/inner/x.txt");
  ASSERT_EQ(snap.untracked.size(), 1u);
  EXPECT_EQ(snap.untracked[0].path, "top.txt");
  // Entry paths are relative to the repository's top, not to the folder that was queried, so
  // status_entry_path is needed to reach the file on disk.
  EXPECT_TRUE(std::filesystem::equivalent(status_entry_path(snap, snap.untracked[0].path), repo / "top.txt"));
  // Line counts match from below the top too, even where the user's git
  // prints diff paths relative to the folder it runs in.
  repo.git({"config", "diff.relative", "true"});
  // With diff.relative on, plain git would name the file x.txt from here, which would not match
  // the status path sub/inner/x.txt and would leave the counts empty.
  const auto counted = read_git_status(repo / "sub/inner");
  ASSERT_EQ(counted.unstaged.size(), 1u);
  EXPECT_EQ(counted.unstaged[0].additions, 1u);
  EXPECT_EQ(counted.unstaged[0].deletions, 1u);
}

TEST(ReadGitStatus, CleanTreeAndUserConfigThatWouldCorruptParsing) {
  GitTestRepo repo;
  // "always" makes git write colour codes even into a pipe, where they would end up inside the
  // parsed fields.
  repo.git({"config", "color.ui", "always"});
  repo.git({"config", "color.status", "always"});
  // This names the program "false" as the diff tool, so a diff that honoured the setting would
  // fail.
  repo.git({"config", "diff.external", "false"});
  // Quoting would turn the non-ASCII bytes of the file name into octal escapes, and the path
  // comparison below would fail.
  repo.git({"config", "core.quotePath", "true"});
  repo.write("ünïcode name.txt", "1\n");
  repo.commit_all("unicode");
  auto snap = read_git_status(repo.path());
  ASSERT_FALSE(snap.error.has_value());
  // "clean\n" is six characters long, so this looks at the end of the summary and ignores the
  // branch lines before it.
  EXPECT_EQ(git_status_summary(snap).substr(git_status_summary(snap).size() - 6), "clean\n");

  repo.write("ünïcode name.txt", "1\n2\n");
  snap = read_git_status(repo.path());
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_EQ(snap.unstaged[0].path, "ünïcode name.txt");
  EXPECT_EQ(snap.unstaged[0].additions, std::optional<std::uint32_t>(1));
}

TEST(ReadGitStatus, Failures) {
  testing::isolate_git_environment();
  testing::TempDir not_repo;
  // A ceiling keeps git from finding a repository above the temp folder.
  ::setenv("GIT_CEILING_DIRECTORIES", not_repo.path().parent_path().c_str(), 1);
  const auto snap = read_git_status(not_repo.path());
  ::unsetenv("GIT_CEILING_DIRECTORIES");
  ASSERT_TRUE(snap.error.has_value());
  EXPECT_NE(snap.error->find("not a git repository"), std::string::npos) << *snap.error;
  EXPECT_FALSE(snap.is_repo);
  EXPECT_EQ(git_status_summary(snap), *snap.error);

  ScriptedGitRunner silent;
  // Git fails without a word on stderr, so the error text has to be made from the exit code.
  silent.push(git_output(128, "", ""));
  const auto failed = read_git_status("/tmp", silent);
  EXPECT_EQ(failed.error, std::optional<std::string>("git status exited with code 128"));
  EXPECT_EQ(silent.requests.size(), 1u);  // no counts read after a failure

  ProcessGitRunner missing([](std::chrono::milliseconds) {}, "mossvane-no-git-here");
  const auto no_git = read_git_status("/tmp", missing);
  ASSERT_TRUE(no_git.error.has_value());
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(no_git.error->rfind("Git is not installed, or is not on PATH", 0), 0u);
}

TEST(ReadGitStatus, FailingNumstatOnlyLeavesCountsEmpty) {
  ScriptedGitRunner runner;
  // The replies are consumed in order: the status, the top folder, then two count reads, the last
  // of which fails with 129. The snapshot must still be usable, with the counts missing.
  runner.push(git_output(0, records({"# branch.head main", "1 .M N... 1 1 1 a b f.txt"}), ""));
  runner.push(git_output(0, "/repo\n", ""));
  runner.push(git_output(0, "", ""));
  runner.push(git_output(129, "", "boom"));
  const auto snap = read_git_status("/repo", runner);
  EXPECT_TRUE(snap.is_repo);
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_FALSE(snap.unstaged[0].additions.has_value());
  EXPECT_EQ(snap.repo_root, std::filesystem::path("/repo"));
  // The counts are read at the top folder.
  EXPECT_EQ(runner.requests[2].folder, std::filesystem::path("/repo"));
  // Every run is a read-only query.
  for (const auto& r : runner.requests) {
    // The size is asserted first because the next lines index up to args[4].
    ASSERT_GE(r.args.size(), 5u);
    EXPECT_EQ(r.args[1], "core.fsmonitor=");
    // Without this option a status query may take the index lock to save refreshed file times, and
    // could then collide with a git command the user is running.
    EXPECT_EQ(r.args[4], "--no-optional-locks");
  }
}

}  // namespace
}  // namespace mossvane
