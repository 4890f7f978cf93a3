// The desktop-control HUD through the window's host: the agent panel's run
// keeps it on screen and its conversation fills the expanded lines; with no
// run left the safety stop ends desktop control and hides it.
#include "main/hosts/hud_host.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

class ControlHudHost : public ::testing::Test {
 protected:
  void TearDown() override { release_desktop_control(control_session()); }
  void draw() {
    driver_.frame([&] { draw_control_hud_host(app_, nullptr); });
  }

  testing::ViewDriver driver_{ImVec2(1280, 800)};
  App app_;
};

TEST_F(ControlHudHost, TheAgentPanelsRunAndConversationReachTheHud) {
  app_.agent_panel.session.running = true;
  begin_control_action(control_session(), "click");
  draw();
  ASSERT_TRUE(driver_.find("HUD label"));

  ASSERT_TRUE(driver_.click("Show the last actions and steer", [&] { draw_control_hud_host(app_, nullptr); }));
  EXPECT_TRUE(app_.hud.expanded);
  TranscriptItem reply;
  reply.role = TurnRole::Assistant;
  reply.text = "Opening the settings";
  app_.agent_panel.session.transcript.push_back(reply);
  draw();
  EXPECT_TRUE(driver_.find("Opening the settings"));

  app_.agent_panel.session.running = false;
  draw();
  EXPECT_FALSE(control_session().active.load());
  EXPECT_FALSE(driver_.find("HUD label"));
}

}  // namespace
}  // namespace mossvane
