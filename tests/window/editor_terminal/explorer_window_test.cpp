// The Explorer and Search tabs in the real window, on a temporary git
// workspace: the tree's "New file" tool, a typed name and Enter create the
// file on disk, and a word of another file typed in the Search tab shows a
// hit whose match is painted on the highlight fill.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::have;
using mossvane::testing::Ppm;
using mossvane::testing::read_ppm;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

using Box = mossvane::testing::ProbeBox;

std::map<std::string, Box> read_rects(const std::filesystem::path& file) {
  return mossvane::testing::read_probe_boxes(file);
}

TEST(ExplorerWindow, ANewFileIsCreatedInPlaceAndASearchHitIsHighlighted) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  repo.write("notes/words.txt", "a quokka lives here\n");
  repo.commit_all("words");
  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config", "data", "out"}) std::filesystem::create_directories(dir / d);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("explorer_window_script.sh", {repo.path().string(), out.string()},
                                            dir.path(), out, {}, run));
  EXPECT_TRUE(std::filesystem::is_regular_file(repo / "fresh.txt"));
  EXPECT_EQ(std::filesystem::file_size(repo / "fresh.txt"), 0u);

  const std::map<std::string, Box> rects = read_rects(out / "rects.txt");
  ASSERT_TRUE(rects.count("Search highlight quokka")) << run.log;
  ASSERT_TRUE(rects.count("Search hit notes/words.txt:1")) << run.log;
  const Box hl = rects.at("Search highlight quokka");
  const Box row = rects.at("Search hit notes/words.txt:1");
  Ppm shot;
  ASSERT_TRUE(read_ppm(out / "shot.ppm", shot));
  // Above the lower-case letters the match shows only its fill; the gap
  // between the line number and the text shows the row's own background.
  const auto fill = shot.at(hl.x0 + 2, hl.y0 + 1);
  const auto plain = shot.at(row.x0 + 45, hl.y0 + 1);
  EXPECT_NE(fill, plain) << "the match has no highlight fill";
  // The fill is the same all along the match's top edge.
  EXPECT_EQ(shot.at(hl.x1 - 2, hl.y0 + 1), fill);
}

}  // namespace
