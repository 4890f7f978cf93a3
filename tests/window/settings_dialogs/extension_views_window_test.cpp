// A project extension in the real window, on a temporary git workspace: its
// status-bar chip on the missions summary shows; a click opens its sidebar
// view with the rows of its recorded result; its command row asks before
// anything runs, "Cancel" leaves no ran.txt and "Run once" makes it through
// the embedded terminal.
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

std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

constexpr const char* kManifest = R"({
  "id": "kit",
  "name": "Kit",
  "statusBar": {"source": "missions.summary", "icon": "flag"},
  "views": [{
    "id": "main",
    "title": "Kit view",
    "icon": "bolt",
    "blocks": [
      {"type": "table", "title": "Builds", "source": "mcp.result", "refresh": "on-open",
       "mcp": {"server": "fixture", "tool": "builds"},
       "columns": [{"id": "title", "title": "Name"}, {"id": "subtitle", "title": "State"}]},
      {"type": "list", "title": "Tasks",
       "items": [{"title": "Touch it", "action": {"type": "run-command", "command": "touch ran.txt"}}]}
    ]
  }]
})";

TEST(ExtensionViewsWindow, TheChipOpensTheViewAndItsCommandRunsOnlyAfterConsent) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  ASSERT_TRUE(mossvane::deserialize_extension_manifest(kManifest));
  mossvane::testing::GitTestRepo repo;
  repo.write(".mossvane/extensions/kit/extension.json", kManifest);
  repo.write(".mossvane/extensions/kit/fixture.json",
             R"([{"title": "nightly", "subtitle": "passing"}, {"title": "release", "subtitle": "failing"}])");
  mossvane::testing::TempDir dir;
  const auto out = dir / "out";
  for (const char* d : {"home", "config/mossvane", "data", "out"})
    std::filesystem::create_directories(dir / d);
  std::ofstream(dir / "config" / "mossvane" / "settings.json") << R"({"onboarding_done": true})";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("extension_views_window_script.sh",
                                            {repo.path().string(), out.string()}, dir.path(), out, {}, run));
  EXPECT_EQ(lines(out / "chip.txt"),
            std::vector<std::string>{"ext chip label:\xEE\x89\x84 0 open \xC2\xB7 0 blocked"})
      << run.log;
  EXPECT_EQ(lines(out / "view.txt"),
            (std::vector<std::string>{"ext column:Name", "ext column:State",
                                      "ext heading:Builds  \xC2\xB7  2", "ext heading:Tasks  \xC2\xB7  1",
                                      "ext table row:nightly|passing", "ext table row:release|failing"}))
      << run.log;
  EXPECT_EQ(
      lines(out / "confirm.txt"),
      (std::vector<std::string>{"ext confirm command:touch ran.txt",
                                "ext confirm folder:" + (repo.path() / ".mossvane/extensions/kit").string()}))
      << run.log;
  EXPECT_TRUE(std::filesystem::exists(repo.path() / "ran.txt")) << run.log;
}

}  // namespace
