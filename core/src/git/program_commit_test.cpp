#include "git/program_commit.hpp"

#include <gtest/gtest.h>

#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;

TEST(ProgramCommitPaths, Table) {
  struct Row {
    std::vector<std::string> own, theirs, commit, left_out;
  };
  const std::vector<Row> rows = {
      {{}, {}, {}, {}},
      {{"calc.py"}, {}, {"calc.py"}, {}},
      // The operator's files are never the program's to commit.
      {{"calc.py"}, {"test_calc.py", "notes.txt"}, {"calc.py"}, {}},
      // Changed by both: left out, and named so the caller can say so.
      {{"calc.py", "test_calc.py"}, {"test_calc.py"}, {"calc.py"}, {"test_calc.py"}},
      // Each once, first order kept; "./" and empty names are no different paths.
      {{"b.py", "./a.py", "b.py", "", "a.py"}, {}, {"b.py", "a.py"}, {}},
      {{"x.py"}, {"./x.py"}, {}, {"x.py"}},
      // The product's own state never lands in a commit.
      {{".mossvane/claims.json", ".mossvane", "src/.mossvane.txt"}, {}, {"src/.mossvane.txt"}, {}},
  };
  for (const Row& r : rows) {
    const ProgramCommitPaths got = program_commit_paths(r.own, r.theirs);
    EXPECT_EQ(got.commit, r.commit) << ::testing::PrintToString(r.own);
    EXPECT_EQ(got.left_out, r.left_out) << ::testing::PrintToString(r.own);
  }
}

// A checkout as an operator leaves it: a staged change, an edited tracked
// file, an untracked note; then the program's own edit, new file and
// deletion.
struct DirtyCheckout {
  GitTestRepo repo;
  DirtyCheckout() {
    repo.write("calc.py", "def add(a, b):\n    return a - b\n");
    repo.write("test_calc.py", "assert True\n");
    repo.write("old.py", "gone soon\n");
    repo.write("staged.py", "v1\n");
    repo.commit_all("base");
    // The operator's.
    repo.write("staged.py", "v2 staged by the operator\n");
    repo.git({"add", "staged.py"});
    repo.write("test_calc.py", "assert add(1, 2) == 3\n");
    repo.write("notes.txt", "my notes\n");
    // The program's.
    repo.write("calc.py", "def add(a, b):\n    return a + b\n");
    repo.write("sub dir/new *.py", "def sub(a, b):\n    return a - b\n");
    std::filesystem::remove(repo / "old.py");
  }
};

TEST(CommitProgramPaths, CommitsOnlyItsPathsAndLeavesTheOperatorsAsTheyWere) {
  DirtyCheckout c;
  const std::string before_status = c.repo.git({"status", "--porcelain"});
  auto made = commit_program_paths(c.repo.path(), {"calc.py", "sub dir/new *.py", "old.py", "never.py"},
                                   "campaign(Fix calc): Fix add");
  ASSERT_TRUE(made.has_value()) << made.error().text();
  ASSERT_TRUE(made->has_value());
  EXPECT_EQ((*made)->commit, c.repo.head());
  EXPECT_EQ((*made)->files, (std::vector<std::string>{"calc.py", "sub dir/new *.py", "old.py"}));

  EXPECT_EQ(c.repo.git({"log", "-1", "--format=%s"}), "campaign(Fix calc): Fix add\n");
  EXPECT_EQ(c.repo.git({"show", "--name-status", "--format=", "HEAD"}),
            "M\tcalc.py\nD\told.py\nA\tsub dir/new *.py\n");
  // The operator's staged change is still staged (and not committed), their
  // edit and their note still uncommitted; nothing of the program is left.
  EXPECT_EQ(c.repo.git({"status", "--porcelain"}), "M  staged.py\n M test_calc.py\n?? notes.txt\n");
  EXPECT_NE(before_status, c.repo.git({"status", "--porcelain"}));
  EXPECT_EQ(c.repo.read("test_calc.py"), "assert add(1, 2) == 3\n");
  EXPECT_NE(c.repo.git({"diff", "--cached", "staged.py"}).find("+v2 staged by the operator"),
            std::string::npos);
}

