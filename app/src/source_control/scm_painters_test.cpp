// The shared painters drawn headless: an avatar image shows its centred
// square through the texture range, a missing image paints the name's
// palette colour, and a current-branch ref is drawn emphasised.
#include "source_control/scm_painters.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "source_control/scm_rules.hpp"
#include "view_driver.hpp"
#include "widgets/paint.hpp"

namespace mossvane {
namespace {

struct Painted {
  float u_min = 1, u_max = 0, v_min = 1, v_max = 0;
  bool has_colour = false;
};

// The texture range and colour use of what was painted inside `r`.
Painted painted_in(const WidgetResponse& r, ImU32 colour) {
  Painted p;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.pos.x < r.rect.x0 - 1 || v.pos.x > r.rect.x1 + 1 || v.pos.y < r.rect.y0 - 1 ||
          v.pos.y > r.rect.y1 + 1)
        continue;
      p.u_min = std::min(p.u_min, v.uv.x);
      p.u_max = std::max(p.u_max, v.uv.x);
      p.v_min = std::min(p.v_min, v.uv.y);
      p.v_max = std::max(p.v_max, v.uv.y);
      p.has_colour = p.has_colour || v.col == colour;
    }
  }
  return p;
}

template <class Paint>
WidgetResponse draw_once(testing::ViewDriver& driver, Paint paint) {
  WidgetResponse r;
  driver.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("##painters", nullptr, ImGuiWindowFlags_NoDecoration);
    r = paint();
    ImGui::End();
  });
  return r;
}

TEST(ScmPainters, AWideAvatarImageShowsItsMiddleSquare) {
  testing::ViewDriver driver;
  // Any texture id will do: the draw list only records it.
  static int texture_stand_in = 0;
  const AvatarImage image{&texture_stand_in, 200, 100};
  const WidgetResponse r = draw_once(driver, [&] { return paint_avatar(&image, "Ada Lovelace", 32); });
  EXPECT_FLOAT_EQ(r.rect.x1 - r.rect.x0, 32);
  const Painted p = painted_in(r, IM_COL32_WHITE);
  EXPECT_NEAR(p.u_min, 0.25f, 1e-4);
  EXPECT_NEAR(p.u_max, 0.75f, 1e-4);
  EXPECT_NEAR(p.v_min, 0.0f, 1e-4);
  EXPECT_NEAR(p.v_max, 1.0f, 1e-4);
}

TEST(ScmPainters, AnAvatarWithoutImageIsTheNamesPaletteColour) {
  testing::ViewDriver driver;
  const WidgetResponse r = draw_once(driver, [&] { return paint_avatar(nullptr, "two words", 32); });
  EXPECT_TRUE(painted_in(r, im_colour(lane_color(avatar_color_index("two words")))).has_colour);
}

TEST(ScmPainters, TheCurrentBranchIsEmphasisedAndATagIsAmber) {
  testing::ViewDriver driver;
  const WidgetResponse head = draw_once(driver, [&] { return ref_badge("HEAD -> main", true); });
  EXPECT_TRUE(painted_in(head, im_colour(at_alpha(kScmGreen, 115))).has_colour);
  EXPECT_TRUE(painted_in(head, IM_COL32_WHITE).has_colour);
  const WidgetResponse tag = draw_once(driver, [&] { return ref_badge("tag: release", false); });
  EXPECT_TRUE(painted_in(tag, im_colour(kScmAmber)).has_colour);
  EXPECT_TRUE(painted_in(tag, im_colour(at_alpha(kScmAmber, 51))).has_colour);
}

}  // namespace
}  // namespace mossvane
