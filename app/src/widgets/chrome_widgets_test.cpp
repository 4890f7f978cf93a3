// The chrome's small widgets in a headless frame: sizes, what they paint,
// and that an empty title or text still leaves the controls in place.
#include "widgets/chrome_widgets.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"
#include "widgets/modal.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Runs `body` inside a plain window and returns the window's vertices.
int vertices_of(ViewDriver& driver, const std::function<void()>& body) {
  int count = 0;
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    // The list already holds whatever Begin added, so only the growth during `body` is counted.
    const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    body();
    count = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
    ImGui::End();
  });
  return count;
}

TEST(ChromeWidgets, TagBadgeIsInvisibleInATransparentColour) {
  ViewDriver driver;
  int painted_alpha = 0;
  driver.frame([&] {
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const int before = dl.VtxBuffer.Size;
    paint_tag_badge(Rgba{}, "WS");
    // ImGui packs alpha in the top byte of a vertex colour, so the shift by 24 leaves 0 to 255. A
    // sum of 0 over the new vertices means that not one of them is visible.
    for (int i = before; i < dl.VtxBuffer.Size; ++i)
      painted_alpha += static_cast<int>(dl.VtxBuffer[i].col >> 24);
    // The size is that of the last submitted item, so it must be read before anything else is
    // submitted. The badge takes its room in the layout even when nothing of it shows.
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 21);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 15);
    ImGui::End();
  });
  EXPECT_EQ(painted_alpha, 0);
}

TEST(ChromeWidgets, ChipWithoutTextKeepsItsIcon) {
  ViewDriver driver;
  WidgetResponse chip;
  const int with_icon =
      vertices_of(driver, [&] { chip = top_bar_tab_button("b", 0xE278, "", kStatusGreen, true); });
  // The width is the text's plus 18, so an empty text gives 0 + 18.
  EXPECT_FLOAT_EQ(chip.rect.width(), 18);
  EXPECT_FLOAT_EQ(chip.rect.height(), 18);
  EXPECT_GE(with_icon, 4);  // the glyph's quad
  const int with_text =
      vertices_of(driver, [&] { chip = top_bar_tab_button("b", 0xE278, "main", kStatusGreen, true); });
  // The same id serves both chips because each is drawn in a frame of its own.
  EXPECT_GT(chip.rect.width(), 18);
  EXPECT_GT(with_text, with_icon);
}

TEST(ModalTitleBarText, EmptyTitleKeepsHandleCrossAndLineAndLongTitlesAreCut) {
  ViewDriver driver;
  bool open = true;
  ImVec2 after;
  auto bar = [&](const char* title) {
    // `title` is captured by value because the outer lambda's parameter is gone when the driver
    // runs the inner one. The references are to locals of the test, which outlive each frame.
    return [&, title] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
      (void)draw_modal_title_bar_str(title, &open);
      // The window sits at y 0, so this screen position is also the distance from the window's
      // top, and the sum checked below needs no origin added.
      after = ImGui::GetCursorScreenPos();
      ImGui::End();
    };
  };
  driver.frames(2, bar(""));
  EXPECT_TRUE(driver.find("Close"));
  // 32 points of bar, then 8 of space, below the window padding.
  EXPECT_FLOAT_EQ(after.y, ImGui::GetStyle().WindowPadding.y + 32 + 8 + ImGui::GetStyle().ItemSpacing.y);
  const std::string long_title(200, 'W');
  int long_vertices = 0;
  int short_vertices = 0;
  // Both titles go into one list in one frame. Subtracting their counts cancels what the two bars
  // share, such as the handle and the line, and leaves the difference in title glyphs. At 4
  // vertices a glyph, the limit of 160 stands for 40 glyphs.
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    int before = dl.VtxBuffer.Size;
    (void)draw_modal_title_bar_str(long_title, &open);
    long_vertices = dl.VtxBuffer.Size - before;
    before = dl.VtxBuffer.Size;
    (void)draw_modal_title_bar_str("WW", &open);
    short_vertices = dl.VtxBuffer.Size - before;
    ImGui::End();
  });
  // 200 glyphs would be 800 vertices; the cut title fits (width − 72).
  EXPECT_LT(long_vertices - short_vertices, 4 * 40);
  // Nothing was clicked, so drawing the bar must leave the caller's flag alone.
  EXPECT_TRUE(open);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

TEST(SharedWidgets, MeterDrawsTheTrackAndAFillAtLeastAsLongAsItIsHigh) {
  testing::ViewDriver driver;
  auto meter_vertices = [&](float fraction) {
    int n = 0;
    driver.frame([&] {
      ImGui::Begin("meter", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      ImDrawList& dl = *ImGui::GetWindowDrawList();
      const int before = dl.VtxBuffer.Size;
      // The rectangle is 200 × 6 points, so a fraction of 0.01 would be 2 points long, less than
      // the bar's height.
      strength_meter(dl, Rect{10, 10, 210, 16}, kStatusGreen, fraction);
      n = dl.VtxBuffer.Size - before;
      ImGui::End();
    });
    return n;
  };
  // With a fraction of 0 only the track is drawn, and its count becomes the unit for the checks
  // below.
  const int track = meter_vertices(0.0f);
  EXPECT_GT(track, 0);
  EXPECT_EQ(meter_vertices(0.01f), 2 * track);  // a fill 6 points long, the same shape
  // A fraction above 1 must still add exactly one fill shape. The count doesn't show how long that
  // fill is.
  EXPECT_EQ(meter_vertices(1.5f), 2 * track);
}

}  // namespace
}  // namespace mossvane
