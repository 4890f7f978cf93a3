// The Explorer and Search tabs in the real window, on a git project: the
// tree's "New file" tool, a typed name and Enter create the file on disk,
// and a word of another file typed in the Search tab shows a hit whose
// match is painted on the highlight fill.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ExplorerWindow, ANewFileIsCreatedInPlaceAndASearchHitIsHighlighted) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  window.project().write("notes/words.txt", "a quokka lives here\n");
  window.project().commit_all("words");

  ASSERT_NO_FATAL_FAILURE(window.run("explorer_window_script.sh"));
  const auto fresh = window.project() / "fresh.txt";
  EXPECT_TRUE(std::filesystem::is_regular_file(fresh));
  EXPECT_EQ(std::filesystem::file_size(fresh), 0u);

  const std::map<std::string, ProbeBox> rects = mossvane::testing::read_probe_boxes(window.out() / "rects.txt");
  ASSERT_TRUE(rects.count("Search highlight quokka")) << window.log();
  ASSERT_TRUE(rects.count("Search hit notes/words.txt:1")) << window.log();
  const ProbeBox hl = rects.at("Search highlight quokka");
  const ProbeBox row = rects.at("Search hit notes/words.txt:1");
  Ppm shot;
  ASSERT_TRUE(read_ppm(window.out() / "shot.ppm", shot));
  // Above the lower-case letters the match shows only its fill; the gap
  // between the line number and the text shows the row's own background.
  const auto fill = shot.at(hl.x0 + 2, hl.y0 + 1);
  const auto plain = shot.at(row.x0 + 45, hl.y0 + 1);
  EXPECT_NE(fill, plain) << "the match has no highlight fill";
  // The fill is the same all along the match's top edge.
  EXPECT_EQ(shot.at(hl.x1 - 2, hl.y0 + 1), fill);
}

}  // namespace