TEST(CommitProgramPaths, NothingToCommitMakesNoCommit) {
  DirtyCheckout c;
  const std::string head = c.repo.head();
  struct Row {
    std::vector<std::string> paths;
  };
  // Paths the checkout holds no change of, ignored paths and product state.
  c.repo.write(".gitignore", "build/\n");
  c.repo.git({"add", ".gitignore"});
  c.repo.git({"commit", "-m", "ignore"});
  const std::string ignored_head = c.repo.head();
  c.repo.write("build/out.o", "x");
  c.repo.write(".mossvane/claims.json", "{}");
  for (const Row& r :
       std::vector<Row>{{{}}, {{"README.md"}}, {{"build/out.o"}}, {{".mossvane/claims.json"}}}) {
    auto made = commit_program_paths(c.repo.path(), r.paths, "campaign: x");
    ASSERT_TRUE(made.has_value()) << made.error().text();
    EXPECT_FALSE(made->has_value()) << ::testing::PrintToString(r.paths);
    EXPECT_EQ(c.repo.head(), ignored_head);
  }
  EXPECT_NE(head, ignored_head);
  auto empty_message = commit_program_paths(c.repo.path(), {"calc.py"}, "  \n");
  ASSERT_FALSE(empty_message.has_value());
  EXPECT_EQ(empty_message.error().text(), "Commit message is empty.");
}

TEST(CommitProgramPaths, PathsAreTheTopFoldersFromASubFolder) {
  GitTestRepo repo;
  repo.write("pkg/mod.py", "x = 1\n");
  repo.commit_all("pkg");
  repo.write("pkg/mod.py", "x = 2\n");
  repo.write("pkg/mine.txt", "operator\n");
  auto made = commit_program_paths(repo / "pkg", {"pkg/mod.py"}, "campaign(P): M");
  ASSERT_TRUE(made.has_value()) << made.error().text();
  ASSERT_TRUE(made->has_value());
  EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "pkg/mod.py\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? pkg/mine.txt\n");
}

TEST(RepositoryRelativePaths, TableFromTheTopAndFromAFolderInside) {
  GitTestRepo repo;
  repo.write("pkg/mod.py", "x = 1\n");
  repo.write("pkg/pkg/deep.py", "y = 1\n");
  repo.commit_all("pkg");
  repo.write("pkg/mod.py", "x = 2\n");
  repo.write("pkg/pkg/deep.py", "y = 2\n");
  repo.write("top.txt", "t\n");
  struct Case {
    std::string folder;
    std::vector<std::string> given;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {"./pkg/mod.py", "pkg/mod.py", ".mossvane/brain/quests.json", ""}, {"pkg/mod.py"}},
      // Workspace-relative names, the product's folder of the workspace dropped.
      {"pkg", {"mod.py", "./mod.py", ".mossvane/x.json", "new.py"}, {"pkg/mod.py", "pkg/new.py"}},
      // Changed only from the top: kept as given; changed under both names:
      // the workspace's reading wins.
      {"pkg", {"top.txt", "pkg/deep.py"}, {"top.txt", "pkg/pkg/deep.py"}},
      // Leaving the workspace stays inside the repository; leaving the
      // repository is dropped.
      {"pkg", {"../top.txt", "../../outside.txt"}, {"top.txt"}},
  };
  for (const Case& c : cases) {
    auto got = repository_relative_paths(c.folder.empty() ? repo.path() : repo / c.folder, c.given);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.want) << c.folder << " " << c.given.front();
  }
  testing::TempDir outside;
  EXPECT_FALSE(repository_relative_paths(outside.path(), {"a"}).has_value());
}

}  // namespace
}  // namespace mossvane
