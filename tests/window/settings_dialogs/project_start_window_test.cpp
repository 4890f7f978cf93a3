// Where the real window's start lands: never in the home folder, and a
// project opened leaves the operator's `git status` as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/process.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::Profile;
using mossvane::testing::SessionBus;
using mossvane::testing::WindowRun;

void git(const fs::path& dir, std::vector<std::string> args) {
  mossvane::ProcessLaunch launch;
  launch.program = "git";
  launch.args = {"-C", dir.string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  auto ran = mossvane::run_process(launch);
  ASSERT_TRUE(ran) << ran.error().text();
  ASSERT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes << ran->stderr_bytes;
}

bool skip_without_tools() {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "dbus-run-session", "gnome-keyring-daemon"}) {
    if (!have(tool)) return true;
  }
  return false;
}

TEST(ProjectStartWindow, AStartFromTheHomeFolderWritesNothingThereAndShowsTheWelcome) {
  if (skip_without_tools()) GTEST_SKIP() << "window tools are not installed (scripts/install-deps)";
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path home = dir / "home";
  for (const fs::path& d : {home, dir / "config", dir / "data", out}) fs::create_directories(d);
  std::ofstream(home / ".bashrc") << "# theirs\n";

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "project_start_script.sh", {"home", home.string(), out.string()}, dir.path(), out, {}, run,
      SessionBus::Private, Profile::FirstStart));
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(home)) entries.push_back(e.path().filename().string());
  // The keyring and the desktop's own caches may appear; nothing of ours.
  for (const std::string& name : entries) {
    EXPECT_NE(name, ".mossvane") << run.log;
    EXPECT_NE(name, ".mcp.json") << run.log;
  }
  auto settings = mossvane::parse_json(file_contents(dir / "config" / "mossvane" / "settings.json"));
  ASSERT_TRUE(settings) << run.log;
  EXPECT_FALSE(settings->contains("last_workspace") && (*settings)["last_workspace"].is_string()) << run.log;
  for (const auto& r : (*settings)["recents"]) EXPECT_NE(r, home.string()) << run.log;
}

TEST(ProjectStartWindow, OpeningACleanRepositoryLeavesItsStatusEmpty) {
  if (skip_without_tools()) GTEST_SKIP() << "window tools are not installed (scripts/install-deps)";
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path repo = dir / "repo";
  for (const fs::path& d : {dir / "home", dir / "config", dir / "data", out, repo}) fs::create_directories(d);
  ASSERT_NO_FATAL_FAILURE(git(repo, {"init", "-q", "-b", "main"}));
  std::ofstream(repo / "README.md") << "# repo\n";
  std::ofstream(repo / "calc.py") << "def add(a, b):\n    return a + b\n";
  ASSERT_NO_FATAL_FAILURE(git(repo, {"add", "-A"}));
  ASSERT_NO_FATAL_FAILURE(
      git(repo, {"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m", "first"}));

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "project_start_script.sh", {"repo", repo.string(), out.string()}, dir.path(), out, {}, run));
  EXPECT_TRUE(fs::exists(repo / ".mcp.json")) << run.log;
  EXPECT_EQ(file_contents(out / "status.txt"), "") << run.log;
}

}  // namespace
