// Screenshot mode end to end: the real program under a virtual X server,
// with `MOSSVANE_SHOT` naming a PNG file and a temporary workspace, sizes
// its window, photographs itself, writes the picture and exits 0 on its
// own. The picture is 1280 x 800 and shows the chrome's bands in the
// theme's colours.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "window_fixture.hpp"

namespace {

using mossvane::testing::kPanelFill;
using mossvane::testing::kStatusBar;
using namespace mossvane::window_tests;

struct Png {
  int width = 0;
  int height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};

  std::array<int, 3> at(int x, int y) const {
    const unsigned char* p = pixels.get() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

TEST(ScreenshotMode, WritesAPictureOfTheWindowAndExits) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run");
  WindowFixture window;
  const auto shot = window.out() / "window.png";
  window.env("MOSSVANE_SHOT", shot.string());
  window.timeout(std::chrono::seconds(120));
  ASSERT_NO_FATAL_FAILURE(window.run_program({window.project_path().string()}, "1600x1000x24"));
  const std::string& log = window.log();

  Png png;
  int channels = 0;
  png.pixels.reset(stbi_load(shot.c_str(), &png.width, &png.height, &channels, 4));
  ASSERT_NE(png.pixels, nullptr) << log;
  ASSERT_EQ(png.width, 1280);
  ASSERT_EQ(png.height, 800);

  // The title bar's bare strip between the wordmark and the centred
  // project switcher, over its 36 points, in the panel fill.
  const int w = png.width;
  const int h = png.height;
  const int pills_left = (w - (std::clamp(w - 8, 200, 440) + 54)) / 2;
  const int bare_x = 130 + (pills_left - 130) / 2;
  for (int row : {1, 10, 20, 33}) EXPECT_EQ(png.at(bare_x, row), kPanelFill) << "title row " << row;
  // The status bar: the theme's status colour over its 26 points.
  for (int row : {1, 5, 13, 20, 25}) EXPECT_EQ(png.at(w / 2, h - row), kStatusBar) << "status row " << row;
  EXPECT_NE(png.at(w / 2, h - 27), kStatusBar);
}

}  // namespace
