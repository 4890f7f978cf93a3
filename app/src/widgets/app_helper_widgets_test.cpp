// The activity button's badge and the statistic tile in headless frames.
#include "widgets/app_helper_widgets.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// Draws the button and the tile for a table of badge settings, checks which badge text was
// recorded, then clicks to show that the badge leaves the button usable.
TEST(AppHelperWidgets, ActivityBadgeShowsCappedCountsOnly) {
  ViewDriver driver;
  struct Row {
    bool badge;
    std::uint64_t count;
    std::string shown;  // empty: no badge
  };
  const std::vector<Row> rows = {{true, 1000, "999+"}, {true, 7, "7"}, {false, 7, ""}, {true, 0, ""}};
  for (const Row& row : rows) {
    int clicks = 0;
    const ViewDriver::Draw draw = [&] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver.fonts().text, driver.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 300));
      ImGui::Begin("##activity_test", nullptr, ImGuiWindowFlags_NoTitleBar);
      if (activity_bar_button(0xE710, true, row.badge, row.count).clicked) ++clicks;
      stat_card("Runs", "12");
      ImGui::End();
    };
    driver.frames(2, draw);
    // Both candidate texts are looked up for each row, so the absence of the wrong one is checked
    // too; an empty expectation means neither may appear.
    for (const std::string& text : {std::string("999+"), std::string("7")}) {
      EXPECT_EQ(driver.find(text).has_value(), text == row.shown) << row.count << " " << text;
    }
    // The window sits at the origin without a title bar, so its first item starts at the padding;
    // 19 more points reach the middle of the 38-point button.
    ASSERT_TRUE(driver.click_at(
        ImVec2(ImGui::GetStyle().WindowPadding.x + 19, ImGui::GetStyle().WindowPadding.y + 19), draw));
    EXPECT_EQ(clicks, 1);
  }
}

}  // namespace
}  // namespace mossvane
