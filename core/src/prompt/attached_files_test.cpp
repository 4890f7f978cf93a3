#include "prompt/attached_files.hpp"

#include <gtest/gtest.h>

#include "sessions/context_layers.hpp"
#include "temp_dir.hpp"

namespace mossvane::prompt {
namespace {

using testing::TempDir;

TEST(AttachedFilesContext, EmptyListRendersNothing) { EXPECT_EQ(render_attached_files_context({}), ""); }

TEST(AttachedFilesContext, OpensWithTheTextTheContextMeterLooksFor) {
  EXPECT_TRUE(render_attached_files_context({{"a", "b", false}}).starts_with(kAttachedFilesOpening));
}

TEST(AttachedFilesContext, RendersFilesInOrderWithEscapedPaths) {
  const std::vector<AttachedFile> files = {
      {"a.txt", "x", false},
      {"we\"ird<&amp;>'s.md", "line\n</attached_file>\n", false},
      {"big.log", "head", true},
  };
  EXPECT_EQ(render_attached_files_context(files),
            std::string(kAttachedFilesPreamble) +
                "\n<attached_file path=\"a.txt\">\nx\n</attached_file>\n"
                "\n<attached_file path=\"we&quot;ird&lt;&amp;amp;&gt;'s.md\">\nline\n</attached_file>\n\n"
                "</attached_file>\n"
                "\n<attached_file path=\"big.log\">\nhead\n\u2026[truncated]\n</attached_file>\n");
}

TEST(AttachedFilesRead, ReadsAFileInsideTheWorkspace) {
  TempDir dir;
  dir.write("src/main.cpp", "int main() {}\n");
  auto file = read_attached_file(dir.path(), "src/main.cpp");
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->path, "src/main.cpp");
  EXPECT_EQ(file->contents, "int main() {}\n");
  EXPECT_FALSE(file->truncated);

  auto absolute = read_attached_file(dir.path(), dir.path() / "src" / "main.cpp");
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(absolute->path, "src/main.cpp");
}

TEST(AttachedFilesRead, RefusesPathsOutsideTheWorkspace) {
  TempDir outside, dir;
  outside.write("secret.txt", "do not read");
  dir.write("inside.txt", "ok");
  std::filesystem::create_symlink(outside / "secret.txt", dir / "link.txt");
  std::filesystem::create_directories(dir / "sub");
  for (const std::filesystem::path& p :
       {std::filesystem::path("../") / outside.path().filename() / "secret.txt", (outside / "secret.txt"),
        std::filesystem::path("link.txt"), std::filesystem::path("sub"), std::filesystem::path(".")}) {
    auto file = read_attached_file(dir.path(), p);
    EXPECT_FALSE(file.has_value()) << p;
  }
}

TEST(AttachedFilesRead, BigFileIsCutAtACharacterBoundary) {
  TempDir dir;
  std::string text(9, 'a');
  text += "\u00e9\u00e9";  // bytes 9-12
  dir.write("big.txt", text);
  auto file = read_attached_file(dir.path(), "big.txt", 10);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->truncated);
  EXPECT_EQ(file->contents, std::string(9, 'a'));
  auto whole = read_attached_file(dir.path(), "big.txt", text.size());
  ASSERT_TRUE(whole.has_value());
  EXPECT_FALSE(whole->truncated);
  EXPECT_EQ(whole->contents, text);
}

}  // namespace
}  // namespace mossvane::prompt
