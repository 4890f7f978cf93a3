/*
 * Checks `is_docs_path` first with a table of accepted and rejected paths, then with a link and
 * with a path that climbs out of the workspace. Each test builds its own temporary root, and the
 * files named are never created, so the answers depend on the path and not on file content.
 */
#include "tools/files/docs_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.hpp"

namespace mossvane {
namespace {
namespace fs = std::filesystem;

TEST(IsDocsPath, AcceptsDocumentFoldersAndExtensions) {
  testing::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "DOCS");
  // The rejected rows are near misses: `docs` lacks the slash, `md` has no dot, and `file.md.bak`
  // ends in `bak`.
  const std::pair<const char*, bool> rows[] = {
      {"DOCS/Guide.PDF", true},
      {"notes/plan.md", true},
      {"./reports/x", true},
      {"artifacts/run/log.json", true},
      {".mossvane/wiki/page.html", true},
      {".mossvane/brain/artifacts/a.bin", true},
      {"README.MD", true},
      {"a/b.mdx", true},
      {"x.rst", true},
      {"y.adoc", true},
      {"z.txt", true},
      {"docs", false},
      {"src/readme.markdown", false},
      {"md", false},
      {"src/main.rs", false},
      {".mossvane/brain/quests.json", false},
      {"src/docs/x.rs", false},
      {"file.md.bak", false},
  };
  for (const auto& [path, expected] : rows) {
    auto r = is_docs_path(root, path);
    ASSERT_TRUE(r) << path << ": " << r.error().text();
    EXPECT_EQ(*r, expected) << path;
  }
}

TEST(IsDocsPath, JudgesTheResolvedPathAndPassesRefusalsOn) {
  testing::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "src");
  // A link named like a document folder that leads to source is judged by
  // where it leads.
  fs::create_directory_symlink(root / "src", root / "docs");
  auto linked = is_docs_path(root, "docs/main.rs");
  ASSERT_TRUE(linked);
  EXPECT_FALSE(*linked);
  // The `.md` name would qualify by extension, yet leaving the workspace gives an error, not
  // `false`.
  auto outside = is_docs_path(root, "../notes.md");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().text().rfind("Refused: ../notes.md resolves outside the workspace (", 0), 0u);
}

}  // namespace
}  // namespace mossvane
