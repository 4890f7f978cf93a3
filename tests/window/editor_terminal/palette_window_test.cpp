// The file finder in the real window: in a git workspace of three tracked
// files Ctrl+P lists them, typing "aps" ranks src/app_state.rs alone at
// the top, and Escape closes the finder; the command list picks a theme and
// writes the agent guide. The rows are read from the
// window's test probe.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "git_repo.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

TEST(PaletteWindow, CtrlPListsTheTrackedFilesRanksThemAsTypedAndEscapeCloses) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  repo.write("src/app_state.rs", "pub struct AppState;\n");
  repo.write("src/main.rs", "fn main() {}\n");
  repo.commit_all("three files");
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", dir / "config" / "mossvane", out}) fs::create_directories(d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "palette_window_script.sh", {repo.path().string(), out.string()}, dir.path(), out, {}, run));
  const std::string all = file_contents(out / "rows_all.txt");
  EXPECT_NE(all.find("palette section: file results\n"), std::string::npos) << run.log;
  for (const char* row :
       {"palette row: README.md\n", "palette row: src/main.rs\n", "palette row: src/app_state.rs\n"})
    EXPECT_NE(all.find(row), std::string::npos) << row << all;
  EXPECT_NE(all.find("palette query"), std::string::npos);
  const std::string typed = file_contents(out / "rows_aps.txt");
  EXPECT_NE(typed.find("palette row: src/app_state.rs\n"), std::string::npos) << typed << run.log;
  EXPECT_EQ(typed.find("palette row: README.md"), std::string::npos) << typed;
  EXPECT_EQ(file_contents(out / "closed.txt"), "") << "Escape closed the finder";
}

// The command list in the real window: "theme: vim" and Enter saves the
// choice and paints the vim theme's panel fill; "Agent: Generate AGENTS.md"
// writes the guide at the workspace root.
TEST(PaletteWindow, CommandListSelectsAThemeAndGeneratesTheAgentGuide) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo repo;
  repo.write("Cargo.toml", "[package]\nname = \"demo\"\n");
  repo.commit_all("manifest");
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path settings = dir / "config" / "mossvane" / "settings.json";
  for (const fs::path& d : {dir / "home", dir / "config" / "mossvane", out}) fs::create_directories(d);
  std::ofstream(settings) << R"({"onboarding_done": true})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "palette_commands_window_script.sh", {repo.path().string(), out.string(), settings.string()},
      dir.path(), out, {}, run));
  EXPECT_NE(file_contents(settings).find("\"vim\""), std::string::npos) << run.log;
  mossvane::testing::Ppm shot;
  ASSERT_TRUE(mossvane::testing::read_ppm(out / "vim.ppm", shot)) << run.log;
  std::size_t fill = 0;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y) == std::array<int, 3>{0x28, 0x28, 0x28}) ++fill;
  EXPECT_GT(fill * 10, static_cast<std::size_t>(shot.width) * shot.height) << "the vim panel fill #282828";
  EXPECT_TRUE(fs::is_regular_file(repo.path() / "AGENTS.md")) << run.log;
}

}  // namespace
