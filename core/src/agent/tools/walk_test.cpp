#include "agent/tools/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::set<std::string> rels(const WalkResult& result) {
  std::set<std::string> out;
  for (const WalkEntry& entry : result.entries) out.insert(entry.rel);
  return out;
}

TEST(Walk, CapIsExactAndReported) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) dir.write("d" + std::to_string(i % 2) + "/f" + std::to_string(i), "x");
  WalkResult exact = walk_workspace_files(dir.path(), dir.path(), 5);
  EXPECT_EQ(exact.entries.size(), 5u);
  EXPECT_FALSE(exact.capped);
  dir.write("extra", "x");
  WalkResult capped = walk_workspace_files(dir.path(), dir.path(), 5);
  EXPECT_EQ(capped.entries.size(), 5u);
  EXPECT_TRUE(capped.capped);
}

TEST(Walk, SkipsToolFoldersByExactNameAndNeverFollowsLinks) {
  TempDir dir;
  dir.write("src/a.rs", "x");
  dir.write("src/target/skipped.rs", "x");
  dir.write("node_modules/p/index.js", "x");
  dir.write(".git/config", "x");
  dir.write(".mossvane/cache/x.json", "x");
  dir.write("Target/kept.rs", "x");
  dir.write("target", "a file named target is listed");  // a file, not a folder
  TempDir outside;
  outside.write("secret.rs", "x");
  fs::create_symlink(outside / "secret.rs", dir / "link.rs");
  fs::create_directory_symlink(outside.path(), dir / "linkdir");
  WalkResult result = walk_workspace_files(dir.path(), dir.path(), 100);
  EXPECT_EQ(rels(result), (std::set<std::string>{"src/a.rs", "Target/kept.rs", "target"}));
  for (const WalkEntry& entry : result.entries) EXPECT_TRUE(fs::is_regular_file(entry.path)) << entry.path;
}

TEST(Walk, ScopeBelowRootAndSingleFileScope) {
  TempDir dir;
  dir.write("a/b/c.rs", "x");
  dir.write("a/d.rs", "x");
  dir.write("e.rs", "x");
  EXPECT_EQ(rels(walk_workspace_files(dir / "a", dir.path(), 100)),
            (std::set<std::string>{"a/b/c.rs", "a/d.rs"}));
  // A single file is returned even with a cap of 0.
  WalkResult single = walk_workspace_files(dir / "e.rs", dir.path(), 0);
  ASSERT_EQ(single.entries.size(), 1u);
  EXPECT_EQ(single.entries[0].rel, "e.rs");
  EXPECT_FALSE(single.capped);
  // The starting folder is walked even when its own name is a skipped one.
  dir.write("vendor/v.rs", "x");
  EXPECT_EQ(rels(walk_workspace_files(dir / "vendor", dir.path(), 100)),
            (std::set<std::string>{"vendor/v.rs"}));
  // A missing scope gives nothing.
  EXPECT_TRUE(walk_workspace_files(dir / "missing", dir.path(), 100).entries.empty());
}

TEST(Walk, ScopeGivenThroughALinkIsResolvedFirst) {
  TempDir dir;
  dir.write("real/x.rs", "x");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  WalkResult result = walk_workspace_files(dir / "alias", dir.path(), 100);
  EXPECT_EQ(rels(result), (std::set<std::string>{"real/x.rs"}));
}

TEST(Walk, StopsWhenCancelled) {
  TempDir dir;
  dir.write("a.rs", "x");
  std::atomic<bool> cancel{true};
  WalkResult result = walk_workspace_files(dir.path(), dir.path(), 100, &cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.entries.empty());
}

}  // namespace
}  // namespace mossvane
