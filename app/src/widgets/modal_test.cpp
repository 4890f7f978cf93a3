// The modal title bar and the floating modal pattern in a headless frame.
#include "widgets/modal.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

TEST(ModalTitleBar, KeepsItsMinimumWidthInANarrowWindow) {
  ViewDriver driver;
  bool open = true;
  auto draw = [&] {
    begin_modal_frame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(90, 200));
    ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)draw_modal_title_bar_str("A title far too long to fit in such a narrow window", &open);
    ImGui::End();
  };
  driver.frames(2, draw);
  const auto close = driver.find("Close");
  ASSERT_TRUE(close);
  // The bar is 120 wide from the content's left edge; the cross sits 18
  // points left of its right end.
  const float left = 100 + ImGui::GetStyle().WindowPadding.x;
  EXPECT_FLOAT_EQ((close->rect.x0 + close->rect.x1) * 0.5f, left + 120 - 18);
  EXPECT_FLOAT_EQ(close->rect.width(), 26);
}

TEST(ModalTitleBar, DragReportsTheDistanceAndTheCrossCloses) {
  ViewDriver driver;
  bool open = true;
  ModalTitleResponse last;
  auto draw = [&] {
    begin_modal_frame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration);
    last = draw_modal_title_bar_str("A title far too long to fit in such a narrow window", &open);
    ImGui::End();
  };
  driver.frames(2, draw);
  const float left = 100 + ImGui::GetStyle().WindowPadding.x;
  // Dragging the handle reports this frame's distance and never closes.
  ImGuiIO& io = ImGui::GetIO();
  driver.move_to(ImVec2(left + 20, 116));
  driver.frame(draw);
  io.MouseDown[0] = true;
  driver.frame(draw);
  driver.move_to(ImVec2(left + 50, 126));
  driver.frame(draw);
  EXPECT_TRUE(last.dragging);
  EXPECT_EQ(last.drag_delta, (Point{30, 10}));
  io.MouseDown[0] = false;
  driver.frame(draw);
  EXPECT_TRUE(open);
  ASSERT_TRUE(driver.click("Close", draw));
  EXPECT_FALSE(open);
}

TEST(ModalWindow, DraggedWithinTheScreenAndCentredAgainAfterClosing) {
  ViewDriver driver(ImVec2(1000, 700));
  bool open = true;
  auto draw = [&] {
    begin_modal_frame();
    show_modal_window(
        "test_modal", memory_detail_limits(),
        [](bool* o) {
          const ModalTitleResponse r = draw_modal_title_bar_str("Memory / FACT", o);
          ImGui::TextUnformatted("body");
          return r;
        },
        &open);
  };
  driver.frames(2, draw);
  ASSERT_EQ(modal_position("test_modal"), (Point{290, 170}));
  // Drag far to the right and down: 120 × 60 points stay on screen.
  ImGuiIO& io = ImGui::GetIO();
  driver.move_to(ImVec2(330, 186));
  driver.frame(draw);
  io.MouseDown[0] = true;
  driver.frame(draw);
  driver.move_to(ImVec2(3000, 3000));
  driver.frame(draw);
  io.MouseDown[0] = false;
  driver.frame(draw);
  EXPECT_EQ(modal_position("test_modal"), (Point{880, 640}));
  // A click on the backdrop closes it and forgets the position.
  (void)driver.click_at(ImVec2(100, 100), draw);
  EXPECT_FALSE(open);
  EXPECT_FALSE(modal_position("test_modal"));
  open = true;
  driver.frames(2, draw);
  EXPECT_EQ(modal_position("test_modal"), (Point{290, 170}));
}

// A dialog that keeps its place keeps it for its own window: in another
// window (a new toolkit context, as each view test has) it opens centred
// again and takes its clicks there, whatever the last one left.
TEST(ModalWindow, AKeptPlaceIsForgottenWithItsContext) {
  ModalSizeLimits limits = memory_detail_limits();
  limits.keeps_position = true;
  bool pressed = false;
  bool open = true;
  auto draw = [&] {
    begin_modal_frame();
    show_modal_window(
        "kept_modal", limits,
        [&](bool* o) {
          const ModalTitleResponse r = draw_modal_title_bar_str("Kept", o);
          if (ImGui::Button("Press me")) pressed = true;
          probe_last_item("Press me");
          return r;
        },
        &open);
  };
  {
    ViewDriver first(ImVec2(1200, 800));
    first.frames(30, draw);
    ASSERT_EQ(modal_position("kept_modal"), (Point{390, 220}));
    // Dragged far right; closed, it keeps that place in this window.
    ImGuiIO& io = ImGui::GetIO();
    first.move_to(ImVec2(430, 236));
    first.frame(draw);
    io.MouseDown[0] = true;
    first.frame(draw);
    first.move_to(ImVec2(3000, 236));
    first.frame(draw);
    io.MouseDown[0] = false;
    first.frame(draw);
    ASSERT_EQ(modal_position("kept_modal"), (Point{1080, 220}));
    open = false;
    first.frame(draw);
    ASSERT_EQ(modal_position("kept_modal"), (Point{1080, 220}));
  }
  ViewDriver second(ImVec2(800, 600));
  EXPECT_FALSE(modal_position("kept_modal"));
  open = true;
  second.frames(2, draw);
  EXPECT_EQ(modal_position("kept_modal"), (Point{190, 120}));
  ASSERT_TRUE(second.click("Press me", draw));
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(open);
}

