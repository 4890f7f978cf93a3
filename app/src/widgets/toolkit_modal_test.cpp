// Two window-wide modals raised in the same frame (a missing folder's
// notice and a workspace lock warning at start-up): drawn one at a time,
// the first raised first; the other follows once it closes. Opened
// together they would close each other every frame and neither would be
// drawn at all.
#include "widgets/toolkit_modal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "drawn_glyphs.hpp"
#include "view_driver.hpp"
#include "widgets/item_probe.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

TEST(ToolkitModal, ModalsRaisedTogetherAreDrawnOneAtATimeInTurn) {
  ViewDriver driver(ImVec2(720, 540));
  bool first_open = true;
  bool second_open = true;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(720, 540));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    toolkit_modal("first_notice", &first_open, 300, [] {
      ImGui::TextUnformatted("Alpha notice");
      const bool got = ImGui::Button("Got it");
      probe_last_item("Got it");
      return got;
    });
    toolkit_modal("second_notice", &second_open, 300, [] {
      ImGui::TextUnformatted("Bravo notice");
      return ImGui::Button("Dismiss");
    });
  };
  const Rect window{0, 0, 720, 540};
  const auto drawn = [&] {
    return testing::drawn_text_inside(testing::drawn_characters(*ImGui::GetDrawData()), window);
  };

  driver.frames(4, draw);
  EXPECT_NE(drawn().find("Alphanotice"), std::string::npos) << drawn();
  EXPECT_EQ(drawn().find("Bravonotice"), std::string::npos) << drawn();
  EXPECT_TRUE(second_open);  // it waits, it is not dropped

  ASSERT_TRUE(driver.click("Got it", draw));
  driver.frames(4, draw);
  EXPECT_FALSE(first_open);
  EXPECT_NE(drawn().find("Bravonotice"), std::string::npos) << drawn();
}

}  // namespace
}  // namespace mossvane
