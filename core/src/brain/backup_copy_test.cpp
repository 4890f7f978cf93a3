/*
 * Runs brain_summary, json_array_count, copy_brain_categories and copy_folder_counting_files
 * against throwaway directories. The copy tests build a source tree, run one copy and compare a
 * sorted listing of the destination, so an entry too many fails just as one too few does. The
 * refusal tests also look at a directory outside the destination, to which a symbolic link points,
 * or at the place where the refused file would have landed.
 */
#include "brain/backup_copy.hpp"

#include <gtest/gtest.h>

#include "extensions/backup_category.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Relative paths of everything below the root, with a "/" after directories. A root that does not
// exist gives the same empty list as an empty one.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.push_back(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
  }
  // Directory iteration has no defined order; sorting by bytes lets the tests compare against a
  // fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BrainSummary, CountsWhatABrainHolds) {
  testing::TempDir tmp;
  tmp.write("memories.json", "[{}, {}, {}]");
  tmp.write("skills/review/SKILL.md", "x");
  tmp.write("skills/_archived/old/SKILL.md", "x");
  tmp.write("skills/.hidden/SKILL.md", "x");
  tmp.write("skills/loose.md", "x");
  tmp.write("artifacts/one.md", "x");
  tmp.write("artifacts/TWO.MD", "x");
  tmp.write("artifacts/three.markdown", "x");
  // The memories array has three elements. Of the entries under skills only one counts, since the
  // archived folder, the dotted folder and the loose file add nothing, and two of the three
  // artifact files count.
  EXPECT_EQ(brain_summary(tmp.path()), (BrainSummary{3, 1, 0, 2}));

  // The key is there but holds a string, so it counts as 0 and not as an error.
  tmp.write("memories.json", "{\"memories\":\"none\"}");
  tmp.write("agents.json", "{\"schemaVersion\":1,\"agents\":[{},{}]}");
  EXPECT_EQ(json_array_count(tmp.path() / "memories.json", "memories"), 0u);
  EXPECT_EQ(json_array_count(tmp.path() / "agents.json", "agents"), 2u);
  EXPECT_EQ(json_array_count(tmp.path() / "missing.json", "agents"), 0u);
  // A file cut off in the middle counts as 0, not as the elements read before the break.
  tmp.write("broken.json", "[1, 2");
  EXPECT_EQ(json_array_count(tmp.path() / "broken.json", "x"), 0u);

  testing::TempDir bare;
  fs::create_directories(bare.path() / "skills");
  EXPECT_EQ(brain_summary(bare.path()), BrainSummary{});
}

TEST(CopyBrainCategories, SkillsAloneWithoutIndexOrLinks) {
  testing::TempDir src;
  testing::TempDir outside;
  outside.write("secret.txt", "not for the backup");
  src.write("brain.toml", "schema = 1\n");
  src.write(".gitignore", ".index/\n");
  src.write("memories.json", "[]");
  src.write("skills.json", "{}");
  src.write("skills/review/SKILL.md", "# Review\n");
  src.write("skills/review/.index/cache.bin", "derived");
  src.write("artifacts/.index/x", "derived");
  fs::create_symlink(outside.path() / "secret.txt", src.path() / "skills/review/linked.txt");
  fs::create_directory_symlink(outside.path(), src.path() / "skills/elsewhere");

  testing::TempDir dst;
  // Neither "backup" nor "brain" exists yet, so the copy has to create the parents too.
  const fs::path into = dst.path() / "backup/brain";
  auto copied = copy_brain_categories(src.path(), into, {static_cast<std::uint8_t>(BackupCategory::Skills)});
  ASSERT_TRUE(copied.has_value()) << copied.error().text();
  // Asking for skills alone still brings .gitignore, brain.toml and skills.json along. The
  // memories and artifacts stay behind, as do the nested .index folder and both links.
  EXPECT_EQ(tree(into), (std::vector<std::string>{".gitignore", "brain.toml", "skills.json", "skills/",
                                                  "skills/review/", "skills/review/SKILL.md"}));
  EXPECT_EQ(dst.read("backup/brain/skills/review/SKILL.md"), "# Review\n");

  // Every category, with entries missing from the source: they are passed
  // over and the copy goes on.
  testing::TempDir all;
  ASSERT_TRUE(copy_brain_categories(src.path(), all.path(), {0, 1, 2, 3, 4, 9}));
  // The artifacts folder arrives empty because its one child was .index.
  EXPECT_EQ(tree(all.path()),
            (std::vector<std::string>{".gitignore", "artifacts/", "brain.toml", "memories.json",
                                      "skills.json", "skills/", "skills/review/", "skills/review/SKILL.md"}));
}

