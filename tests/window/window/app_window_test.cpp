// The whole desktop window under a virtual X server: it opens, paints the
// splash, saves a screenshot through the smoke seam and exits cleanly.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "program_run.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

struct Exited {
  int status;
  std::string out;  // standard output and error together
};

Exited run(const std::string& program, std::vector<std::string> args,
           std::vector<std::pair<std::string, std::string>> env) {
  mossvane::ProcessLaunch launch;
  launch.program = program;
  launch.args = std::move(args);
  launch.set_env = std::move(env);
  auto r = mossvane::testing::run_program(launch);
  return {r.status, r.out + r.err};
}

TEST(AppWindow, PaintsTheSplashUnderXvfbAndExitsCleanly) {
  if (!mossvane::testing::have("xvfb-run"))
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb); window not checked";
  mossvane::testing::TempDir dir;
  const std::string shot = (dir / "shot.ppm").string();
  const Exited r = run("xvfb-run", {"-n", mossvane::testing::free_display_number(), "-s", "-screen 0 1280x1024x24", mossvane::testing::app_bin()},
                       {{"MOSSVANE_SMOKE_FRAMES", "5"},
                        {"MOSSVANE_SMOKE_SHOT", shot},
                        {"HOME", dir.path().string()},
                        {"XDG_CONFIG_HOME", (dir / "config").string()},
                        {"XDG_DATA_HOME", (dir / "data").string()}});
  ASSERT_EQ(r.status, 0) << r.out;

  mossvane::testing::Ppm image;
  ASSERT_TRUE(mossvane::testing::read_ppm(shot, image)) << "no readable screenshot at " << shot << "\n"
                                                        << r.out;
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
  const Exited r = run(mossvane::testing::app_bin(), {}, {{"MOSSVANE_SMOKE_FRAMES", "lots"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("MOSSVANE_SMOKE_FRAMES"), std::string::npos) << r.out;
}

}  // namespace
