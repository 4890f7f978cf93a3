// A first start on a fresh profile with a desktop session bus whose secret
// service has no keyring yet (the keyring daemon starts on demand and
// would prompt for a new keyring's password on the virtual display): the
// window replaces its splash with the chrome soon after appearing, and
// nothing on the way raises a keyring prompt. The prompter's absence is the
// exact check; the time bound is loose (a loaded two-core machine starts
// the window in a few seconds) but still far below a start held behind an
// unanswered prompt.
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(FirstStartWindow, AFreshProfileDrawsItsChromeWithoutAKeyringPrompt) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git", "dbus-run-session", "gnome-keyring-daemon");
  WindowFixture window;
  window.new_user();

  ASSERT_NO_FATAL_FAILURE(window.run("first_start_script.sh", {"8"}));
  // The session bus's log (in the run's output) names every service it
  // started: the keyring's prompter never was.
  EXPECT_EQ(window.log().find("org.gnome.keyring.SystemPrompter"), std::string::npos) << window.log();
  EXPECT_EQ(window.log().find("Choose password"), std::string::npos) << window.log();
}

}  // namespace
