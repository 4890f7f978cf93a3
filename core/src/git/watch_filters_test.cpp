/*
 * Checks the two path tests on a table of relative paths and the folder walk on a small real tree.
 * The table cases need nothing on disk, because the tests compare path components only. For the
 * walk, a fixture builds the tree and collects the watched folders as names relative to its root.
 * Failures to read a folder are injected through the listing function.
 */
#include "git/watch_filters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = "/srv/project";

struct PathCase {
  std::string relative;
  bool noise;
  bool history;
};

class WatchPath : public ::testing::TestWithParam<PathCase> {};

// Each case is put to both tests, so a path that belongs to one group is also shown not to fall
// into the other.
TEST_P(WatchPath, NoiseAndHistory) {
  // For the empty case this gives the root with a trailing separator, whose empty last component
  // must not count as a path below it.
  const fs::path path = kRoot / GetParam().relative;
  EXPECT_EQ(is_ignored_watch_path(kRoot, path), GetParam().noise) << GetParam().relative;
  EXPECT_EQ(touches_git_history(kRoot, path), GetParam().history) << GetParam().relative;
}

// The pairs mark the edges of the rules: "src/.mossvane/x" is not noise because the state folder
// counts only at the top, "Target/x" is not because letter case matters, and ".git/FETCH_HEAD" is
// no history change although its name ends in HEAD.
INSTANTIATE_TEST_SUITE_P(
    Paths, WatchPath,
    ::testing::Values(
        PathCase{".mossvane/brain/x", true, false}, PathCase{".fernvale/y", true, false},
        PathCase{"src/.mossvane/x", false, false}, PathCase{"web/node_modules/pkg/index.js", true, false},
        PathCase{"build/app/target/debug/x", true, false}, PathCase{"Target/x", false, false},
        PathCase{"a/Library", true, false}, PathCase{"dist-app/main.js", true, false},
        PathCase{".git/objects/ab/cdef", true, false}, PathCase{".git/lfs/x", true, false},
        PathCase{".git/index", false, false}, PathCase{".git/HEAD", false, true},
        PathCase{".git/packed-refs", false, true}, PathCase{".git/refs/heads/main", false, true},
        PathCase{".git/refs/remotes/origin/main", false, true}, PathCase{".git/FETCH_HEAD", false, false},
        PathCase{".git", false, false}, PathCase{"", false, false}, PathCase{"src/main.rs", false, false}));

TEST(WatchPath, OutsideTheRootIsNeither) {
  EXPECT_FALSE(is_ignored_watch_path(kRoot, "/srv/other/node_modules/x"));
  EXPECT_FALSE(touches_git_history(kRoot, "/srv/other/.git/HEAD"));
  EXPECT_FALSE(touches_git_history(kRoot, "/srv/project-2/.git/HEAD"));
  // A root written with a trailing separator is the same root.
  EXPECT_TRUE(touches_git_history("/srv/project/", "/srv/project/.git/HEAD"));
}

TEST(WatchPath, ComponentsThatAreNotUtf8AreLeftOut) {
  // Without the bad component, ".git" is first again.
  EXPECT_TRUE(touches_git_history(kRoot, kRoot / "\xff\xfe" / ".git" / "HEAD"));
  // The state folder is noise only as the first component, so this holds only if the bad one in
  // front was dropped.
  EXPECT_TRUE(is_ignored_watch_path(kRoot, kRoot / "\xff" / ".mossvane" / "x"));
}

// A tree with ordinary folders, noise at two depths, git's own folders, and a link to a folder
// that is also reached directly.
struct Tree {
  testing::TempDir dir;
  Tree() {
    for (const char* f : {"src/a/x.txt", "src/b/y.txt", "web/node_modules/pkg/i.js", ".git/objects/ab/c",
                          ".git/refs/heads/main", ".mossvane/brain/b.md", "locked/inner/z.txt"}) {
      dir.write(f, "x");
    }
    // If the walk followed links, "link-to-src" and its two subfolders would appear in the result.
    fs::create_directory_symlink(dir / "src", dir / "link-to-src");
  }
  std::set<std::string> walk(const ListSubfolders& list = list_subfolders) const {
    std::set<std::string> watched;
    watch_folder_tree(
        [&](const fs::path& folder) {
          // `insert` reports false for a name already present, so a folder watched twice fails
          // here even though a set would hide it. The root itself becomes ".".
          EXPECT_TRUE(watched.insert(fs::relative(folder, dir.path()).generic_string()).second);
        },
        dir.path(), dir.path(), list);
    return watched;
  }
};

TEST(WatchFolderTree, WatchesEveryFolderButNoiseAndLinks) {
  Tree tree;
  // Folders only, never files. ".git" and ".git/refs" stay in while ".git/objects" is cut off
  // together with its subfolder.
  const std::set<std::string> expected = {".",    "src",       "src/a",           "src/b",  "web",
                                          ".git", ".git/refs", ".git/refs/heads", "locked", "locked/inner"};
  EXPECT_EQ(tree.walk(), expected);
}

TEST(WatchFolderTree, UnreadableFolderKeepsItsOwnWatch) {
  Tree tree;
  const fs::path locked = tree.dir / "locked";
  auto list = [&](const fs::path& folder) -> Result<std::vector<fs::path>> {
    // The injected error does not depend on file permissions, which would not stop a privileged
    // user. Other folders are listed for real.
    if (folder == locked) return errno_error(EACCES, "read");
    return list_subfolders(folder);
  };
  const auto watched = tree.walk(list);
  EXPECT_TRUE(watched.count("locked"));
  EXPECT_FALSE(watched.count("locked/inner"));
  // A sibling folder is still reached, so one failed listing does not end the walk.
  EXPECT_TRUE(watched.count("src/a"));
}

// The noise rule applies to the starting folder too, measured from the root and not from the start
// itself.
TEST(WatchFolderTree, NoiseStartingFolderIsNotWatched) {
  Tree tree;
  std::vector<fs::path> watched;
  watch_folder_tree([&](const fs::path& f) { watched.push_back(f); }, tree.dir.path(),
                    tree.dir / "web" / "node_modules");
  EXPECT_TRUE(watched.empty());
}

}  // namespace
}  // namespace mossvane
