// A project extension in the real window: its status-bar chip on the
// missions summary shows; a click opens its sidebar view with the rows of
// its recorded result; its command row asks before anything runs,
// "Cancel" leaves no ran.txt and "Run once" makes it through the embedded
// terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "extension_kit.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

std::vector<std::string> view_lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ExtensionViewsWindow, TheChipOpensTheViewAndItsCommandRunsOnlyAfterConsent) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  // The kit's view has a status chip on the missions summary and a row
  // that runs a command.
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::install_kit(
      window,
      mossvane::testing::kit_manifest(R"( "statusBar": {"source": "missions.summary", "icon": "flag"},)",
                                      R"("id": "main", "title": "Kit view", "icon": "bolt")",
                                      R"({"type": "list", "title": "Tasks",
                      "items": [{"title": "Touch it", "action": {"type": "run-command", "command": "touch ran.txt"}}]})")));

  ASSERT_NO_FATAL_FAILURE(window.run("extension_views_window_script.sh"));

  const auto out = window.out();
  EXPECT_EQ(view_lines(out / "chip.txt"),
            std::vector<std::string>{"ext chip label:\xEE\x89\x84 0 open \xC2\xB7 0 blocked"})
      << window.log();
  EXPECT_EQ(view_lines(out / "view.txt"),
            (std::vector<std::string>{"ext column:Name", "ext column:State",
                                      "ext heading:Builds  \xC2\xB7  2", "ext heading:Tasks  \xC2\xB7  1",
                                      "ext table row:nightly|passing", "ext table row:release|failing"}))
      << window.log();
  EXPECT_EQ(view_lines(out / "confirm.txt"),
            (std::vector<std::string>{
                "ext confirm command:touch ran.txt",
                "ext confirm folder:" + (window.project_path() / ".mossvane/extensions/kit").string()}))
      << window.log();
  EXPECT_TRUE(std::filesystem::exists(window.project_path() / "ran.txt")) << window.log();
}

}  // namespace
