// The palette in the real window: in a git project of three tracked files
// Ctrl+P lists them, typing "aps" ranks src/app_state.rs alone at the top,
// and Escape closes the finder; the command list picks a theme and writes
// the agent guide. The rows are read from the window's test probe.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

class PaletteWindow : public ::testing::Test {
 protected:
  void SetUp() override { MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git"); }

  // The project's tracked files: README.md and `files`.
  void track(std::initializer_list<std::pair<const char*, const char*>> files) {
    for (const auto& [name, text] : files) window.project().write(name, text);
    window.project().commit_all("the project's files");
  }

  WindowFixture window;
};

TEST_F(PaletteWindow, CtrlPListsTheTrackedFilesRanksThemAsTypedAndEscapeCloses) {
  track({{"src/app_state.rs", "pub struct AppState;\n"}, {"src/main.rs", "fn main() {}\n"}});

  ASSERT_NO_FATAL_FAILURE(window.run("palette_window_script.sh"));
  const std::string all = file_contents(window.out() / "rows_all.txt");
  EXPECT_NE(all.find("palette section: file results\n"), std::string::npos) << window.log();
  for (const char* row :
       {"palette row: README.md\n", "palette row: src/main.rs\n", "palette row: src/app_state.rs\n"})
    EXPECT_NE(all.find(row), std::string::npos) << row << all;
  EXPECT_NE(all.find("palette query"), std::string::npos);
  const std::string typed = file_contents(window.out() / "rows_aps.txt");
  EXPECT_NE(typed.find("palette row: src/app_state.rs\n"), std::string::npos) << typed << window.log();
  EXPECT_EQ(typed.find("palette row: README.md"), std::string::npos) << typed;
  EXPECT_EQ(file_contents(window.out() / "closed.txt"), "") << "Escape closed the finder";
}

// The command list in the real window: "theme: vim" and Enter saves the
// choice and paints the vim theme's panel fill; "Agent: Generate AGENTS.md"
// writes the guide at the project's root.
TEST_F(PaletteWindow, CommandListSelectsAThemeAndGeneratesTheAgentGuide) {
  track({{"Cargo.toml", "[package]\nname = \"demo\"\n"}});
  const fs::path settings = window.profile() / "settings.json";

  ASSERT_NO_FATAL_FAILURE(window.run("palette_commands_window_script.sh", {settings.string()}));
  EXPECT_NE(file_contents(settings).find("\"vim\""), std::string::npos) << window.log();
  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(window.out() / "vim.ppm", shot)) << window.log();
  std::size_t fill = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y) == std::array<int, 3>{0x28, 0x28, 0x28}) ++fill;
  EXPECT_GT(fill * 10, static_cast<std::size_t>(shot.width) * shot.height) << "the vim panel fill #282828";
  EXPECT_TRUE(fs::is_regular_file(window.project() / "AGENTS.md")) << window.log();
}

}  // namespace
