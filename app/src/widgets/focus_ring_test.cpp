// The Tab focus ring in headless frames: a dialog of two fields, the first
// clicked (no ring: the pointer shows where the keys are), Tab moves the
// keys to the second and rings it, a click back on the first drops the
// ring.
#include "widgets/focus_ring.hpp"

#include <gtest/gtest.h>

#include <string>

#include "view_driver.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane {
namespace {

TEST(TabFocusRing, TabRingsTheFieldItMovedTheKeysToAndAClickDropsIt) {
  testing::ViewDriver driver;
  std::string first(32, '\0'), second(32, '\0');
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    // With a title bar: the ring follows the content, not the window's corner.
    ImGui::Begin("A dialog", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
    ImGui::InputText("##first", first.data(), first.size());
    probe_last_item("first");
    ImGui::InputText("##second", second.data(), second.size());
    probe_last_item("second");
    ImGui::End();
    paint_tab_focus_ring();
  };
  driver.frames(2, draw);
  ASSERT_TRUE(driver.click("first", draw));
  driver.frame(draw);
  EXPECT_FALSE(tabbed_field_rect()) << "a click gave the keys";

  driver.press(ImGuiKey_Tab, draw);
  driver.frames(2, draw);
  const auto field = driver.find("second");
  ASSERT_TRUE(field);
  const auto ring = tabbed_field_rect();
  ASSERT_TRUE(ring) << "Tab moved the keys and nothing says where";
  EXPECT_NEAR(ring->x0, field->rect.x0, 1.0f);
  EXPECT_NEAR(ring->y0, field->rect.y0, 1.0f);
  EXPECT_NEAR(ring->x1, field->rect.x1, 1.0f);
  EXPECT_NEAR(ring->y1, field->rect.y1, 1.0f);
  driver.type("x", draw);
  EXPECT_EQ(std::string(second.c_str()), "x") << "the ringed field has the keys";

  ASSERT_TRUE(driver.click("first", draw));
  driver.frame(draw);
  EXPECT_FALSE(tabbed_field_rect());
}

}  // namespace
}  // namespace mossvane
