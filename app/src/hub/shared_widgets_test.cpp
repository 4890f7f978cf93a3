// The shared bodies through the view driver: the icon
// painter places a glyph by its anchor and paints nothing above U+FFFF;
// the rewind list draws one row per target in order.
#include "hub/shared_widgets.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

// Each test draws inside one fixed window, because the helpers need a current ImGui window and
// draw list.
class SharedBodies : public ::testing::Test {
 protected:
  // The returned closure copies `draw`, but whatever `draw` itself captured by reference must
  // still live when the driver runs the frame.
  testing::ViewDriver::Draw in_window(const std::function<void()>& draw) {
    return [draw] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(900, 600));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      draw();
      ImGui::End();
    };
  }
  testing::ViewDriver driver_{ImVec2(1000, 700)};
};

TEST_F(SharedBodies, IconGlyphIsPlacedByItsAnchorAndNothingAbove16Bits) {
  Rect centred{};
  Rect wide{};
  int vertices_before = 0;
  int vertices_after = 0;
  driver_.frame(in_window([&] {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    ImFont* font = driver_.fonts().text;
    centred =
        paint_icon_glyph(dl, ImVec2(100, 100), GlyphAnchor::Centre, glyph::kTrophy, font, 20, rgb(1, 2, 3));
    // Counted after the centred glyph and before the wide one, so a difference can come only from
    // the character above 16 bits.
    vertices_before = dl.VtxBuffer.Size;
    wide = paint_icon_glyph(dl, ImVec2(50, 50), GlyphAnchor::TopLeft, 0x1F600, font, 20, rgb(1, 2, 3));
    vertices_after = dl.VtxBuffer.Size;
  }));
  EXPECT_GT(centred.width(), 0);
  // Half a pixel of tolerance leaves room for rounding in the glyph's measured size.
  EXPECT_NEAR((centred.x0 + centred.x1) / 2, 100, 0.5);
  EXPECT_NEAR((centred.y0 + centred.y1) / 2, 100, 0.5);
  EXPECT_EQ(wide.width(), 0);
  EXPECT_EQ(vertices_after, vertices_before);
}

TEST_F(SharedBodies, RewindListDrawsOneRowPerTargetInOrder) {
  std::vector<std::string> rows;
  // The indices run 4 then 1, so a list that sorted by index would fail the comparison below.
  const std::vector<RewindTarget> targets = {{4, 2, 3, 0, "newest"}, {1, 0, 1, 0, "older"}};
  driver_.frame(in_window(
      [&] { rewind_list_body(targets, [&](const RewindTarget& t) { rows.push_back(t.prompt); }); }));
  EXPECT_EQ(rows, (std::vector<std::string>{"newest", "older"}));
}

}  // namespace
}  // namespace mossvane
