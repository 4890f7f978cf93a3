// The clone dialog and the nested-project notice in a headless frame of the
// whole drawing pass: the list's spinner, picking a repository, typing over
// a pick, the inputs while cloning, and which keys and clicks close what.
#include "main/dialogs/clone_dialog_view.hpp"

#include <gtest/gtest.h>

#include "brain/open_jobs.hpp"
#include "config_sandbox.hpp"
#include "main/frame/frame_view.hpp"
#include "main/workspace/workspace_session.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::RecordingWindowShell;
using testing::ViewDriver;

// Draws the whole application through app_ui instead of the dialog alone, so each test sets up
// app_.session, plays frames and then reads the session back along with the items the driver
// found.
class CloneDialogView : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so jobs still running get up to 30 seconds to finish
  // while app_ and the sandbox exist.
  ~CloneDialogView() override { wait_open_jobs_idle(std::chrono::seconds(30)); }
  CloneDialogView() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    // Frames are replayed from this one closure, and the time is read again on each run so
    // ctx_.now follows ImGui's clock.
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
    };
  }
  // Dereferences the optional unchecked, so it may be called only while a dialog is set, not after
  // Cancel has cleared it.
  CloneDialog& dialog() { return *app_.session.clone_dialog; }

  // Declared first, so it is built before the driver and the app and destroyed after them.
  testing::ConfigSandbox sandbox_;
  ViewDriver driver_;
  RecordingWindowShell shell_;
  FrameContext ctx_;
  App app_;
  ViewDriver::Draw draw_;
};

TEST_F(CloneDialogView, TheListSpinnerThenPickingARepository) {
  app_.session.clone_dialog = CloneDialog{};
  dialog().loading_repos = true;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Loading your GitHub repositories…"));
  EXPECT_FALSE(driver_.find("clone_repo_picker"));

  // The same open dialog moves from loading to loaded, and the error is set by hand so that the
  // pick below can be seen to clear it.
  dialog().loading_repos = false;
  dialog().account_repos = {GhRepo{"me/open", "https://h/me/open", "git@h:me/open.git", "", false},
                            GhRepo{"me/secret", "https://h/me/secret", "git@h:me/secret.git", "x", true}};
  dialog().error = "Enter a repository URL.";
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Loading your GitHub repositories…"));
  ASSERT_TRUE(driver_.find("Picker: Select a repository…"));
  ASSERT_TRUE(driver_.click("clone_repo_picker", draw_));
  // The click opens the list; one more frame draws its rows before they are looked up.
  driver_.frame(draw_);
  EXPECT_TRUE(driver_.find("me/open"));
  ASSERT_TRUE(driver_.click("\xEE\x8C\x88  me/secret", draw_)) << "a private row starts with the lock";
  driver_.frame(draw_);
  EXPECT_EQ(dialog().repo_url, "https://h/me/secret") << "the HTTPS address, never ssh";
  // The index into account_repos: me/secret is the second entry, hence 1.
  EXPECT_EQ(dialog().picked_repo, 1u);
  EXPECT_FALSE(dialog().error);
  EXPECT_TRUE(driver_.find("Picker: me/secret"));

  // Typing over the pick returns the picker to its prompt.
  ASSERT_TRUE(driver_.click("Repository URL box", draw_));
  // The click gave the box focus, so the letter lands at the end of the filled address:
  // ".../secret" becomes ".../secretx", which no longer matches the pick.
  driver_.type("x", draw_);
  driver_.frame(draw_);
  EXPECT_EQ(dialog().repo_url, "https://h/me/secretx");
  EXPECT_FALSE(dialog().picked_repo);
  EXPECT_TRUE(driver_.find("Picker: Select a repository…"));
}

TEST_F(CloneDialogView, WhileCloningOnlyCancelActsAndEscapeIsIgnored) {
  app_.session.clone_dialog = CloneDialog{};
  dialog().repo_url = "https://h/a.git";
  dialog().cloning = true;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Cloning…"));
  EXPECT_FALSE(driver_.find("Clone & open"));
  ASSERT_TRUE(driver_.click("Repository URL box", draw_));
  driver_.type("zz", draw_);
  driver_.frame(draw_);
  EXPECT_EQ(dialog().repo_url, "https://h/a.git") << "the box is disabled";

  // Both ways of dismissing a window are tried before the single check, so a failure there can
  // come from either.
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click_at(ImVec2(10, 400), draw_)) << "the backdrop";
  driver_.frame(draw_);
  ASSERT_TRUE(app_.session.clone_dialog) << "neither Escape nor an outside click closes it";

  // The token is taken before the click because Cancel destroys the dialog, stop source included;
  // the token keeps the shared stop state readable afterwards.
  std::stop_token stop = dialog().stop.get_token();
  ASSERT_TRUE(driver_.click("Cancel", draw_));
  EXPECT_FALSE(app_.session.clone_dialog);
  EXPECT_TRUE(stop.stop_requested()) << "the running git is told to stop";
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Cloning…"));
}

TEST_F(CloneDialogView, CloneAndOpenChecksTheFieldsAndTheErrorShows) {
  app_.session.clone_dialog = CloneDialog{};
  driver_.frames(2, draw_);
  // Both fields are empty here, so the press is refused: the dialog stays open with the message
  // and no clone begins.
  ASSERT_TRUE(driver_.click("Clone & open", draw_));
  driver_.frame(draw_);
  EXPECT_EQ(dialog().error, "Enter a repository URL.");
  EXPECT_TRUE(driver_.find("\xEE\x93\xA0  Enter a repository URL."));
  EXPECT_FALSE(dialog().cloning);
}

TEST_F(CloneDialogView, TheNestedNoticeClosesOnGotItAndEscape) {
  app_.session.nested_project_notice = "“sub” is inside the project “outer”.";
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Nested project"));
  ASSERT_TRUE(driver_.click("Got it", draw_));
  EXPECT_FALSE(app_.session.nested_project_notice);
  // The first press cleared the notice, so a second one is set to try Escape on its own.
  app_.session.nested_project_notice = "again";
  driver_.frames(2, draw_);
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frame(draw_);
  EXPECT_FALSE(app_.session.nested_project_notice);
}

}  // namespace
}  // namespace mossvane
