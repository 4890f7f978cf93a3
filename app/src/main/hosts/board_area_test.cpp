// The main-area board's host hands the blueprint the window's keys and its
// touch pinch: through the view driver over a real quest store, a press on
// the canvas gives it the keys, Space then selects the card under the
// pointer, and the frame's pinch factor zooms about the pointer.
#include "main/hosts/board_area.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/time.hpp"
#include "main/hosts/board_host.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

Quest board_area_mission(std::string id) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.created_at = now_rfc3339();
  return q;
}

class BoardAreaHost : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::store_quests(tmp_.path(), {board_area_mission("qst_left"), board_area_mission("qst_right")});
    app_.workspace_view.workspace_path = tmp_.path();
    draw_ = [this] {
      for (auto got = app_.message_rx.try_recv(); got.has_message(); got = app_.message_rx.try_recv())
        (*got.value)(app_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("##main_area", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_board_area(app_, ctx_, Rect{0, 0, 1000, 700});
      ImGui::End();
      // The window loop empties the frame's keys after each drawing pass.
      app_.frame.input.clear();
    };
    ASSERT_TRUE(driver_.frames_until_found("Blueprint canvas", draw_));
    driver_.frame(draw_);
  }
  // Where a card's centre is on screen.
  ImVec2 card(const std::string& id) const {
    const Rect canvas = driver_.find("Blueprint canvas")->rect;
    const BoardState& b = app_.board;
    const BoardPoint p = b.card_positions.at(id);
    return ImVec2((canvas.x0 + canvas.x1) / 2 + b.view_pan.x + p.x * b.view_zoom,
                  (canvas.y0 + canvas.y1) / 2 + b.view_pan.y + p.y * b.view_zoom);
  }
  void key(InputKey k) {
    app_.frame.input.key_down(k, {}, false, [] { return std::string(); });
    driver_.frame(draw_);
  }

  testing::TempDir tmp_;
  testing::ViewDriver driver_;
  App app_;
  FrameContext ctx_;
  testing::ViewDriver::Draw draw_;
};

TEST_F(BoardAreaHost, SpaceSelectsTheCardUnderThePointerOnceTheCanvasWasPressed) {
  const Rect canvas = driver_.find("Blueprint canvas")->rect;
  const ImVec2 left = card("qst_left");
  driver_.move_to(left);
  driver_.frame(draw_);
  key(InputKey::Space);
  EXPECT_FALSE(app_.board.selected_mission) << "the canvas has no keys before a press on it";

  driver_.click_at(ImVec2(canvas.x0 + 20, canvas.y1 - 20), draw_);  // empty canvas
  EXPECT_FALSE(app_.board.selected_mission);
  driver_.move_to(card("qst_right"));
  driver_.frame(draw_);
  key(InputKey::Space);
  EXPECT_EQ(app_.board.selected_mission, "qst_right");
  driver_.move_to(card("qst_left"));
  driver_.frame(draw_);
  key(InputKey::Enter);
  EXPECT_EQ(app_.board.selected_mission, "qst_left");
  EXPECT_FALSE(app_.board.detail_open);
}

TEST_F(BoardAreaHost, TheFramesPinchZoomsTheBlueprintAboutThePointer) {
  // A whole point, as the pointer reports one.
  const ImVec2 at(std::floor(card("qst_right").x), std::floor(card("qst_right").y));
  const BoardPoint centre = app_.board.card_positions.at("qst_right");
  const Rect canvas = driver_.find("Blueprint canvas")->rect;
  driver_.move_to(at);
  driver_.frame(draw_);
  const float before = app_.board.view_zoom;
  const BoardPoint pan_before = app_.board.view_pan;
  app_.frame.zoom_delta = 1.5f;
  driver_.frame(draw_);
  app_.frame.zoom_delta = 1.0f;
  EXPECT_NEAR(app_.board.view_zoom, before * 1.5f, 1e-4);
  // The blueprint point under the pointer stays under it.
  const float cx = (canvas.x0 + canvas.x1) / 2, cy = (canvas.y0 + canvas.y1) / 2;
  const BoardState& b = app_.board;
  const BoardPoint under{(at.x - cx - b.view_pan.x) / b.view_zoom, (at.y - cy - b.view_pan.y) / b.view_zoom};
  const BoardPoint under_before{(at.x - cx - pan_before.x) / before, (at.y - cy - pan_before.y) / before};
  EXPECT_NEAR(under.x, under_before.x, 1e-3);
  EXPECT_NEAR(under.y, under_before.y, 1e-3);
  EXPECT_NEAR(under_before.x, centre.x, 98.0f) << "the pointer was on the card";
}

}  // namespace
}  // namespace mossvane
