// The Agent Command Center's capacity cards in the real window: with one
// idle conversation the "Main-tree writer" and "Isolated workers" cards
// stand side by side under "Traffic details", each with its "0/1" pill in
// the free green and an empty bar, read off the screen and the screenshot.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "window_fixture.hpp"
#include "window_pixels.hpp"

namespace {

using namespace mossvane::window_tests;
using mossvane::testing::painted_over;

constexpr std::array<int, 3> kGaugeGreen{57, 217, 138};
constexpr std::array<int, 3> kGaugeOrange{255, 180, 84};

TEST(CapacityGaugeWindow, TheCommandCenterShowsBothCardsWithTheirPillsAndEmptyBars) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "tesseract", "git");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(window.run("capacity_gauge_script.sh"));

  const std::map<std::string, ProbeBox> gauges =
      mossvane::testing::read_probe_boxes(window.out() / "gauges.probe.txt");
  const auto box = [&](const std::string& label) {
    const auto it = gauges.find(label);
    EXPECT_NE(it, gauges.end()) << label << " not probed\n" << window.log();
    return it == gauges.end() ? ProbeBox{} : it->second;
  };
  const ProbeBox writer = box("Lane Main-tree writer: 0 of 1");
  const ProbeBox workers = box("Lane Isolated workers: 0 of 1");
  const ProbeBox pill = box("Gauge pill Main-tree writer: 0/1");
  const ProbeBox bar = box("Gauge bar Main-tree writer: 0%");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(writer.y0, workers.y0) << "side by side";
  EXPECT_LT(writer.x1, workers.x0);
  EXPECT_NEAR(writer.y1 - writer.y0, 104, 2);
  EXPECT_GT(pill.x0, writer.x0 + (writer.x1 - writer.x0) / 2) << "the pill sits at the card's right end";

  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(window.out() / "gauges.ppm", shot)) << window.log();
  EXPECT_TRUE(painted_over(shot, pill, kGaugeGreen)) << window.log();
  EXPECT_FALSE(painted_over(shot, pill, kGaugeOrange)) << window.log();
  EXPECT_FALSE(painted_over(shot, bar, kGaugeGreen)) << "nothing used: the bar is empty";
}

}  // namespace
