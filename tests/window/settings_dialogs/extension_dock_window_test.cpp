// A project extension's dockable view in the real window: its handle hangs
// at 16 % of the agent seam; a click opens the panel with the rows of its
// recorded result; a row whose action shows the Missions panel switches
// the sidebar there; Undock leaves the tool's floating button just left of
// the seam at the attach height.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "extension_kit.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
using Box = mossvane::testing::ProbeBox;

std::vector<std::string> dock_probe_lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

float dock_mid_y(const Box& b) { return (b.y0 + b.y1) * 0.5f; }

const std::string kDockableKit = mossvane::testing::kit_manifest(
    "", R"("id": "radar", "title": "Radar", "icon": "bolt", "placement": "dockable")",
    R"({"type": "list", "title": "Go",
        "items": [{"title": "Show missions", "action": {"type": "show-panel", "panel": "missions"}}]})");

TEST(ExtensionDockWindow, TheToolOpensFromItsHandleShowsMissionsAndUndocksBesideTheSeam) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::install_kit(window, kDockableKit));

  ASSERT_NO_FATAL_FAILURE(window.run("extension_dock_window_script.sh"));

  const auto out = window.out();
  const auto docked = mossvane::testing::read_probe_boxes(out / "probe_docked.txt");
  ASSERT_TRUE(docked.count("Agent column edge")) << window.log();
  ASSERT_TRUE(docked.count("ext dock handle:kit/radar")) << window.log();
  const Box seam = docked.at("Agent column edge");
  const float anchor = seam.y0 + 0.16f * static_cast<float>(seam.y1 - seam.y0);
  EXPECT_NEAR(dock_mid_y(docked.at("ext dock handle:kit/radar")), anchor, 1.5f);
  EXPECT_LE(docked.at("ext dock handle:kit/radar").x1, seam.x0 + 1) << "the handle hangs left of the seam";

  EXPECT_EQ(dock_probe_lines(out / "rows.txt"),
            (std::vector<std::string>{"ext table row:nightly|passing", "ext table row:release|failing"}))
      << window.log();
  EXPECT_TRUE(mossvane::testing::read_probe_boxes(out / "probe_missions.txt").count("Missions mode"))
      << window.log();

  const auto undocked = mossvane::testing::read_probe_boxes(out / "probe_undocked.txt");
  ASSERT_TRUE(undocked.count("ext dock fab:kit/radar")) << window.log();
  EXPECT_FALSE(undocked.count("ext dock handle:kit/radar"));
  const Box fab = undocked.at("ext dock fab:kit/radar");
  // 66 points left of the 28-point handle: its right edge 38 points from
  // the seam, centred on the attach height.
  EXPECT_NEAR(static_cast<float>(seam.x0 - fab.x1), 38.0f, 2.0f) << window.log();
  EXPECT_NEAR(dock_mid_y(fab), anchor, 2.0f) << window.log();
  EXPECT_TRUE(undocked.count("ext dock panel:kit/radar")) << "the undocked tool stays open";
}

}  // namespace
