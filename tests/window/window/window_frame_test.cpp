// The first whole-window test: the real program under a virtual X server,
// driven with xdotool. A screenshot shows the drawn chrome's bands (the
// 36-point title bar and the 46-point rail in the panel fill, the 26-point
// status bar in the theme's status colour); Alt+A hides the agent column
// and saves the setting; a click on the drawn close control ends the
// program with exit code 0, having saved the window's size. A chosen theme
// fills the panels, and an edit of its file reaches the window live.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;
using mossvane::testing::kPanelFill;
using mossvane::testing::kStatusBar;

TEST(WindowFrame, DrawnChromeHidesTheAgentColumnAndClosesCleanly) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import");
  WindowFixture window;
  // The window's size is saved on the way out.
  window.env("MOSSVANE_PERSIST_WINDOW", "");
  const auto ws = window.project_path();
  const auto out = window.out();
  const auto config = window.config();

  ASSERT_NO_FATAL_FAILURE(window.run("window_frame_script.sh"));
  const std::string& log = window.log();
  const int w = window.window().w, h = window.window().h;
  ASSERT_GT(w, 600) << log;
  ASSERT_GT(h, 400) << log;

  // The shot is of the window alone: its coordinates start at the window's
  // top left corner.
  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "shot.ppm", shot)) << log;
  ASSERT_EQ(shot.width, w);
  ASSERT_EQ(shot.height, h);
  const int mid_x = w / 2;
  const int mid_y = h / 2;
  // Title bar: panel fill through its 36 points (its lower edge carries
  // the separator line), read on the bare strip between the wordmark and
  // the centred project switcher.
  const int pill_w = std::clamp(w - 8, 200, 440);
  const int pills_left = std::max(0, (w - (pill_w + 54)) / 2);
  const int bare_x = 130 + std::max(0, pills_left - 130) / 2;
  ASSERT_GT(pills_left, 140) << "the window is too narrow to find a bare strip";
  for (int row : {1, 10, 20, 33}) EXPECT_EQ(shot.at(bare_x, row), kPanelFill) << "title row " << row;
  EXPECT_NE(shot.at(bare_x, 35), kPanelFill) << "no edge at the title bar's bottom";
  // The switcher's command pill sits in the middle of the strip.
  EXPECT_NE(shot.at(mid_x, 18), kPanelFill) << "no command pill in the title bar";
  // Status bar: the theme's status colour over its 26 points.
  for (int row : {1, 5, 13, 20, 25}) EXPECT_EQ(shot.at(mid_x, h - row), kStatusBar) << "status row " << row;
  EXPECT_NE(shot.at(mid_x, h - 27), kStatusBar) << "the status bar is taller than 26 points";
  // Rail: panel fill, its separator on its 46th column.
  for (int col : {1, 2}) EXPECT_EQ(shot.at(col, mid_y + 200), kPanelFill) << "rail column " << col;
  EXPECT_NE(shot.at(45, mid_y + 200), kPanelFill) << "no edge at the rail's right side";

  // What the program saved on its way out.
  const auto settings = mossvane::parse_json(file_contents(config / "mossvane" / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << log;
  EXPECT_EQ((*settings)["agent_panel_visible"], false);
  const auto state = mossvane::parse_json(file_contents(config / "mossvane" / "window-state.json"));
  ASSERT_TRUE(state.has_value()) << log;
  EXPECT_EQ((*state)["width"], w);
  EXPECT_EQ((*state)["height"], h);

  // The folder given on the command line was opened as the workspace: its
  // state folder seeded, the lock naming the program's own process, and on
  // the way out its editor layout and the recents written.
  EXPECT_EQ(file_contents(ws / ".mossvane" / ".gitignore").size(), 375u) << log;
  EXPECT_TRUE(std::filesystem::exists(ws / ".mcp.json"));
  EXPECT_TRUE(std::filesystem::exists(ws / ".mossvane" / "skills" / "start-feature" / "SKILL.md"));
  const std::string pid = file_contents(out / "pid.txt");
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(file_contents(out / "session.lock"), pid.substr(0, pid.find('\n'))) << log;
  const auto layout = mossvane::parse_json(file_contents(ws / ".mossvane" / "workspace-ui.json"));
  ASSERT_TRUE(layout.has_value()) << log;
  EXPECT_TRUE((*layout)["files"].is_array());
  const std::string canonical = std::filesystem::canonical(ws).string();
  const auto& recents = (*settings)["recents"];
  ASSERT_TRUE(recents.is_array()) << log;
  ASSERT_EQ(recents.size(), 1u) << log;
  EXPECT_EQ(std::filesystem::canonical(recents[0].get<std::string>()).string(), canonical);
  EXPECT_EQ(std::filesystem::canonical((*settings)["last_workspace"].get<std::string>()).string(), canonical);
}

TEST(WindowFrame, TheChosenThemeFillsThePanelsAndAnEditOfItsFileShowsLive) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import");
  WindowFixture window;
  window.setting("theme", "vim");
  const auto vim = window.profile() / "themes" / "vim.toml";

  ASSERT_NO_FATAL_FAILURE(window.run("theme_window_script.sh", {vim.string()}));
  const std::string& log = window.log();
  const int w = window.window().w, h = window.window().h;
  mossvane::testing::Ppm before;
  mossvane::testing::Ppm after;
  ASSERT_TRUE(mossvane::testing::read_ppm(window.out() / "before.ppm", before)) << log;
  ASSERT_TRUE(mossvane::testing::read_ppm(window.out() / "after.ppm", after)) << log;
  ASSERT_EQ(before.width, w);
  // The rail is filled with the theme's background.
  const std::array<int, 3> vim_fill{40, 40, 40};
  const std::array<int, 3> edited_fill{16, 32, 48};
  for (int row : {h / 2, h / 2 + 200}) {
    EXPECT_EQ(before.at(1, row), vim_fill) << "rail row " << row;
    EXPECT_EQ(after.at(1, row), edited_fill) << "rail row " << row;
  }
  // The edited file kept its other keys; the choice stayed saved.
  const std::string theme = file_contents(vim);
  EXPECT_NE(theme.find("label = \"Vim (gruvbox)\""), std::string::npos) << theme;
  const auto settings = mossvane::parse_json(file_contents(window.profile() / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << log;
  EXPECT_EQ((*settings)["theme"], "vim");
}

TEST(WindowFrame, StartsWithAThemeAndTheLastProjectsManifestsTooDeepToRead) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import");
  WindowFixture window;
  const auto ws = window.project_path();
  std::string header = "[package";
  for (int i = 0; i < 50'000; ++i) header += ".x";
  window.project().write("Cargo.toml", header + "]\nname = \"deep\"\n");
  window.project().write("pyproject.toml", "[project]\nname = " + std::string(50'000, '[') + "\n");
  mossvane::testing::write_test_file(window.profile() / "themes" / "deep.toml", header + "]\n");
  window.setting("last_workspace", ws.string());

  ASSERT_NO_FATAL_FAILURE(window.run("hostile_start_script.sh"));
  EXPECT_NE(window.log().find("skipped " + (ws / "Cargo.toml").string() + ": TOML nests deeper than 64 levels"),
            std::string::npos)
      << window.log();
  // The project opened as the workspace all the same.
  EXPECT_TRUE(std::filesystem::exists(ws / ".mossvane" / ".gitignore")) << window.log();
}

// A pipe in place of settings.json (nobody writes to it) once held the
// window on its splash forever: it is kept aside and the window starts on
// the defaults.
TEST(WindowFrame, StartsWhenItsSettingsFileIsAPipe) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import");
  WindowFixture window;
  window.first_start();
  const auto config = window.profile();
  std::filesystem::create_directories(config);
  ASSERT_EQ(::mkfifo((config / "settings.json").c_str(), 0600), 0);

  ASSERT_NO_FATAL_FAILURE(window.run("first_start_script.sh", {"20"}));
  EXPECT_TRUE(std::filesystem::is_fifo(config / "settings.json.bad")) << window.log();
  // The close saved real settings in its place.
  const auto saved = mossvane::parse_json(file_contents(config / "settings.json"));
  EXPECT_TRUE(saved.has_value() && saved->is_object()) << window.log();
}

}  // namespace
