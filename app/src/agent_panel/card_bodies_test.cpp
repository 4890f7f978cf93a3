// The small card bodies through the view driver: a disabled navigator
// button ignores clicks but keeps its hover text, exit lines are green
// only for "0", a blank report says so, and the communicator strip's size
// toggle flips the panel's size choice.
#include "agent_panel/card_bodies.hpp"

#include <gtest/gtest.h>

#include "agent_panel/vexil_strip.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Wraps a body in a themed, fixed-size window and returns it as a closure that draws one frame per
// call. The closure keeps a reference to the driver, so the driver must outlive it; the body
// itself is moved in.
ViewDriver::Draw in_window(ViewDriver& driver, std::function<void()> body) {
  return [&driver, body = std::move(body)] {
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver.fonts().text, driver.fonts().mono});
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
  };
}

TEST(CardBodies, ADisabledNavigatorButtonIgnoresClicksButShowsItsHoverText) {
  ViewDriver driver;
  NavButtonResponse last;
  int clicks = 0;
  bool enabled = false;
  const auto draw = in_window(driver, [&] {
    last = prompt_nav_button(rgb(90, 209, 230), "\xEE\x84\x8E", enabled, "Older prompt");
    // Counted because `last` is overwritten on every frame, so a click reported in one frame could
    // be gone by the time the test looks.
    if (last.clicked) ++clicks;
  });
  driver.frames(2, draw);
  ASSERT_TRUE(driver.find("nav:Older prompt (disabled)"));
  (void)driver.click("nav:Older prompt (disabled)", draw);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(last.hovered);
  // The closure captured `enabled` by reference, so the same draw now yields a live button. One
  // frame has to run before the click, because the probe name loses its " (disabled)" suffix only
  // when the button is drawn again.
  enabled = true;
  driver.frame(draw);
  ASSERT_TRUE(driver.click("nav:Older prompt", draw));
  EXPECT_EQ(clicks, 1);
}

TEST(CardBodies, OnlyAnExitCodeOfExactlyZeroIsGreen) {
  ViewDriver driver;
  // "00" is the telling case: compared as a number it would be green, compared as text it is red.
  const std::vector<FinishedTask> tasks = {{"make", "0", "1.2"}, {"make test", "00", "3"}, {"false", "1", "0.1"}};
  driver.frames(2, in_window(driver, [&] { show_background_task_results(400, tasks, 380); }));
  EXPECT_TRUE(driver.find("exit 0 \xC2\xB7 1.2s [green]"));
  EXPECT_TRUE(driver.find("exit 00 \xC2\xB7 3s [red]"));
  EXPECT_TRUE(driver.find("exit 1 \xC2\xB7 0.1s [red]"));
}

TEST(CardBodies, ABlankReportAndDelegateRows) {
  ViewDriver driver;
  MarkdownState markdown;
  const std::vector<DelegateWorkItem> items = {{"Engineer", "writing tests", true}, {"Scribe", "idle", false}};
  driver.frames(2, in_window(driver, [&] {
                  // Spaces and a newline rather than an empty string, so the test covers a report
                  // that has characters but nothing to read.
                  show_consult_report_body("   \n ", markdown);
                  show_delegate_work_rows(items, rgb(57, 217, 138), rgb(138, 143, 152));
                }));
  EXPECT_TRUE(driver.find("No report body."));
  EXPECT_TRUE(driver.find("delegate:Engineer"));
  EXPECT_TRUE(driver.find("delegate:Scribe"));
}

TEST(VexilStrip, TheSizeToggleFlipsTheSizeAndMarksTheChoice) {
  ViewDriver driver(ImVec2(900, 600));
  AgentPanel panel;
  panel.session = new_live_session(1);
  Agent agent;
  agent.id = "";
  panel.session.pinned_agent = agent;
  float height = 0;
  VexilHeaderEnv env;
  // The header's height is captured by reference, so after the frames it holds the value from the
  // latest draw.
  const auto draw = in_window(driver, [&] { height = show_vexil_header(panel, env); });
  driver.frames(3, draw);
  EXPECT_GT(height, 0.0f);
  ASSERT_TRUE(driver.find("vexil-size-toggle"));
  ASSERT_TRUE(driver.click("vexil-size-toggle", draw));
  EXPECT_EQ(panel.vexil_size, VexilSize::Compact);
  EXPECT_TRUE(panel.vexil_dirty);
  EXPECT_EQ(short_model_label(""), "\xE2\x80\x94");
  // The 22-character name is cut to its first 14 characters, with no ellipsis added.
  EXPECT_EQ(short_model_label("a-very-long-model-name"), "a-very-long-mo");
}

}  // namespace
}  // namespace mossvane