TEST(CopyBrainCategories, ARestoreNeverWritesThroughALink) {
  testing::TempDir src;
  src.write("skills/review/SKILL.md", "# Review\n");
  src.write("memories.json", "[1]");
  testing::TempDir live;
  testing::TempDir outside;
  fs::create_directories(live.path() / "brain");
  // The two links meet different ends: a linked folder makes the call fail, while a linked file is
  // replaced by a real one.
  fs::create_directory_symlink(outside.path(), live.path() / "brain/skills");
  outside.write("victim.txt", "kept");
  fs::create_symlink(outside.path() / "victim.txt", live.path() / "brain/memories.json");

  auto refused = copy_brain_categories(src.path(), live.path() / "brain", {0, 1});
  EXPECT_FALSE(refused.has_value());
  EXPECT_FALSE(fs::exists(outside.path() / "review"));
  // The file copied before the refusal replaced the link, not its target.
  EXPECT_EQ(outside.read("victim.txt"), "kept");
  EXPECT_FALSE(fs::is_symlink(live.path() / "brain/memories.json"));
  EXPECT_EQ(live.read("brain/memories.json"), "[1]");
}

TEST(CopyBrainCategories, ALinkedFolderAboveTheDestinationIsRefused) {
  testing::TempDir src;
  src.write("memories.json", "[1]");
  testing::TempDir live;
  testing::TempDir outside;
  // The link sits one level above the destination, and "brain" does not exist behind it. Following
  // the link would create that folder outside.
  fs::create_directory_symlink(outside.path(), live.path() / ".mossvane");
  auto refused = copy_brain_categories(src.path(), live.path() / ".mossvane/brain", {0});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("symbolic link"), std::string::npos) << refused.error().text();
  // An empty listing shows that not even a directory was made behind the link.
  EXPECT_TRUE(tree(outside.path()).empty());
}

TEST(CopyBrainCategories, AnOversizedFileIsAnErrorNotARead) {
  testing::TempDir src;
  src.write("memories.json", "");
  // Sparse: no disk space, but its size is over the limit.
  fs::resize_file(src.path() / "memories.json", kMaxBrainFileBytes + 1);
  testing::TempDir live;
  auto refused = copy_brain_categories(src.path(), live.path() / ".mossvane/brain", {0});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("larger than 256 MiB"), std::string::npos) << refused.error().text();
  // The refusal comes without leaving a partial file in the destination.
  EXPECT_FALSE(fs::exists(live.path() / ".mossvane/brain/memories.json"));
}

TEST(CopyFolderCountingFiles, CountsTopLevelFiles) {
  testing::TempDir src;
  src.write("dark.json", "{}");
  src.write("light.json", "{}");
  src.write("extra/a.json", "{}");
  src.write("extra/b.json", "{}");
  src.write("extra/c.json", "{}");
  src.write("extra/.index/skip", "x");
  testing::TempDir dst;
  auto copied = copy_folder_counting_files(src.path(), dst.path() / "themes");
  ASSERT_TRUE(copied.has_value()) << copied.error().text();
  // Five files are copied but only dark.json and light.json lie at the top level, so the count is
  // 2.
  EXPECT_EQ(*copied, 2u);
  EXPECT_EQ(tree(dst.path() / "themes"),
            (std::vector<std::string>{"dark.json", "extra/", "extra/a.json", "extra/b.json", "extra/c.json",
                                      "light.json"}));
  // A missing source is an error, not a count of 0.
  EXPECT_FALSE(copy_folder_counting_files(src.path() / "missing", dst.path() / "x").has_value());
}

}  // namespace
}  // namespace mossvane
