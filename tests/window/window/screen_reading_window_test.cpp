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

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ScreenReadingWindow, ReadsDashesArrowsAndDigitsInEveryFaceAndSize) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "python3");
  const std::string text = "5 − 3 — 2 → 1 0123456789";
  WindowFixture window;
  // The program draws its text sheet with this text.
  window.env("MOSSVANE_TEST_TEXT", text);
  ASSERT_NO_FATAL_FAILURE(window.run("screen_reading_window_script.sh", {text}));
  const auto out = window.out();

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
    std::string picture = "read_" + face_size + ".pgm";
    std::replace(picture.begin(), picture.end(), ' ', '_');
    EXPECT_EQ(read_back[face_size], "ok") << face_size << " (picture " << (out / picture).string() << ")\n"
                                          << window.log();
  }
  // Every face: sans, mono and italic at the small sizes, the display face.
  EXPECT_GE(sizes, 16) << window.log();
  EXPECT_EQ(read_back.size(), static_cast<std::size_t>(sizes)) << window.log();
}

}  // namespace
