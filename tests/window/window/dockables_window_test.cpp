// The Learning Center on the agent seam of the real window, driven with
// xdotool: with the Learning tool switched on in settings.json its "L"
// handle hangs at 40 % of the seam; a click opens the panel; Dock turns it
// into the floating "LRN" button; dragging that button onto the seam docks
// it again at the drop height; Ctrl+` opens the console and closes the
// Learning Center; after the window closes settings.json holds the new
// attach point. And the docked console with the agent panel hidden, opened
// from its tasks chip.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

using Box = mossvane::testing::ProbeBox;

float centre_y(const Box& b) { return (b.y0 + b.y1) * 0.5f; }

TEST(DockablesWindow, TheLearningCenterUndocksRedocksAtTheDropAndKeepsItsPlace) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "bash");
  WindowFixture window;
  window.setting("learning_dockable_enabled", true);
  window.setting("dockable_console_only_default_migrated", true);
  const auto out = window.out();

  ASSERT_NO_FATAL_FAILURE(window.run("dockables_window_script.sh"));

  // The handle hung at 40 % of the seam (the agent column's edge).
  const auto docked = mossvane::testing::read_probe_boxes(out / "probe_docked.txt");
  ASSERT_TRUE(docked.count("learning_agent_dock_handle_v1")) << window.log();
  ASSERT_TRUE(docked.count("Agent column edge")) << window.log();
  const Box seam = docked.at("Agent column edge");
  const float span = static_cast<float>(seam.y1 - seam.y0);
  EXPECT_NEAR(centre_y(docked.at("learning_agent_dock_handle_v1")), seam.y0 + 0.4f * span, 1.5f);

  // Docked again where the button was dropped.
  const auto redocked = mossvane::testing::read_probe_boxes(out / "probe_redocked.txt");
  ASSERT_TRUE(redocked.count("learning_agent_dock_handle_v1")) << window.log();
  const float drop_y = std::stof(file_contents(out / "drop_y.txt"));
  EXPECT_NEAR(centre_y(redocked.at("learning_agent_dock_handle_v1")), drop_y, 2.0f);

  // The console took the seam's one open place.
  const auto console = mossvane::testing::read_probe_boxes(out / "probe_console.txt");
  EXPECT_TRUE(console.count("TERMINAL")) << window.log();
  EXPECT_FALSE(console.count("LEARNING")) << window.log();

  // The layout outlived the window.
  const auto settings = mossvane::parse_json(file_contents(window.profile() / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << window.log();
  ASSERT_TRUE(settings->contains("learning_attached"));
  EXPECT_TRUE(settings->at("learning_attached").get<bool>());
  const float expected = (drop_y - static_cast<float>(seam.y0)) / span;
  EXPECT_NEAR(settings->at("learning_dock_anchor_y").get<float>(), expected, 0.01f) << window.log();
  EXPECT_TRUE(settings->at("learning_dockable_enabled").get<bool>());
}

// The docked console with the agent panel hidden, read from the screen: a
// background job's amber chip reads "1 task(s)"; a click on it shows the
// console on TASKS with the job in the window's bottom-right part, beside
// the chip, and the console stays docked; a click away brings the chip back.
TEST(DockablesWindow, TheTasksChipShowsTheDockedConsoleWhileTheAgentPanelIsHidden) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "bash");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  mossvane::testing::script_background_job(server, "sleep 30");
  WindowFixture window;
  window.connect_model(server);
  const auto out = window.out();

  ASSERT_NO_FATAL_FAILURE(window.run("tasks_chip_window_script.sh", {"Start the dev server"}));

  std::istringstream geometry(file_contents(out / "geometry.txt"));
  int x = 0, y = 0, width = 0, height = 0;
  geometry >> x >> y >> width >> height;
  ASSERT_GT(width, 0) << window.log();
  const auto open = mossvane::testing::read_probe_boxes(out / "probe-open.txt");
  EXPECT_FALSE(open.count("Agent column edge")) << "the agent panel was hidden";
  EXPECT_FALSE(open.count("terminal_tasks_chip")) << "an open console shows no chip";
  ASSERT_TRUE(open.count("TASKS")) << window.log();
  const Box tasks = open.at("TASKS");
  EXPECT_GT(tasks.x0, width / 3) << "beside the chip in the bottom-right corner";
  EXPECT_GT(tasks.y0, height / 3);
  EXPECT_LE(tasks.x1, width);
  EXPECT_LE(tasks.y1, height);
  std::istringstream job(file_contents(out / "job_text.txt"));
  int job_x = 0, job_y = 0;
  job >> job_x >> job_y;
  EXPECT_GT(job_x, width / 3) << "the job was read inside the console";
  EXPECT_GT(job_y, height / 3);

  const auto settings = mossvane::parse_json(file_contents(window.profile() / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << window.log();
  EXPECT_TRUE(settings->value("terminal_attached", false)) << "the console stayed docked";
  EXPECT_FALSE(settings->value("agent_panel_visible", true));
}

}  // namespace
