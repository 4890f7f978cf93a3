/*
 * Runs the copy on small temporary trees and checks the files on disk together with the counts.
 */
#include "store/tree_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(TreeCopy, CopiesOnlyWhatIsMissing) {
  testing::TempDir tmp;
  tmp.write("old/a.txt", "new a");
  tmp.write("old/sub/b.txt", "b");
  tmp.write("new/a.txt", "mine");
  CopyCounts counts;
  ASSERT_TRUE(copy_tree_missing(tmp / "old", tmp / "new", counts));
  EXPECT_EQ(tmp.read("new/a.txt"), "mine");
  EXPECT_EQ(tmp.read("new/sub/b.txt"), "b");
  EXPECT_EQ(counts.copied, 1u);
  EXPECT_EQ(counts.skipped, 1u);

  // The second run finds both files in place, so a.txt and sub/b.txt are the 2 skipped; folders
  // are not counted.
  CopyCounts again;
  ASSERT_TRUE(copy_tree_missing(tmp / "old", tmp / "new", again));
  EXPECT_EQ(again.copied, 0u);
  EXPECT_EQ(again.skipped, 2u);
}

TEST(TreeCopy, NeverFollowsALinkInsideTheSource) {
  testing::TempDir tmp;
  tmp.write("secret/key.txt", "private");
  tmp.write("old/plain.txt", "p");
  fs::create_directory_symlink(tmp / "secret", tmp / "old" / "linked-dir");
  fs::create_symlink(tmp / "secret" / "key.txt", tmp / "old" / "linked-file");
  CopyCounts counts;
  ASSERT_TRUE(copy_tree_missing(tmp / "old", tmp / "new", counts));
  EXPECT_TRUE(fs::exists(tmp / "new" / "plain.txt"));
  // symlink_status looks at the name itself, so a copied link would be noticed even if it were
  // dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "new" / "linked-dir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "new" / "linked-file")));
  EXPECT_EQ(counts.copied, 1u);
  EXPECT_EQ(counts.skipped, 2u);
}

// The destination is created before the source is listed, so "new" exists although the call fails.
TEST(TreeCopy, AnUnreadableSourceIsAnError) {
  testing::TempDir tmp;
  CopyCounts counts;
  EXPECT_FALSE(copy_tree_missing(tmp / "missing", tmp / "new", counts));
}

}  // namespace
}  // namespace mossvane
