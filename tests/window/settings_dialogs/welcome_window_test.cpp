// A new user's first start in the real window: the first-run set-up over a
// fresh configuration, then a clone from the welcome screen that opens the
// cloned project.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.hpp"
#include "base/process.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::Profile;
using mossvane::testing::SessionBus;
using mossvane::testing::WindowRun;

void git_in(const fs::path& dir, std::vector<std::string> args) {
  mossvane::ProcessLaunch launch;
  launch.program = "git";
  launch.args = {"-C", dir.string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  auto ran = mossvane::run_process(launch);
  ASSERT_TRUE(ran) << ran.error().text();
  ASSERT_EQ(ran->status.exit_code, 0) << ran->stdout_bytes << ran->stderr_bytes;
}

TEST(WelcomeWindow, TheFirstRunSetUpEndsWithItsChoicesSavedAndACloneOpensFromTheWelcomeScreen) {
  for (const char* tool : {"xvfb-run", "xdotool", "git", "dbus-run-session", "gnome-keyring-daemon"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  const fs::path bin = dir / "bin";
  const fs::path origin = dir / "origin";
  const fs::path pick = dir / "projects";
  for (const fs::path& d : {dir / "home", dir / "config", dir / "data", out, bin, origin, pick})
    fs::create_directories(d);
  ASSERT_NO_FATAL_FAILURE(git_in(origin, {"init", "-q", "-b", "main"}));
  std::ofstream(origin / "README.md") << "# origin\n";
  ASSERT_NO_FATAL_FAILURE(git_in(origin, {"add", "README.md"}));
  ASSERT_NO_FATAL_FAILURE(
      git_in(origin, {"-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m", "first"}));
  // The folder picker's stand-in notes that it ran and answers the folder.
  std::ofstream(bin / "zenity") << "#!/bin/sh\necho '" << pick.string() << "' > '" << (out / "zenity_called.txt").string()
                                << "'\necho '" << pick.string() << "'\n";
  ::chmod((bin / "zenity").c_str(), 0755);
  const char* path = std::getenv("PATH");

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "welcome_window_script.sh", {"file://" + origin.string(), pick.string(), out.string()}, dir.path(), out,
      {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}}, run, SessionBus::Private,
      Profile::FirstStart));

  auto settings = mossvane::parse_json(file_contents(dir / "config" / "mossvane" / "settings.json"));
  ASSERT_TRUE(settings) << run.log;
  EXPECT_EQ((*settings)["onboarding_done"], true) << run.log;
  EXPECT_EQ((*settings)["command_approval"], true) << run.log;
  EXPECT_EQ((*settings)["edit_review"], true) << run.log;
  const fs::path clone = pick / "origin";
  EXPECT_TRUE(fs::exists(clone / "README.md")) << run.log;
  EXPECT_TRUE(fs::is_directory(clone / ".mossvane")) << run.log;
  bool listed = false;
  for (const auto& r : (*settings)["recents"]) listed = listed || r == clone.string();
  EXPECT_TRUE(listed) << mossvane::dump_json(*settings) << "\n" << run.log;
}

}  // namespace
