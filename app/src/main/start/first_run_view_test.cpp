// The first-run set-up in a headless frame of the whole drawing pass: it
// survives Escape and outside clicks, its model row follows the connection
// snapshot, a level is written when clicked, and "Start working" ends it.
#include "main/start/first_run_view.hpp"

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

class FirstRunView : public ::testing::Test {
 protected:
  ~FirstRunView() override {
    if (app_.agent_panel.runtime) app_.agent_panel.runtime->shutdown();
    wait_open_jobs_idle(std::chrono::seconds(30));
  }
  FirstRunView() {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.theme_registry.themes = builtin_themes();
    app_.active_theme = app_.theme_registry.themes.front();
    app_.agent_panel.session = new_live_session(1);
    install_workspace_session(app_);
    app_.show_first_run = true;
    app_.git_found = true;  // the probe's answer, as if it had run
    ctx_.fonts = &driver_.fonts();
    ctx_.shell = &shell_;
    draw_ = [this] {
      ctx_.now = ImGui::GetTime();
      app_ui(app_, ctx_);
      draw_first_run_setup(app_, ctx_);
    };
  }
  testing::ConfigSandbox sandbox_;
  ViewDriver driver_{ImVec2(1400, 1000)};
  RecordingWindowShell shell_;
  FrameContext ctx_;
  App app_;
  ViewDriver::Draw draw_;
};

TEST_F(FirstRunView, EscapeAndOutsideClicksLeaveItAndStartWorkingEndsIt) {
  driver_.frames(2, draw_);
  ASSERT_TRUE(driver_.find("Start working"));
  EXPECT_TRUE(driver_.find("Autonomy: Balanced (on)")) << "the defaults";
  EXPECT_FALSE(driver_.find("Git is not installed"));
  driver_.press(ImGuiKey_Escape, draw_);
  driver_.frame(draw_);
  ASSERT_TRUE(driver_.click_at(ImVec2(10, 500), draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(app_.show_first_run);
  EXPECT_TRUE(driver_.find("Start working"));

  ASSERT_TRUE(driver_.click("Autonomy: Cautious", draw_));
  driver_.frame(draw_);
  EXPECT_TRUE(app_.settings->snapshot()->edit_review);
  EXPECT_TRUE(driver_.find("Autonomy: Cautious (on)"));

  ASSERT_TRUE(driver_.click("Start working", draw_));
  EXPECT_FALSE(app_.show_first_run);
  EXPECT_TRUE(app_.settings->snapshot()->onboarding_done);
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Start working"));
}

TEST_F(FirstRunView, ConnectOrManageAndTheGitCard) {
  app_.git_found = false;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Connect"));
  EXPECT_FALSE(driver_.find("Manage"));
  EXPECT_TRUE(driver_.find("\xEE\x93\xA0  Git is not installed"));
  EXPECT_TRUE(driver_.find("Get Git"));
  ConnectionSnapshot snapshot;
  snapshot.grok_signed_in = true;
  app_.agent_panel.connections = snapshot;
  app_.git_found = true;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Manage"));
  EXPECT_FALSE(driver_.find("\xEE\x93\xA0  Git is not installed"));
  ASSERT_TRUE(driver_.click("Manage", draw_));
  EXPECT_TRUE(app_.account_manager.open);
  // The welcome steps aside while the manager it opened is open, so nothing
  // modal sits over the manager, and it is back once the manager closes.
  driver_.frames(2, draw_);
  EXPECT_FALSE(driver_.find("Start working"));
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  app_.account_manager.open = false;
  driver_.frames(2, draw_);
  EXPECT_TRUE(driver_.find("Start working"));
  EXPECT_TRUE(app_.show_first_run);
}

}  // namespace
}  // namespace mossvane
