// Popups and tooltips drawn by the view driver: placed inside the window's
// right and bottom edges, with the inner margin of the installed style
// even when they open inside a panel laid out edge to edge, and the theme's
// shadow painted around them but never over their content.
#include "widgets/popup_frame.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "theme/apply_theme.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

TEST(PopupFrame, APopupMovesInsideTheWindowOnlyAsFarAsItMust) {
  const ImRect window(ImVec2(0, 0), ImVec2(1200, 800));
  struct Row {
    ImVec2 wanted;
    ImVec2 size;
    ImVec2 placed;
  };
  for (const Row& r : {
           Row{{100, 100}, {340, 300}, {100, 100}},   // room enough: untouched
           Row{{1000, 100}, {340, 300}, {856, 100}},  // right edge: moved left, 4 inside
           Row{{100, 700}, {340, 300}, {100, 496}},   // bottom edge: moved up
           Row{{1100, 760}, {248, 160}, {948, 636}},  // the corner
           Row{{500, 100}, {1500, 900}, {0, 0}},      // larger than the window: its top-left shows
       }) {
    const ImVec2 at = popup_inside(r.wanted, r.size, window);
    EXPECT_FLOAT_EQ(at.x, r.placed.x) << r.wanted.x << "," << r.wanted.y;
    EXPECT_FLOAT_EQ(at.y, r.placed.y) << r.wanted.x << "," << r.wanted.y;
  }
}

class PopupFrames : public ::testing::Test {
 protected:
  void SetUp() override { apply_theme(builtin_themes()[0]); }

  // A panel as the window frame lays them out: no padding of its own
  // content's, with a popup opened from it and a tooltip.
  ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 800));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::PopStyleVar();
      if (open_) ImGui::OpenPopup("menu");
      open_ = false;
      ImGui::SetNextWindowPos(ImVec2(1100, 100));
      if (ImGui::BeginPopup("menu")) {
        ImGui::TextUnformatted("Run settings");
        ImGui::TextUnformatted("Tall");
        popup_ = ImGui::GetCurrentWindow();
        ImGui::EndPopup();
      }
      ImGui::SetTooltip("Chat display \xE2\x80\x94 view, recap, and transcript type");
      ImGui::End();
      paint_popup_shadows(shadow_);
    };
  }

  ViewDriver driver_;
  bool open_ = true;
  ImGuiWindow* popup_ = nullptr;
  Shadow shadow_ = theme_visuals(builtin_themes()[0]).popup_shadow;
};

ImGuiWindow* tooltip_window() {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if ((w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->Active) return w;
  }
  return nullptr;
}

TEST_F(PopupFrames, PopupsAndTooltipsKeepTheirMarginAndOutlineAndCastAShadowAroundThem) {
  driver_.frames(3, draw());
  ASSERT_NE(popup_, nullptr);
  ImGuiWindow* tip = tooltip_window();
  ASSERT_NE(tip, nullptr);
  for (ImGuiWindow* w : {popup_, tip}) {
    EXPECT_FLOAT_EQ(w->WindowPadding.x, kThemeWindowMargin) << w->Name;
    EXPECT_FLOAT_EQ(w->WindowPadding.y, kThemeWindowMargin) << w->Name;
    EXPECT_FLOAT_EQ(w->WindowBorderSize, 1.0f) << w->Name;
    // The shadow: drawn after the content, clipped to bands outside the
    // window, reaching past its right and bottom edges.
    const ImRect box(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    bool right = false, below = false;
    for (const ImDrawCmd& cmd : w->DrawList->CmdBuffer) {
      if (cmd.ElemCount == 0) continue;
      const ImRect clip(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
      if (clip.Min.x >= box.Max.x - 0.5f) right = true;
      if (clip.Min.y >= box.Max.y - 0.5f) below = true;
    }
    EXPECT_TRUE(right && below) << w->Name << ": no shadow at the right and bottom";
  }
  // The outline reads on the fill the popup shares with the panels.
  const ImVec4 edge = ImGui::GetStyleColorVec4(ImGuiCol_Border);
  const ImVec4 fill = ImGui::GetStyleColorVec4(ImGuiCol_PopupBg);
  const auto rgb8 = [](const ImVec4& c) {
    return rgb(static_cast<std::uint8_t>(c.x * 255 + 0.5f), static_cast<std::uint8_t>(c.y * 255 + 0.5f),
               static_cast<std::uint8_t>(c.z * 255 + 0.5f));
  };
  EXPECT_EQ(fill.w, 1.0f) << "a popup's fill hides what lies under it";
  EXPECT_GE(contrast_ratio(rgb8(edge), rgb8(fill)), kBoundaryContrast);
}

}  // namespace
}  // namespace mossvane
