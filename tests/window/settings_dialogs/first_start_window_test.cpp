// A first start on a fresh profile with a desktop session bus whose secret
// service has no keyring yet (the keyring daemon starts on demand and
// would prompt for a new keyring's password on the virtual display): the
// window replaces its splash with the chrome soon after appearing, and
// nothing on the way raises a keyring prompt. The prompter's absence is the
// exact check; the time bound is loose (a loaded two-core machine starts
// the window in a few seconds) but still far below a start held behind an
// unanswered prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::Profile;
using mossvane::testing::SessionBus;
using mossvane::testing::WindowRun;

TEST(FirstStartWindow, AFreshProfileDrawsItsChromeWithoutAKeyringPrompt) {
  for (const char* tool : {"xvfb-run", "xdotool", "import", "dbus-run-session", "gnome-keyring-daemon"}) {
    if (!have(tool))
      GTEST_SKIP() << tool << " is not installed (scripts/install-deps); first start not checked";
  }
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {dir / "home", dir / "config", dir / "data", ws, out})
    std::filesystem::create_directories(d);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(run_window_script("first_start_script.sh", {ws.string(), out.string(), "8"},
                                            dir.path(), out, {}, run, SessionBus::Private, Profile::FirstStart));
  // The session bus's log (in the run's output) names every service it
  // started: the keyring's prompter never was.
  EXPECT_EQ(run.log.find("org.gnome.keyring.SystemPrompter"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("Choose password"), std::string::npos) << run.log;
}

}  // namespace
