// The embedded HUD through the view driver: shown only while desktop
// control is active and a run is going, its label from the current action,
// details that expand to the recent lines (or the waiting text), and the
// safety stop when no run is left.
#include "computer_control_hud/hud_view.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "view_driver.hpp"

namespace mossvane {
namespace {

class EmbeddedHud : public ::testing::Test {
 protected:
  void TearDown() override { release_desktop_control(control_session()); }
  void draw_hud() { draw_control_hud(hud_, HudFrame{.any_run_active = running_, .transcript = transcript_}); }
  void draw() {
    driver_.frame([&] { draw_hud(); });
  }

  testing::ViewDriver driver_{ImVec2(1280, 800)};
  HudState hud_;
  bool running_ = false;
  std::vector<TranscriptItem> transcript_;
};

TEST_F(EmbeddedHud, ShowsTheActionAndExpandsToTheRecentLines) {
  draw();
  EXPECT_FALSE(driver_.find("HUD label"));

  running_ = true;
  begin_control_action(control_session(), "click");
  draw();
  const auto label = driver_.find("HUD label");
  ASSERT_TRUE(label);
  // Placed in the lower right, collapsed.
  EXPECT_GT(label->rect.x0, 1280 - 292 - 16 - 1);
  EXPECT_GT(label->rect.y0, 800 - 40 - 64 - 1);
  EXPECT_FALSE(driver_.find("Waiting for the first desktop action"));

  ASSERT_TRUE(driver_.click("HUD details", [&] { draw_hud(); }));
  EXPECT_TRUE(hud_.expanded);
  draw();
  EXPECT_TRUE(driver_.find("Waiting for the first desktop action"));

  TranscriptItem reply;
  reply.role = TurnRole::Assistant;
  reply.text = "Opening the settings";
  transcript_.push_back(reply);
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
