// The project start button drawn headless in both wordings (the memory
// tab's tests show it gone once the workspace is set up).
#include "project_init/project_init_card.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mossvane
