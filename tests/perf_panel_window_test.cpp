// The performance panel in the real window with MOSSVANE_PERF_TRACE=1,
// driven with xdotool: clicking the status bar's frame indicator opens the
// panel docked on the agent seam with its "P" handle at 72 % of the seam;
// opening the Learning Center from its handle closes the panel; the three
// "[perf]" lines reach standard error every five seconds; the indicator's
// click switched the performance tool on in settings.json.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

using Box = mossvane::testing::ProbeBox;

TEST(PerfPanelWindow, TheFrameIndicatorOpensTheDockedPanelAndTheTraceReports) {
  for (const char* tool : {"xvfb-run", "xdotool", "bash"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {dir / "home", dir / "config" / "mossvane", dir / "data", ws, out})
    std::filesystem::create_directories(d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json")
      << R"({"onboarding_done": true, "learning_dockable_enabled": true, "dockable_console_only_default_migrated": true})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("perf_panel_window_script.sh", {ws.string(), out.string()},
                                            dir.path(), out, {}, run));

  const auto open = mossvane::testing::read_probe_boxes(out / "probe_open.txt");
  ASSERT_TRUE(open.count("performance_agent_dock_handle_v1")) << run.log;
  ASSERT_TRUE(open.count("Agent column edge")) << run.log;
  EXPECT_TRUE(open.count("badge:trace env")) << "MOSSVANE_PERF_TRACE=1 traces always";
  const Box seam = open.at("Agent column edge");
  const Box handle = open.at("performance_agent_dock_handle_v1");
  const double span = seam.y1 - seam.y0;
  EXPECT_NEAR((handle.y0 + handle.y1) * 0.5, seam.y0 + 0.72 * span, 1.5);
  EXPECT_LE(handle.x1, seam.x0 + 2.0) << "the handle hangs on the seam's left";

  const auto learning = mossvane::testing::read_probe_boxes(out / "probe_learning.txt");
  EXPECT_TRUE(learning.count("LEARNING")) << run.log;
  EXPECT_FALSE(learning.count("PERFORMANCE")) << run.log;
  EXPECT_TRUE(learning.count("performance_agent_dock_handle_v1")) << "the handle stays shown";

  const std::string log = file_contents(out / "app.log");
  EXPECT_NE(log.find("[perf] 5s frames="), std::string::npos) << log;

  const auto settings = mossvane::parse_json(file_contents(dir / "config" / "mossvane" / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << run.log;
  ASSERT_TRUE(settings->contains("performance_dockable_enabled"));
  EXPECT_TRUE(settings->at("performance_dockable_enabled").get<bool>());
}

}  // namespace
