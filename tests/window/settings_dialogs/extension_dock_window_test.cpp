// A project extension's dockable view in the real window, on a temporary
// git workspace: its handle hangs at 16 % of the agent seam; a click opens
// the panel with the rows of its recorded result; a row whose action shows
// the Missions panel switches the sidebar there; Undock leaves the tool's
// floating button just left of the seam at the attach height.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "extensions/manifest.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;
using Box = mossvane::testing::ProbeBox;

std::vector<std::string> dock_probe_lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

float dock_mid_y(const Box& b) { return (b.y0 + b.y1) * 0.5f; }

constexpr const char* kDockableKit = R"({
  "id": "kit",
  "name": "Kit",
  "views": [{
    "id": "radar",
    "title": "Radar",
    "icon": "bolt",
    "placement": "dockable",
    "blocks": [
      {"type": "table", "title": "Builds", "source": "mcp.result", "refresh": "on-open",
       "mcp": {"server": "fixture", "tool": "builds"},
       "columns": [{"id": "title", "title": "Name"}, {"id": "subtitle", "title": "State"}]},
      {"type": "list", "title": "Go",
       "items": [{"title": "Show missions", "action": {"type": "show-panel", "panel": "missions"}}]}
    ]
  }]
})";

TEST(ExtensionDockWindow, TheToolOpensFromItsHandleShowsMissionsAndUndocksBesideTheSeam) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ASSERT_TRUE(mossvane::deserialize_extension_manifest(kDockableKit));
  mossvane::testing::GitTestRepo repo;
  repo.write(".mossvane/extensions/kit/extension.json", kDockableKit);
  repo.write(".mossvane/extensions/kit/fixture.json",
             R"([{"title": "nightly", "subtitle": "passing"}, {"title": "release", "subtitle": "failing"}])");
  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config/mossvane", "data", "out"})
    std::filesystem::create_directories(dir / d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("extension_dock_window_script.sh",
                                            {repo.path().string(), out.string()}, dir.path(), out, {}, run));

  const auto docked = mossvane::testing::read_probe_boxes(out / "probe_docked.txt");
  ASSERT_TRUE(docked.count("Agent column edge")) << run.log;
  ASSERT_TRUE(docked.count("ext dock handle:kit/radar")) << run.log;
  const Box seam = docked.at("Agent column edge");
  const float anchor = seam.y0 + 0.16f * static_cast<float>(seam.y1 - seam.y0);
  EXPECT_NEAR(dock_mid_y(docked.at("ext dock handle:kit/radar")), anchor, 1.5f);
  EXPECT_LE(docked.at("ext dock handle:kit/radar").x1, seam.x0 + 1) << "the handle hangs left of the seam";

  EXPECT_EQ(dock_probe_lines(out / "rows.txt"),
            (std::vector<std::string>{"ext table row:nightly|passing", "ext table row:release|failing"}))
      << run.log;
  EXPECT_TRUE(mossvane::testing::read_probe_boxes(out / "probe_missions.txt").count("Missions mode"))
      << run.log;

  const auto undocked = mossvane::testing::read_probe_boxes(out / "probe_undocked.txt");
  ASSERT_TRUE(undocked.count("ext dock fab:kit/radar")) << run.log;
  EXPECT_FALSE(undocked.count("ext dock handle:kit/radar"));
  const Box fab = undocked.at("ext dock fab:kit/radar");
  // 66 points left of the 28-point handle: its right edge 38 points from
  // the seam, centred on the attach height.
  EXPECT_NEAR(static_cast<float>(seam.x0 - fab.x1), 38.0f, 2.0f) << run.log;
  EXPECT_NEAR(dock_mid_y(fab), anchor, 2.0f) << run.log;
  EXPECT_TRUE(undocked.count("ext dock panel:kit/radar")) << "the undocked tool stays open";
}

}  // namespace
