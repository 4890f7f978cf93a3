// The rail's part of the agent panel through the view driver: the prompt
// queue window's place (dragged within the screen, centred again after it
// was closed), its banner and hints, its row buttons reaching the queue,
// the previews' scale, and the account button opening the menu.
#include "agent_panel/queued_prompts.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "platform/image_test_support.hpp"
#include "view_driver.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Draws the rail's part into a 48 by 700 window on a 1000 by 700 screen. Tests change the panel
// between frames, then read the items the driver found, the account button's rectangle or a
// window's place.
class RailPart : public ::testing::Test {
 protected:
  RailPart() { panel.session = new_live_session(1); }
  // The returned function captures this, so it draws the panel as it stands when the frame runs.
  // The theme is set inside it because its fonts come from the driver.
  ViewDriver::Draw draw() {
    return [this] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver.fonts().text, driver.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(48, 700));
      ImGui::Begin("rail", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetCursorScreenPos(ImVec2(0, 650));
      button = show_queued_prompts(panel, env);
      ImGui::End();
    };
  }
  // Gives (-1, -1) for a window ImGui has not met. ImGui remembers windows that are no longer
  // drawn, so a place returned here does not prove that the window is still open.
  Point window_pos(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w ? Point{w->Pos.x, w->Pos.y} : Point{-1, -1};
  }
  // Moves and button changes go into separate frames: ImGui must see the pointer on the title bar
  // before the press, and the press before the move, to take this as a drag.
  void drag(ImVec2 from, ImVec2 to) {
    ImGuiIO& io = ImGui::GetIO();
    driver.move_to(from);
    driver.frame(draw());
    io.MouseDown[0] = true;
    driver.frame(draw());
    driver.move_to(to);
    driver.frame(draw());
    io.MouseDown[0] = false;
    driver.frames(2, draw());
  }
  ViewDriver driver{ImVec2(1000, 700)};
  AgentPanel panel;
  QueuedPromptsEnv env;
  Rect button;
};

TEST_F(RailPart, TheQueueWindowStops120PointsShortOfTheRightEdgeAndReopensCentred) {
  panel.session.queue_window_open = true;
  driver.frames(2, draw());
  // The screen's centre is (500, 350); less (210, 180) that gives (290, 170).
  EXPECT_EQ(window_pos("agent_queued_messages"), (Point{290, 170}));
  // Moving 2670 points would put x at 2960, but the limit is 1000 less 120, so 880. The grip is 40
  // points inside the window, so the drag back starts at 920; its 590 points to the left end at
  // 290.
  drag(ImVec2(330, 186), ImVec2(3000, 186));
  EXPECT_EQ(window_pos("agent_queued_messages"), (Point{880, 170}));
  drag(ImVec2(920, 186), ImVec2(330, 186));
  EXPECT_EQ(window_pos("agent_queued_messages"), (Point{290, 170}));
  ASSERT_TRUE(driver.click("Close", draw()));
  driver.frame(draw());
  EXPECT_FALSE(panel.session.queue_window_open);
  panel.session.queue_window_open = true;
  driver.frames(2, draw());
  EXPECT_EQ(window_pos("agent_queued_messages"), (Point{290, 170}));
}

TEST_F(RailPart, AnIdleEmptyQueueAndAHeldQueueSayWhatWillHappen) {
  panel.session.queue_window_open = true;
  driver.frames(2, draw());
  EXPECT_TRUE(driver.find("Agent is idle \xE2\x80\x94 Run starts a draft now."));
  // Another chat's run writing the project: Run would queue, not start.
  panel.background_sessions.push_back(new_live_session(7));
  panel.background_sessions.back().running = true;
  driver.frames(2, draw());
  EXPECT_TRUE(driver.find("Waiting \xE2\x80\x94 main-tree writer busy. Run queues a draft; it starts by itself when it can."));
  EXPECT_FALSE(driver.find("Agent is idle \xE2\x80\x94 Run starts a draft now."));
  panel.background_sessions.clear();
  driver.frames(2, draw());
  EXPECT_TRUE(driver.find("Nothing committed yet. Queue a draft while the agent works and it lands here."));
  EXPECT_TRUE(driver.find("No drafts yet"));
  EXPECT_TRUE(driver.find("pill:0 queued"));

  panel.session.queue_paused = true;
  for (const char* text : {"first", "second"}) {
    QueuedPrompt p;
    p.display = p.prompt = text;
    p.id = next_queued_prompt_id();
    panel.session.queue.push_back(p);
  }
  driver.frames(2, draw());
  EXPECT_TRUE(driver.find("Queue is held \xE2\x80\x94 items stay here so you can edit them. Resume when you want "
                          "them to run."));
  EXPECT_TRUE(driver.find("pill:2 queued"));
  EXPECT_TRUE(driver.find("pill:held"));
  EXPECT_TRUE(driver.find("Held \xE2\x80\x94 these will not auto-run. Edit, reorder, or delete them now; Resume "
                          "when you want them to go."));
  // Resume, then the second goes to the front.
  const auto resume = driver.find("queue window:Resume");
  // The lookup is asserted before the click because the failure message reads its rectangle, which
  // an empty result does not have.
  ASSERT_TRUE(resume);
  ASSERT_TRUE(driver.click("queue window:Resume", draw())) << resume->rect.x0 << "," << resume->rect.y0;
  EXPECT_FALSE(panel.session.queue_paused);
  driver.frame(draw());
  const auto front = driver.find("queued:Front");
  ASSERT_TRUE(front);
  ASSERT_TRUE(driver.click("queued:Front", draw())) << front->rect.x0 << "," << front->rect.y0;
  ASSERT_EQ(panel.session.queue.size(), 2u);
  // Front on the first row would have left the order as it was, so "second" at the head shows that
  // the click reached the second row.
  EXPECT_EQ(panel.session.queue.front().display, "second");
}

