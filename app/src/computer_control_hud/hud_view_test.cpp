// The embedded HUD through the view driver: shown only while desktop
// control is active and a run is going, its label from the current action,
// details that expand to the recent lines (or the waiting text), and the
// safety stop when no run is left.
#include "computer_control_hud/hud_view.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "computer_control_hud/hud_header.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

// Draws the HUD into a 1280 by 800 view, with a run flag and a transcript that each test changes
// between frames. The control session is reached through a global accessor and outlasts the
// fixture, so teardown releases it to keep one test's control period out of the next.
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

// Neither a run nor a control action exists in the first frame, so it must leave no HUD label.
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
  // A whole frame drawn in the expanded state, before looking for the list's text.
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

// The run flag stays false, so a single frame must both clear the active session and leave the
// window undrawn.
TEST_F(EmbeddedHud, NoRunLeftEndsDesktopControlAndHidesIt) {
  begin_control_action(control_session(), "type");
  draw();
  EXPECT_FALSE(control_session().active.load());
  EXPECT_FALSE(driver_.find("HUD label"));
}

TEST_F(EmbeddedHud, TheHeaderStopsAndExpandsAndEnterSteers) {
  int stops = 0;
  LiveSession session;
  session.running = true;
  // Both callbacks capture locals by reference while the HUD state belongs to the fixture, so
  // nothing may draw the HUD once this body has returned.
  hud_.header = [&](const std::string& label, Rgba glow) {
    if (draw_hud_header(hud_, label, glow, HudAgentView{.short_name = "\xE2\x80\x94"})) ++stops;
  };
  hud_.steer_box = [&] {
    if (draw_hud_steer_box(hud_)) submit_hud_steering(hud_, session);
  };
  running_ = true;
  begin_control_action(control_session(), "click");
  draw();
  // The header registers this probe only when the text fits the row, so finding it checks the
  // width as well.
  EXPECT_TRUE(driver_.find("Agent  click"));
  EXPECT_FALSE(driver_.find("Steer..."));

  // Icon buttons are probed under their hover text, which is why the same toggle is found under
  // another name once expanded.
  ASSERT_TRUE(driver_.click("Show the last actions and steer", [&] { draw_hud(); }));
  EXPECT_TRUE(hud_.expanded);
  EXPECT_EQ(stops, 0);
  draw();
  const auto field = driver_.find("Steer...");
  ASSERT_TRUE(field);
  EXPECT_LE(field->rect.y1, 800);  // lifted onto the screen when expanded
  ASSERT_TRUE(driver_.click("Steer...", [&] { draw_hud(); }));
  driver_.type("  try the menu  ", [&] { draw_hud(); });
  // The field keeps the spaces as typed. They are gone from the text that reaches the inbox and
  // the transcript below.
  EXPECT_EQ(hud_.steer_text, "  try the menu  ");
  driver_.press(ImGuiKey_Enter, [&] { draw_hud(); });
  draw();
  EXPECT_EQ(session.steer_inbox->take_texts(), std::vector<std::string>{"try the menu"});
  ASSERT_FALSE(session.transcript.empty());
  EXPECT_EQ(session.transcript.back().text, "Steered: try the menu");
  EXPECT_EQ(hud_.steer_text, "");

  ASSERT_TRUE(driver_.click("Collapse to a slim strip", [&] { draw_hud(); }));
  EXPECT_FALSE(hud_.expanded);
  ASSERT_TRUE(driver_.click("Stop the agent and release the desktop", [&] { draw_hud(); }));
  EXPECT_EQ(stops, 1);
}

}  // namespace
}  // namespace mossvane
