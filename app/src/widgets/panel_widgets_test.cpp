// One headless frame per panel widget through the shared view driver (an
// ImGui context with the app's font atlas and no window), the widget drawn
// inside a window, and the draw data checked.
#include "widgets/panel_widgets.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

class Widgets : public ::testing::Test {
 protected:
  // Draws one frame; `draw` runs inside a window at (0, 0).
  const ImDrawList& frame(const std::function<void()>& draw) {
    driver.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 500));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      start_y = ImGui::GetCursorPosY();
      draw();
      end_y = ImGui::GetCursorPosY();
      ImGui::End();
    });
    const ImDrawData& data = *ImGui::GetDrawData();
    EXPECT_GE(data.CmdListsCount, 1);
    return *data.CmdLists[0];
  }
  static bool has_color(const ImDrawList& list, ImU32 color) {
    for (const ImDrawVert& v : list.VtxBuffer) {
      if (v.col == color) return true;
    }
    return false;
  }
  testing::ViewDriver driver{ImVec2(800, 600)};
  float start_y = 0;
  float end_y = 0;
};

TEST_F(Widgets, StatusPillFillsAndStrokesInItsColour) {
  const Rgba green{57, 217, 138, 255};
  const ImDrawList& list = frame([] { draw_status_pill("QUEUE", {57, 217, 138, 255}); });
  EXPECT_TRUE(has_color(list, im_colour(scale_color(green, 0.16f))));
  EXPECT_TRUE(has_color(list, im_colour(scale_color(green, 0.55f))));
  EXPECT_TRUE(has_color(list, im_colour(green)));  // the label
  EXPECT_GT(end_y - start_y, ImGui::GetFontSize());
}

TEST_F(Widgets, TrafficLaneTurnsAmberWhenFull) {
  EXPECT_EQ(traffic_lane_color(1, 1), kNeedsInputAmber);
  EXPECT_EQ(traffic_lane_color(0, 1), kWorkingGreen);
  EXPECT_EQ(traffic_lane_color(3, 0), kWorkingGreen);  // no capacity: green, empty bar
  const ImDrawList& full = frame([] {
    draw_traffic_lane("Main-tree writer", 1, 1,
                      "Only one mutating run may touch the open checkout at a time.", 400);
  });
  EXPECT_TRUE(has_color(full, im_colour(kNeedsInputAmber)));
  EXPECT_FALSE(has_color(full, im_colour(kWorkingGreen)));
  const ImDrawList& empty = frame([] {
    draw_traffic_lane("Isolated workers", 0, 0, "Campaign missions running in separate git worktrees.", 400);
  });
  EXPECT_TRUE(has_color(empty, im_colour(kWorkingGreen)));
}

TEST_F(Widgets, EmptyStateBlockLeavesItsSpacing) {
  frame([] { empty_state_block("*", "No chats yet", "Type a prompt to begin"); });
  // 24 + 8 + 4 + 12 of space and three lines of text.
  EXPECT_GE(end_y - start_y, 48 + 3 * ImGui::GetFontSize());
}

TEST_F(Widgets, ChatBubbleWrapsItsBodyAndReservesItsHeight) {
  int calls = 0;
  float height = 0;
  const Rgba fill{40, 40, 60, 255};
  const Rgba stroke{100, 100, 120, 255};
  const ImDrawList& list = frame([&] {
    height = chat_message_frame(
        [&] {
          ++calls;
          ImGui::TextUnformatted("line one");
          ImGui::TextUnformatted("line two");
        },
        300, fill, stroke);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_GE(height, 2 * ImGui::GetFontSize() + 16);
  EXPECT_GE(end_y - start_y, height);
  EXPECT_TRUE(has_color(list, im_colour(scale_color(fill, 0.55f))));
  EXPECT_TRUE(has_color(list, im_colour(scale_color(stroke, 0.55f))));
  // A width of 0 counts as 1.
  frame([&] { height = chat_message_frame({}, 0, fill, stroke); });
  EXPECT_GE(height, 1.0f);
}

TEST_F(Widgets, ChatBubblesNestAndTheOuterHoldsTheInner) {
  const Rgba outer_fill{40, 40, 60, 255};
  const Rgba inner_fill{90, 30, 30, 255};
  const Rgba stroke{100, 100, 120, 255};
  float outer = 0;
  float inner = 0;
  const ImDrawList& list = frame([&] {
    outer = chat_message_frame(
        [&] {
          ImGui::TextUnformatted("quoted");
          inner = chat_message_frame([] { ImGui::TextUnformatted("inner"); }, 200, inner_fill, stroke);
        },
        300, outer_fill, stroke);
  });
  EXPECT_TRUE(has_color(list, im_colour(scale_color(outer_fill, 0.55f))));
  EXPECT_TRUE(has_color(list, im_colour(scale_color(inner_fill, 0.55f))));
  EXPECT_GE(outer, inner + ImGui::GetFontSize() + 16);
}

}  // namespace
}  // namespace mossvane
