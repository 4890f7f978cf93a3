// View tests of the Artifacts list's chunk frame and row menu.
#include "hub/artifact_list_widgets.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include "view_driver.hpp"
#include "widgets/item_probe.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

// The frame should hug its content: a 30 high button gives a frame 46 high, 8 above and 8 below.
// The left, top and bottom gaps are compared.
TEST(ArtifactPieces, TheChunkBoxHoldsItsContentEightPointsInside) {
  ViewDriver driver;
  Rect box;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("chunks", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImVec2 before = ImGui::GetCursorScreenPos();
    box = artifact_chunk_box(ChunkBoxStroke{1, rgb(200, 10, 10)}, [] {
      ImGui::Button("chunk content", ImVec2(120, 30));
      probe_last_item("chunk content");
    });
    // Nothing outside the frame: it starts where the cursor stood.
    EXPECT_FLOAT_EQ(box.x0, before.x);
    EXPECT_FLOAT_EQ(box.y0, before.y);
    ImGui::End();
  };
  // The closure sets box on each frame, so after these two it holds the last rectangle, whose
  // bottom must agree with the probed one.
  driver.frames(2, draw);
  const auto content = driver.find("chunk content");
  const auto frame = driver.find("artifact chunk box");
  ASSERT_TRUE(content && frame);
  EXPECT_FLOAT_EQ(content->rect.x0 - frame->rect.x0, 8);
  EXPECT_FLOAT_EQ(content->rect.y0 - frame->rect.y0, 8);
  EXPECT_FLOAT_EQ(frame->rect.y1 - content->rect.y1, 8);
  EXPECT_FLOAT_EQ(frame->rect.y1, box.y1);
}

TEST(ArtifactPieces, OpenEditBodySetsThePendingActionAndClosesTheMenu) {
  ViewDriver driver;
  // Starts with an action already pending, text included, so the test can tell drawing (text kept)
  // from a click (text emptied).
  std::optional<ArtifactRowAction> pending = ArtifactRowAction{ArtifactRowActionKind::OpenBody, "draft text"};
  bool open_menu = true;
  bool menu_shown = false;
  float fitted = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    // Opened in the first frame alone; opening it on each frame would bring the menu back after
    // the click closed it.
    if (open_menu) ImGui::OpenPopup("row menu");
    open_menu = false;
    // Reset on each frame, so it tells whether the menu was open in the last one drawn.
    menu_shown = false;
    if (ImGui::BeginPopup("row menu")) {
      menu_shown = true;
      // Measured inside the popup, as the menu itself does, so both see the same font and window.
      fitted = fit_menu_width({"Open / edit body"});
      artifact_row_menu(pending);
      ImGui::EndPopup();
    }
    ImGui::End();
  };
  driver.frames(2, draw);
  ASSERT_TRUE(menu_shown);
  const auto button = driver.find("Open / edit body");
  ASSERT_TRUE(button);
  EXPECT_GE(button->rect.x1 - button->rect.x0, fitted - 0.5f);
  EXPECT_EQ(pending->text, "draft text");  // drawing alone changes nothing

  ASSERT_TRUE(driver.click("Open / edit body", draw));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->kind, ArtifactRowActionKind::OpenBody);
  EXPECT_TRUE(pending->text.empty());
  // A popup closed during a frame is absent from the next, hence one more frame.
  driver.frame(draw);
  EXPECT_FALSE(menu_shown);
  EXPECT_FALSE(driver.find("Open / edit body"));
}

}  // namespace
}  // namespace mossvane
