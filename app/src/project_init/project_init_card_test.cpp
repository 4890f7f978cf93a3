// The project start button drawn headless in both wordings (the memory
// tab's tests show it gone once the workspace is set up).
#include "project_init/project_init_card.hpp"

#include <gtest/gtest.h>

#include "drawn_glyphs.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

TEST(ProjectInitCard, StartsANewFolderAndInitializesAProject) {
  testing::ViewDriver driver;
  bool looks_new = true;
  bool clicked = false;
  const auto draw = [&] {
    ImGui::Begin("host");
    clicked =
        project_init_card(looks_new, false, ProjectInitCardStyle{rgb(90, 209, 230), nullptr}) || clicked;
    ImGui::End();
  };
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("Start Project"));
  EXPECT_FALSE(driver.find("Initialize Project"));
  ASSERT_TRUE(driver.click("Start Project", draw));
  EXPECT_TRUE(clicked);

  looks_new = false;
  driver.frame(draw);
  EXPECT_TRUE(driver.find("Initialize Project"));
  EXPECT_FALSE(driver.find("Start Project"));
}

// In a column narrower than its label the button stays inside the column,
// its label cut at the button's edge.
TEST(ProjectInitCard, StaysInsideAColumnNarrowerThanItsLabel) {
  testing::ViewDriver driver;
  constexpr float kWidth = 110;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWidth, 200));
    ImGui::Begin("narrow_host", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)project_init_card(false, false, ProjectInitCardStyle{rgb(90, 209, 230), nullptr});
    ImGui::End();
  };
  driver.frames(2, draw);
  const std::optional<ProbedItem> button = driver.find("Initialize Project");
  ASSERT_TRUE(button);
  EXPECT_LE(button->rect.x1, kWidth - ImGui::GetStyle().WindowPadding.x);
  for (const Rect& glyph : testing::drawn_glyphs()) EXPECT_LE(glyph.x1, button->rect.x1);
}

}  // namespace
}  // namespace mossvane