TEST_F(RailPart, AnImageIsShownAtMostAtItsSizeAndNeverBelowATenth) {
  bool open = true;
  // The window size and texture are captured by value because these parameters are gone once body
  // returns, while the returned function runs later.
  const auto body = [&](ImVec2 window, CachedTexture texture) {
    return [&, window, texture] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver.fonts().text, driver.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(window);
      ImGui::Begin("preview", nullptr, ImGuiWindowFlags_NoDecoration);
      (void)show_image_preview_window("shot.png", &open, nullptr, texture);
      ImGui::End();
    };
  };
  const ImTextureID id = reinterpret_cast<ImTextureID>(std::uintptr_t{7});
  // Twice the room: half size. Small: its own size. Tiny room: a tenth.
  driver.frames(2, body(ImVec2(416, 416), CachedTexture{id, 800, 600}));
  bool halved = false;
  // A width of 400 is half of 800, so 600 becomes 300; the window's 416 points include its
  // padding. The label is compared by its start only.
  for (const auto& item : driver.items()) halved = halved || item.label.rfind("preview image 400x300", 0) == 0;
  ASSERT_TRUE(halved);
  // With room to spare the scale stops at 1, so 40x30 stays as it is.
  driver.frames(2, body(ImVec2(700, 600), CachedTexture{id, 40, 30}));
  EXPECT_TRUE(driver.find("preview image 40x30"));
  // Fitting 4000 points into 60 needs a scale of at most 0.015; the floor of 0.1 gives 400x300
  // instead, larger than the window.
  driver.frames(2, body(ImVec2(60, 60), CachedTexture{id, 4000, 3000}));
  EXPECT_TRUE(driver.find("preview image 400x300"));
}

TEST_F(RailPart, TheAccountButtonOpensTheMenuAndItsAccountManager) {
  driver.frames(2, draw());
  ASSERT_TRUE(driver.find("profile-button"));
  EXPECT_GT(button.width(), 0);
  // The cursor was set to y 650, where the avatar's bottom belongs; half a point is left for
  // rounding.
  EXPECT_LE(button.y1, 650.5f);
  EXPECT_EQ(account_dot_colour(panel), rgb(128, 128, 128));
  ASSERT_TRUE(driver.click("profile-button", draw()));
  driver.frame(draw());
  ASSERT_TRUE(driver.click("Account Manager", draw()));
  EXPECT_TRUE(panel.account_manager_request);
  ConnectionSnapshot snapshot;
  snapshot.grok_signed_in = true;
  // Both flags are set to show that an expired sign-in wins over a present one; clearing this flag
  // alone turns the dot green.
  snapshot.grok_expired = true;
  panel.connections = snapshot;
  EXPECT_EQ(account_dot_colour(panel), rgb(216, 162, 0));
  panel.connections->grok_expired = false;
  EXPECT_EQ(account_dot_colour(panel), rgb(63, 174, 90));
}

TEST(WindowDrag, AZeroSizedScreenCountsAsOnePoint) {
  // The far limit, 10 less 120, is -110 and lies before the start, so it is raised to 10 and both
  // axes end there. On the 500-point screen x may reach 380 and y 440, so (100, 100) stays.
  EXPECT_EQ(dragged_window_position(Point{0, 0}, Point{50, 50}, Rect{10, 10, 10, 10}), (Point{10, 10}));
  EXPECT_EQ(dragged_window_position(Point{100, 100}, Point{0, 0}, Rect{0, 0, 500, 500}), (Point{100, 100}));
}

}  // namespace
}  // namespace mossvane
