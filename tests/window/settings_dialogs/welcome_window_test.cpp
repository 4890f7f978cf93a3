// A new user's first start in the real window: the first-run set-up over a
// fresh configuration, then a clone from the welcome screen that opens the
// cloned project.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(WelcomeWindow, TheFirstRunSetUpEndsWithItsChoicesSavedAndACloneOpensFromTheWelcomeScreen) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git", "dbus-run-session", "gnome-keyring-daemon");
  // The fixture's project is the repository cloned; the window starts with
  // none open.
  WindowFixture window;
  const std::filesystem::path pick = window.folder("projects");
  window.chooser(pick);
  window.new_user();

  ASSERT_NO_FATAL_FAILURE(window.run("welcome_window_script.sh", {pick.string()}));

  auto settings = mossvane::parse_json(mossvane::testing::file_contents(window.profile() / "settings.json"));
  ASSERT_TRUE(settings) << window.log();
  EXPECT_EQ((*settings)["onboarding_done"], true) << window.log();
  EXPECT_EQ((*settings)["command_approval"], true) << window.log();
  EXPECT_EQ((*settings)["edit_review"], true) << window.log();
  const std::filesystem::path clone = pick / window.project_path().filename();
  EXPECT_TRUE(std::filesystem::exists(clone / "README.md")) << window.log();
  EXPECT_TRUE(std::filesystem::is_directory(clone / ".mossvane")) << window.log();
  bool listed = false;
  for (const auto& r : (*settings)["recents"]) listed = listed || r == clone.string();
  EXPECT_TRUE(listed) << mossvane::dump_json(*settings) << "\n" << window.log();
}

}  // namespace
