// The whole desktop window under a virtual X server: it opens, paints the
// splash, saves a screenshot through the smoke seam and exits cleanly.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "program_run.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(AppWindow, PaintsTheSplashUnderXvfbAndExitsCleanly) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run");
  WindowFixture window;
  // The profile as a first start leaves it; five frames, then the picture.
  window.first_start();
  const std::string shot = (window.out() / "shot.ppm").string();
  window.env("MOSSVANE_SMOKE_FRAMES", "5");
  window.env("MOSSVANE_SMOKE_SHOT", shot);
  ASSERT_NO_FATAL_FAILURE(window.run_program({}));
  const std::string& log = window.log();

  mossvane::testing::Ppm image;
  ASSERT_TRUE(mossvane::testing::read_ppm(shot, image)) << "no readable screenshot at " << shot << "\n"
                                                        << log;
  EXPECT_EQ(image.width, 1200);
  EXPECT_EQ(image.height, 800);

  // The corners are the splash background; lighter text and spinner pixels
  // sit in the middle.
  auto pixel = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
    return std::array<int, 3>{image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{30, 30, 30}));
  EXPECT_EQ(pixel(image.width - 1, image.height - 1), (std::array<int, 3>{30, 30, 30}));
  std::set<std::array<int, 3>> colours;
  int light = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const auto p = pixel(x, y);
      colours.insert(p);
      if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++light;
    }
  }
  EXPECT_GT(colours.size(), 10u);
  EXPECT_GT(light, 50) << "no light text pixels";
}

TEST(AppWindow, RejectsAMalformedSmokeFrameCount) {
  // Parsed before any window exists, so no display is needed.
  mossvane::ProcessLaunch launch;
  launch.program = mossvane::testing::app_bin();
  launch.set_env = {{"MOSSVANE_SMOKE_FRAMES", "lots"}};
  const auto r = mossvane::testing::run_program(launch);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE((r.out + r.err).find("MOSSVANE_SMOKE_FRAMES"), std::string::npos) << r.out << r.err;
}

}  // namespace
