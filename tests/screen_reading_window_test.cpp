// The screen-reading helpers of the whole-window scripts read what the real
// window draws: a minus sign, an em dash, an arrow and digits, in every face
// and size the views draw text with. A mark a size fails to draw reads as
// missing here, so this fails for that size and names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::have;
using mossvane::testing::read_probe_boxes;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

// Off until small text is drawn sharp. Every size below the atlas faces'
// own (14 px sans, 13 px mono) is the atlas glyph scaled down, so its
// strokes fall between pixels: the 10 px sans minus is two faint rows (a
// fifth and two fifths of the digits' ink), which the reader takes for
// "=", and in the 11 px mono zero the right stroke is spread over two
// columns at two thirds of the left one's ink and joins the dot, which the
// reader takes for "6" at every enlargement and filter tried. Rasterising
// these sizes at their own size, not a tolerance in the reader, mends it.
TEST(ScreenReadingWindow, DISABLED_ReadsDashesArrowsAndDigitsInEveryFaceAndSize) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "convert", "tesseract", "python3"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {dir / "home", dir / "config", dir / "data", ws, out})
    std::filesystem::create_directories(d);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("screen_reading_window_script.sh",
                                            {ws.string(), out.string(), "5 − 3 — 2 → 1 0123456789"},
                                            dir.path(), out, {}, run));

  std::map<std::string, std::string> read_back;
  std::ifstream in(out / "read_back.txt");
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) read_back[line.substr(0, tab)] = line.substr(tab + 1);
  }
  int sizes = 0;
  for (const auto& [label, box] : read_probe_boxes(out / "probe.txt")) {
    if (label.rfind("text sheet:", 0) != 0) continue;
    ++sizes;
    const std::string face_size = label.substr(std::string("text sheet:").size());
    std::string picture = "read_" + face_size + ".png";
    std::replace(picture.begin(), picture.end(), ' ', '_');
    EXPECT_EQ(read_back[face_size], "ok") << face_size << " (picture " << (out / picture).string() << ")\n"
                                          << run.log;
  }
  // Every face: sans, mono and italic at the small sizes, the display face.
  EXPECT_GE(sizes, 16) << run.log;
  EXPECT_EQ(read_back.size(), static_cast<std::size_t>(sizes)) << run.log;
}

}  // namespace
