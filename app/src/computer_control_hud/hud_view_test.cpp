// The embedded HUD through the view driver: shown only while desktop
// control is active and a run is going, its label from the current action,
// details that expand to the recent lines (or the waiting text), and the
// safety stop when no run is left.
#include "computer_control_hud/hud_view.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

class EmbeddedHud : public ::testing::Test {
 protected:
  void TearDown() override { release_desktop_control(control_session()); }
  void draw() {
    driver_.frame([&] { draw_control_hud_host(app_); });
  }

  testing::ViewDriver driver_{ImVec2(1280, 800)};
  App app_;
};

TEST_F(EmbeddedHud, ShowsTheActionAndExpandsToTheRecentLines) {
  draw();
  EXPECT_FALSE(driver_.find("HUD label"));

  app_.agent_panel.session.running = true;
  begin_control_action(control_session(), "click");
  draw();
  const auto label = driver_.find("HUD label");
  ASSERT_TRUE(label);
  // Placed in the lower right, collapsed.
  EXPECT_GT(label->rect.x0, 1280 - 292 - 16 - 1);
  EXPECT_GT(label->rect.y0, 800 - 40 - 64 - 1);
  EXPECT_FALSE(driver_.find("Waiting for the first desktop action"));

  ASSERT_TRUE(driver_.click("HUD details", [&] { draw_control_hud_host(app_); }));
  EXPECT_TRUE(app_.hud.expanded);
  draw();
  EXPECT_TRUE(driver_.find("Waiting for the first desktop action"));

  TranscriptItem reply;
  reply.role = TurnRole::Assistant;
  reply.text = "Opening the settings";
  app_.agent_panel.session.transcript.push_back(reply);
  draw();
  EXPECT_TRUE(driver_.find("Opening the settings"));
  EXPECT_FALSE(driver_.find("Waiting for the first desktop action"));
}

TEST_F(EmbeddedHud, NoRunLeftEndsDesktopControlAndHidesIt) {
  begin_control_action(control_session(), "type");
  draw();
  EXPECT_FALSE(control_session().active.load());
  EXPECT_FALSE(driver_.find("HUD label"));
}

}  // namespace
}  // namespace mossvane