TEST(ModalTitleBar, TheLast40PointsBelongToTheCloseButtonAndAnEmptyTitleKeepsTheBar) {
  ViewDriver driver;
  bool open = true;
  ModalTitleResponse last;
  auto draw = [&] {
    begin_modal_frame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    last = draw_modal_title_bar_str("", &open);
    ImGui::End();
  };
  driver.frames(2, draw);
  // No title, and still the close button.
  ASSERT_TRUE(driver.find("Close"));
  const float left = 100 + ImGui::GetStyle().WindowPadding.x;
  const float right = left + 300 - 2 * ImGui::GetStyle().WindowPadding.x;
  // A press 30 points from the bar's right end, clear of the cross: no drag.
  ImGuiIO& io = ImGui::GetIO();
  driver.move_to(ImVec2(right - 34, 104));
  driver.frame(draw);
  io.MouseDown[0] = true;
  driver.frame(draw);
  driver.move_to(ImVec2(right - 80, 130));
  driver.frame(draw);
  EXPECT_FALSE(last.dragging);
  EXPECT_EQ(last.drag_delta, (Point{0, 0}));
  io.MouseDown[0] = false;
  driver.frame(draw);
  EXPECT_TRUE(open);
  // The cross closes in the frame it is clicked.
  ASSERT_TRUE(driver.click("Close", draw));
  EXPECT_FALSE(open);
}

TEST(ModalWindow, AClosedWindowIsGoneFromTheNextFrame) {
  ViewDriver driver(ImVec2(1000, 700));
  bool open = true;
  bool drawn = false;
  auto draw = [&] {
    begin_modal_frame();
    drawn = show_modal_window(
        "closing_modal", memory_detail_limits(),
        [](bool* o) { return draw_modal_title_bar_str("Closing", o); }, &open);
  };
  driver.frames(2, draw);
  EXPECT_TRUE(drawn);
  ASSERT_TRUE(driver.click("Close", draw));
  EXPECT_FALSE(open);
  driver.frame(draw);
  EXPECT_FALSE(drawn);
  EXPECT_FALSE(driver.find("Close"));
}

// A dialog whose contents are taller than the room below the place it
// opened at is moved up until it all shows, not squeezed into that room; in
// a window too short for it, it fills the window less its margins and its
// contents scroll.
TEST(ModalWindow, ATallDialogIsMovedUpRatherThanSqueezed) {
  struct Case {
    float screen_h;
    float contents;
    float top;     // where it stands once settled
    float height;  // its height then
  };
  // The contents' height plus the window's padding above and below.
  constexpr float kPad = 2 * 8.0f;
  for (const Case& c : {Case{700, 400, 170, 400 + kPad}, Case{700, 600, 700 - 8 - 600 - kPad, 600 + kPad},
                        Case{540, 900, 8, 540 - 16}}) {
    SCOPED_TRACE(::testing::Message() << c.screen_h << " tall, contents " << c.contents);
    ViewDriver driver(ImVec2(1000, c.screen_h));
    ASSERT_FLOAT_EQ(ImGui::GetStyle().WindowPadding.y * 2, kPad);
    bool open = true;
    ImVec2 pos, size;
    auto draw = [&] {
      begin_modal_frame();
      show_modal_window(
          "tall_modal", ModalSizeLimits{},
          [&](bool*) {
            ImGui::Dummy(ImVec2(300, c.contents));
            pos = ImGui::GetWindowPos();
            size = ImGui::GetWindowSize();
            return ModalTitleResponse{};
          },
          &open);
    };
    driver.frames(6, draw);
    EXPECT_NEAR(pos.y, c.top, 1.0f);
    EXPECT_NEAR(size.y, c.height, 1.0f);
    EXPECT_LE(pos.y + size.y, c.screen_h - 8 + 0.5f);
  }
}

}  // namespace
}  // namespace mossvane
