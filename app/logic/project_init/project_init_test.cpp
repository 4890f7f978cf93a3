/*
 * Checks the new-folder rule against real temporary folders, the life of its cached answer, and
 * the pulse at times whose values can be worked out by hand.
 */
#include "project_init/project_init.hpp"

#include <gtest/gtest.h>

#include "counting_waker.hpp"
#include "temp_dir.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

TEST(ProjectStart, WhichFoldersLookNew) {
  struct Row {
    const char* what;
    std::vector<std::string> files;
    bool looks_new;
  };
  // The hidden ".main.rs" has a source file's extension, yet the folder must still look new.
  const std::vector<Row> rows = {
      {"empty", {}, true},
      {"readme, licence and hidden files", {"README.md", "COPYING", ".gitignore", ".env", ".main.rs"}, true},
      {"a notes folder", {"notes/todo.txt"}, true},
      {"a manifest", {"Cargo.toml"}, false},
      {"a source file one level down", {"src/main.rs"}, false},
  };
  for (const Row& row : rows) {
    testing::TempDir dir;
    for (const std::string& f : row.files) dir.write(f, "");
    // A fresh cache for each row, so that each answer comes from a scan.
    LooksNewCache cache;
    EXPECT_EQ(project_looks_new_cached(cache, dir.path()), row.looks_new) << row.what;
    EXPECT_EQ(project_start_copy(row.looks_new).title,
              std::string(row.looks_new ? "Start this project" : "Initialize this project"));
  }
  // A folder that cannot be listed counts as new.
  testing::TempDir dir;
  dir.write("plain-file", "");
  LooksNewCache cache;
  // The two calls fail differently: the missing path has no modification time, while the plain
  // file has one but cannot be listed.
  EXPECT_TRUE(project_looks_new_cached(cache, dir / "missing"));
  EXPECT_TRUE(project_looks_new_cached(cache, dir / "plain-file"));
}

TEST(ProjectStart, TheAnswerIsKeptUntilTheTopLevelChanges) {
  testing::TempDir dir;
  dir.write("README.md", "");
  LooksNewCache cache;
  EXPECT_TRUE(project_looks_new_cached(cache, dir.path()));
  ASSERT_TRUE(cache.modified);
  // Deeper changes leave the folder's own time alone: the cached answer
  // holds.
  fs::create_directory(dir / "docs");
  // Taken after "docs" was created, since that changed the top folder's time.
  const auto stamp = folder_modified(dir.path());
  dir.write("docs/main.rs", "");
  ASSERT_EQ(folder_modified(dir.path()), stamp);
  cache.modified = stamp;
  EXPECT_TRUE(project_looks_new_cached(cache, dir.path())) << "cached";
  // A new top-level file changes the folder's time: scanned again.
  dir.write("Cargo.toml", "");
  EXPECT_FALSE(project_looks_new_cached(cache, dir.path()));
  const ProjectStartCopy copy = project_start_copy(false);
  EXPECT_STREQ(copy.button_label, "Initialize Project");
  EXPECT_STREQ(copy.menu_label, "Initialize project memory");
}

TEST(ProjectStart, ThePulseMovesOnlyWhenEnabledAndNotSuppressed) {
  testing::CountingWaker waker;
  EXPECT_FALSE(project_init_pulse(1.0, true, true, &waker).active);
  EXPECT_FALSE(project_init_pulse(1.0, false, false, &waker).active);
  const PulseState at_zero = project_init_pulse(0.0, false, true, &waker);
  ASSERT_TRUE(at_zero.active);
  EXPECT_FLOAT_EQ(at_zero.glow, 0.20f);
  EXPECT_FLOAT_EQ(at_zero.strength, 0.60f);
  // The sine peaks where 1.4 t is half of pi, so t is pi / 2.8, about 1.12 seconds. There u is 1:
  // glow 0.12 + 0.16 = 0.28, strength 0.35 + 0.5 = 0.85.
  const PulseState peak = project_init_pulse(3.14159265358979 / 2.8, false, true, &waker);
  EXPECT_NEAR(peak.glow, 0.28f, 1e-5);
  EXPECT_NEAR(peak.strength, 0.85f, 1e-5);
}

}  // namespace
}  // namespace mossvane
