// One headless frame per panel widget through the shared view driver (an
// ImGui context with the app's font atlas and no window), the widget drawn
// inside a window, and the draw data checked.
#include "widgets/panel_widgets.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

// Runs a widget in a fixed window and keeps the cursor's y before and after it, so `end_y -
// start_y` is the space the layout gave it, item spacing included. The list returned by `frame`
// belongs to ImGui and holds only until the next frame, so colours must be checked before drawing
// again.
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
    // An EXPECT, because googletest's ASSERT macros need a function that returns void.
    EXPECT_GE(data.CmdListsCount, 1);
    return *data.CmdLists[0];
  }
  // ImGui stores the paint colour in each vertex, so one exact match shows that something was
  // drawn in it. It does not tell which shape that was.
  static bool has_color(const ImDrawList& list, ImU32 color) {
    for (const ImDrawVert& v : list.VtxBuffer) {
      if (v.col == color) return true;
    }
    return false;
  }
  // Larger than the 600 × 500 window, so the display's edge cuts nothing off.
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
  // Padding and item spacing make the pill's space taller than a bare line of text.
  EXPECT_GT(end_y - start_y, ImGui::GetFontSize());
}

TEST_F(Widgets, CapacityGaugeShowsItsPillBarAndCaptionInItsColour) {
  // One reading with the colour it must show and the colour that must be absent.
  struct Row {
    std::uint64_t used, limit;
    Rgba colour, other;
    const char* pill;
    const char* bar;
  };
  // Covers empty, exactly full, over the limit and a limit of zero. 5/4 stops at 100% and 2/0
  // counts as free, while the pill's text repeats the numbers unchanged.
  const Row rows[] = {
      {0, 1, kGaugeFreeGreen, kGaugeFullOrange, "0/1", "0%"},
      {1, 1, kGaugeFullOrange, kGaugeFreeGreen, "1/1", "100%"},
      {5, 4, kGaugeFullOrange, kGaugeFreeGreen, "5/4", "100%"},
      {2, 0, kGaugeFreeGreen, kGaugeFullOrange, "2/0", "0%"},
  };
  for (const Row& r : rows) {
    // Names the failing row by its pill text.
    SCOPED_TRACE(r.pill);
    const ImDrawList& list = frame([&] {
      draw_capacity_gauge("Isolated workers", r.used, r.limit,
                          "Campaign missions running in separate git worktrees.", 300);
    });
    EXPECT_TRUE(driver.find(std::string("Gauge pill Isolated workers: ") + r.pill));
    EXPECT_TRUE(driver.find(std::string("Gauge bar Isolated workers: ") + r.bar));
    EXPECT_TRUE(has_color(list, im_colour(r.colour)));  // the pill's label and the bar
    // The absence check matters as much: it catches a pill and bar that pick different colours.
    EXPECT_FALSE(has_color(list, im_colour(r.other)));
    // The card keeps its 104 points whatever its content.
    EXPECT_FLOAT_EQ(end_y - start_y, 104.0f + ImGui::GetStyle().ItemSpacing.y);
  }
}

TEST_F(Widgets, CapacityGaugeCutsALongTitleAndKeepsThePillInside) {
  frame([] {
    draw_capacity_gauge("A title far too long to sit beside its pill in a narrow card", 1, 3, "caption", 160);
  });
  const std::string title = "A title far too long to sit beside its pill in a narrow card";
  // The notes carry the whole title even though the painted one is cut, so the full string finds
  // both.
  const auto card = driver.find("Lane " + title + ": 1 of 3");
  const auto pill = driver.find("Gauge pill " + title + ": 1/3");
  ASSERT_TRUE(card && pill);
  EXPECT_FLOAT_EQ(card->rect.width(), 160.0f);
  // The pill ends at the inner margin; the title gave way to it.
  EXPECT_NEAR(pill->rect.x1, card->rect.x1 - 8.0f, 0.5f);
  // The pill starts right of the inner margin, so some room is left for the title.
  EXPECT_GT(pill->rect.x0, card->rect.x0 + 8.0f);
}

// Only a lower bound is checked, because ImGui's spacing between the seven stacked items comes on
// top.
TEST_F(Widgets, EmptyStateBlockLeavesItsSpacing) {
  frame([] { empty_state_block("*", "No chats yet", "Type a prompt to begin"); });
  // 24 + 8 + 4 + 12 of space and three lines of text.
  EXPECT_GE(end_y - start_y, 48 + 3 * ImGui::GetFontSize());
}

TEST_F(Widgets, ChatBubbleWrapsItsBodyAndReservesItsHeight) {
  // Counts runs of the callback; a bubble that ran it twice to measure first would repeat the
  // content's side effects.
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
  // The 16 is the top and bottom margin of 8 each; spacing between the two lines may add more.
  EXPECT_GE(height, 2 * ImGui::GetFontSize() + 16);
  // The layout must move on by at least the returned height, or the next message would overlap the
  // bubble.
  EXPECT_GE(end_y - start_y, height);
  // Both theme colours are expected at the 55 % the bubble applies, not as passed in.
  EXPECT_TRUE(has_color(list, im_colour(scale_color(fill, 0.55f))));
  EXPECT_TRUE(has_color(list, im_colour(scale_color(stroke, 0.55f))));
  // A width of 0 counts as 1.
  frame([&] { height = chat_message_frame({}, 0, fill, stroke); });
  // This call also passes an empty function, so it covers the path where no content is drawn.
  EXPECT_GE(height, 1.0f);
}

// The inner bubble is drawn while the outer one is still open, so both fills must end up in the
// same draw list.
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
          // 200 fits within the outer bubble's inner width of 300 - 2 × 10 = 280.
          inner = chat_message_frame([] { ImGui::TextUnformatted("inner"); }, 200, inner_fill, stroke);
        },
        300, outer_fill, stroke);
  });
  EXPECT_TRUE(has_color(list, im_colour(scale_color(outer_fill, 0.55f))));
  EXPECT_TRUE(has_color(list, im_colour(scale_color(inner_fill, 0.55f))));
  // The outer height must hold the inner bubble, the quoted line and its own two margins of 8.
  EXPECT_GE(outer, inner + ImGui::GetFontSize() + 16);
}

}  // namespace
}  // namespace mossvane
