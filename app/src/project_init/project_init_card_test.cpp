// The project start button drawn headless in both wordings, and gone once
// the workspace is set up.
#include "project_init/project_init_card.hpp"

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "view_driver.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

TEST(ProjectInitCard, StartsANewFolderAndInitializesAProject) {
  testing::ViewDriver driver;
  testing::TempDir ws;
  LooksNewCache cache;
  bool clicked = false;
  const auto draw = [&] {
    ImGui::Begin("host");
    clicked = project_init_card(cache, ws.path(), false, ProjectInitCardStyle{rgb(90, 209, 230), nullptr}) ||
              clicked;
    ImGui::End();
  };
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("Start Project"));
  EXPECT_FALSE(driver.find("Initialize Project"));
  ASSERT_TRUE(driver.click("Start Project", draw));
  EXPECT_TRUE(clicked);

  ws.write("Cargo.toml", "[package]\n");
  driver.frame(draw);
  EXPECT_TRUE(driver.find("Initialize Project")) << "a new top-level file is seen on the next frame";

  ws.write(".mossvane/initialized.json", "{\"initialized\": true}\n");
  ASSERT_TRUE(is_project_initialized(ws.path()));
  driver.frame(draw);
  EXPECT_FALSE(driver.find("Initialize Project"));
  EXPECT_FALSE(driver.find("Start Project"));
}

}  // namespace
}  // namespace mossvane
