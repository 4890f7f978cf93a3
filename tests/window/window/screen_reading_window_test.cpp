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

TEST(ScreenReadingWindow, ReadsDashesArrowsAndDigitsInEveryFaceAndSize) {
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
