// The Agent Command Center's capacity cards in the real window: with one
// idle conversation the "Main-tree writer" and "Isolated workers" cards
// stand side by side under "Traffic details", each with its "0/1" pill in
// the free green and an empty bar, read off the screen and the screenshot.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::Ppm;
using mossvane::testing::read_ppm;
using mossvane::testing::WindowRun;

constexpr std::array<int, 3> kGaugeGreen{57, 217, 138};
constexpr std::array<int, 3> kGaugeOrange{255, 180, 84};

struct GaugeBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The rectangle of the probe line "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1" for
// `label` among `lines`.
bool gauge_box(const std::string& lines, const std::string& label, GaugeBox& box) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != label) continue;
    std::istringstream fields(line.substr(tab + 1));
    return static_cast<bool>(fields >> box.x0 >> box.y0 >> box.x1 >> box.y1);
  }
  return false;
}

// Whether some pixel of the box is `colour` laid at least 60 % over the
// box's commonest colour (a label's anti-aliased strokes need not reach the
// full colour).
bool gauge_box_shows(const Ppm& shot, const GaugeBox& box, std::array<int, 3> colour) {
  std::map<std::array<int, 3>, int> counts;
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, shot.height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, shot.width); ++x) ++counts[shot.at(x, y)];
  }
  std::array<int, 3> under{};
  int most = 0;
  for (const auto& [c, n] : counts) {
    if (n > most) {
      most = n;
      under = c;
    }
  }
  for (const auto& [pixel, n] : counts) {
    double num = 0, den = 0;
    for (int i = 0; i < 3; ++i) {
      num += double(pixel[i] - under[i]) * (colour[i] - under[i]);
      den += double(colour[i] - under[i]) * (colour[i] - under[i]);
    }
    if (den == 0) continue;
    const double alpha = num / den;
    if (alpha < 0.6 || alpha > 1.02) continue;
    bool close = true;
    for (int i = 0; i < 3; ++i)
      close = close && std::abs(pixel[i] - (under[i] + alpha * (colour[i] - under[i]))) <= 4;
    if (close) return true;
  }
  return false;
}

TEST(CapacityGaugeWindow, TheCommandCenterShowsBothCardsWithTheirPillsAndEmptyBars) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "tesseract", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", dir / "config" / "mossvane", dir / "data", out}) fs::create_directories(d);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script("capacity_gauge_script.sh",
                                                               {ws.path().string(), out.string()}, dir.path(),
                                                               out, {}, run));

  const std::string gauges = file_contents(out / "gauges.txt");
  GaugeBox writer, workers, pill, bar;
  ASSERT_TRUE(gauge_box(gauges, "Lane Main-tree writer: 0 of 1", writer)) << gauges << run.log;
  ASSERT_TRUE(gauge_box(gauges, "Lane Isolated workers: 0 of 1", workers)) << gauges << run.log;
  ASSERT_TRUE(gauge_box(gauges, "Gauge pill Main-tree writer: 0/1", pill)) << gauges << run.log;
  ASSERT_TRUE(gauge_box(gauges, "Gauge bar Main-tree writer: 0%", bar)) << gauges << run.log;
  EXPECT_EQ(writer.y0, workers.y0) << "side by side";
  EXPECT_LT(writer.x1, workers.x0);
  EXPECT_NEAR(writer.y1 - writer.y0, 104, 2);
  EXPECT_GT(pill.x0, writer.x0 + (writer.x1 - writer.x0) / 2) << "the pill sits at the card's right end";

  Ppm shot;
  ASSERT_TRUE(read_ppm(out / "gauges.ppm", shot)) << run.log;
  EXPECT_TRUE(gauge_box_shows(shot, pill, kGaugeGreen)) << run.log;
  EXPECT_FALSE(gauge_box_shows(shot, pill, kGaugeOrange)) << run.log;
  EXPECT_FALSE(gauge_box_shows(shot, bar, kGaugeGreen)) << "nothing used: the bar is empty";
}

}  // namespace
