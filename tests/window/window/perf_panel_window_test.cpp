// The performance panel in the real window with MOSSVANE_PERF_TRACE=1,
// driven with xdotool: clicking the status bar's frame indicator opens the
// panel docked on the agent seam with its "P" handle at 72 % of the seam;
// opening the Learning Center from its handle closes the panel; the three
// "[perf]" lines reach standard error every five seconds; the indicator's
// click switched the performance tool on in settings.json. And, with every
// panel opened once, the "Retained state" lines read from the screen show
// what each panel keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/time.hpp"
#include "memory/store.hpp"
#include "stored_quests.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

using Box = mossvane::testing::ProbeBox;

TEST(PerfPanelWindow, TheFrameIndicatorOpensTheDockedPanelAndTheTraceReports) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "bash");
  WindowFixture window;
  window.setting("learning_dockable_enabled", true);
  window.setting("dockable_console_only_default_migrated", true);
  // The program reports its frame trace on the log.
  window.env("MOSSVANE_PERF_TRACE", "1");
  const auto out = window.out();

  ASSERT_NO_FATAL_FAILURE(window.run("perf_panel_window_script.sh"));

  const auto open = mossvane::testing::read_probe_boxes(out / "probe_open.txt");
  ASSERT_TRUE(open.count("performance_agent_dock_handle_v1")) << window.log();
  ASSERT_TRUE(open.count("Agent column edge")) << window.log();
  EXPECT_TRUE(open.count("badge:trace env")) << "MOSSVANE_PERF_TRACE=1 traces always";
  const Box seam = open.at("Agent column edge");
  const Box handle = open.at("performance_agent_dock_handle_v1");
  const double span = seam.y1 - seam.y0;
  EXPECT_NEAR((handle.y0 + handle.y1) * 0.5, seam.y0 + 0.72 * span, 1.5);
  EXPECT_LE(handle.x1, seam.x0 + 2.0) << "the handle hangs on the seam's left";

  const auto learning = mossvane::testing::read_probe_boxes(out / "probe_learning.txt");
  EXPECT_TRUE(learning.count("LEARNING")) << window.log();
  EXPECT_FALSE(learning.count("PERFORMANCE")) << window.log();
  EXPECT_TRUE(learning.count("performance_agent_dock_handle_v1")) << "the handle stays shown";

  const std::string log = file_contents(out / "app.log");
  EXPECT_NE(log.find("[perf] 5s frames="), std::string::npos) << log;

  const auto settings = mossvane::parse_json(file_contents(window.profile() / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << window.log();
  ASSERT_TRUE(settings->contains("performance_dockable_enabled"));
  EXPECT_TRUE(settings->at("performance_dockable_enabled").get<bool>());
}

mossvane::Quest open_mission(std::string id, std::string name) {
  mossvane::Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.status = mossvane::QuestStatus::Active;
  q.created_at = mossvane::now_rfc3339();
  return q;
}

// Every panel opened once (a chat turn, each sidebar tab, the memory map,
// the console, a file open in the editor): each panel's line of "Retained
// state", read from the screen where it is drawn, starts with a count that
// is not zero.
TEST(PerfPanelWindow, TheRetainedStateReadFromTheScreenCountsWhatEachPanelKeeps) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "convert", "tesseract", "bash", "git");
  ScriptedModelServer server;
  server.set_models({"scripted"});
  for (int i = 0; i < 4; ++i) server.push(ChatStream().text("The tests pass.").finish("stop").done());

  WindowFixture window;
  window.connect_model(server);
  const auto& ws = window.project_path();
  ASSERT_TRUE(mossvane::save_project_memories(
                  ws, {project_memory("fact1", mossvane::MemoryKind::Fact, "CI has two cores"),
                       project_memory("fact2", mossvane::MemoryKind::Fact, "Run the linter first")})
                  .has_value());
  mossvane::testing::store_quests(ws, {open_mission("qst_a", "Parse the config"),
                                       open_mission("qst_b", "Write the docs")});
  window.project().write(".mossvane/workspace-ui.json",
                         R"({"files": ["README.md"], "active": "README.md", "pinned": [], "preview_windows": []})");
  const auto out = window.out();
  // The start of each panel's line, up to its first count (the board has
  // no campaign, so its missions are read).
  const std::vector<std::string> starts = {
      "agent turns ",      "focused turns/history/heights ", "SCM status rev ",
      "editor docs ",      "board campaigns 0 quests ",      "tree cache/open ",
      "memory records p/t/g ", "graph nodes/edge-budget ",   "terminal slots/live "};
  {
    std::ofstream lines(out / "starts.txt");
    for (const std::string& s : starts) lines << s << "\n";
  }

  ASSERT_NO_FATAL_FAILURE(
      window.run("retained_counts_window_script.sh", {"Check the tests", (out / "starts.txt").string()}));

  std::istringstream counts(file_contents(out / "counts.txt"));
  std::map<std::string, std::string> read;
  for (std::string row; std::getline(counts, row);) {
    const auto tab = row.find('\t');
    if (tab != std::string::npos) read[row.substr(0, tab)] = row.substr(tab + 1);
  }
  for (const std::string& s : starts) {
    ASSERT_TRUE(read.count(s)) << s << window.log();
    EXPECT_NE(read[s].find_first_of("123456789"), std::string::npos) << s << read[s];
  }
  EXPECT_EQ(read["board campaigns 0 quests "], "2/2");
  EXPECT_EQ(read["editor docs "], "1");
}

}  // namespace
