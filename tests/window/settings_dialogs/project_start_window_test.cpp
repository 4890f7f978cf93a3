// Where the real window's start lands: never in the home folder, and a
// project opened leaves the operator's `git status` as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mossvane::window_tests;

TEST(ProjectStartWindow, AStartFromTheHomeFolderWritesNothingThereAndShowsTheWelcome) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "dbus-run-session", "gnome-keyring-daemon");
  WindowFixture window;
  window.new_user();
  const fs::path home = window.home();
  mossvane::testing::write_test_file(home / ".bashrc", "# theirs\n");

  ASSERT_NO_FATAL_FAILURE(window.run("project_start_script.sh", {"home"}));
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(home)) entries.push_back(e.path().filename().string());
  // The keyring and the desktop's own caches may appear; nothing of ours.
  for (const std::string& name : entries) {
    EXPECT_NE(name, ".mossvane") << window.log();
    EXPECT_NE(name, ".mcp.json") << window.log();
  }
  auto settings = mossvane::parse_json(file_contents(window.profile() / "settings.json"));
  ASSERT_TRUE(settings) << window.log();
  EXPECT_FALSE(settings->contains("last_workspace") && (*settings)["last_workspace"].is_string())
      << window.log();
  for (const auto& r : (*settings)["recents"]) EXPECT_NE(r, home.string()) << window.log();
}

TEST(ProjectStartWindow, OpeningACleanRepositoryLeavesItsStatusEmpty) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  WindowFixture window;
  window.project().write("calc.py", "def add(a, b):\n    return a + b\n");
  window.project().commit_all("calc");

  ASSERT_NO_FATAL_FAILURE(window.run("project_start_script.sh", {"repo"}));
  EXPECT_TRUE(fs::exists(window.project_path() / ".mcp.json")) << window.log();
  EXPECT_EQ(file_contents(window.out() / "status.txt"), "") << window.log();
}

}  // namespace
