// The count chip drawn headless: its text, its size following the text, and
// its tinted fill.
#include "widgets/count_chip.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

TEST(CountChip, TheChipFollowsItsTextAndIsTinted) {
  testing::ViewDriver driver;
  WidgetResponse zero, nine, twelve;
  const Rgba red = rgb(0xD0, 0x57, 0x57);
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("chips", nullptr, ImGuiWindowFlags_NoDecoration);
    zero = count_chip("High", 0, red);
    nine = count_chip("High", 9, red);
    twelve = count_chip("High", 12, red);
    ImGui::End();
  });
  EXPECT_TRUE(driver.find("Count High 0")) << "a zero count is drawn like any other";
  ImFont* font = ImGui::GetFont();
  // Measured at the chip's own text size of 11; if that constant changes, these measurements must
  // follow.
  const float text = font->CalcTextSizeA(11.0f, 1e6f, 0.0f, "High 9").x;
  const float digit = font->CalcTextSizeA(11.0f, 1e6f, 0.0f, "1").x;
  EXPECT_FLOAT_EQ(nine.rect.x1 - nine.rect.x0, text + 16.0f);
  // "High 9" and "High 12" share all but their digits, so the difference is the width of "12" less
  // that of "9". That is one digit where digits are equally wide, and the tolerance allows for
  // small differences.
  EXPECT_NEAR((twelve.rect.x1 - twelve.rect.x0) - (nine.rect.x1 - nine.rect.x0), digit, 0.5f)
      << "a second digit widens the chip by one digit";
  EXPECT_FLOAT_EQ(zero.rect.y1 - zero.rect.y0, font->CalcTextSizeA(11.0f, 1e6f, 0.0f, "High 0").y + 6.0f);

  // ImGui keeps the finished frame's draw data until the next frame begins.
  const ImDrawList& list = *ImGui::GetDrawData()->CmdLists[0];
  const ImU32 fill = im_colour(scale_color(red, 0.16f));
  bool tinted = false;
  // One match is enough, since outline and text vertices carry other colours.
  for (const ImDrawVert& v : list.VtxBuffer) tinted = tinted || v.col == fill;
  EXPECT_TRUE(tinted) << "the fill is the colour scaled to 16 %";
}

}  // namespace
}  // namespace mossvane
