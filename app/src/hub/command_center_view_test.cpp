// The Command Center's body through the view driver: headings only for
// groups with rows, a card per row, both kinds of click, and the run
// errors section only when some conversation has an error.
#include "hub/command_center_view.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

// Draws the body in a fixed window over a panel and quest list that the test changes between
// frames.
class CommandCenterView : public ::testing::Test {
 protected:
  void draw() { driver_.frame(body()); }
  // The lambda captures the fixture, not its values, so a body handed to a click draws the panel
  // as it is at that moment. No painters are passed, so the plain cards are what is tested.
  testing::ViewDriver::Draw body() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(520, 700));
      ImGui::Begin("Agent Command Center", nullptr, ImGuiWindowFlags_NoDecoration);
      show_command_center_sessions(480, panel_, &quests_, AgentTraffic{}, kNeedsInputAmber,
                                   rgb(255, 107, 107));
      ImGui::End();
    };
  }

  testing::ViewDriver driver_{ImVec2(800, 800)};
  AgentPanel panel_;
  std::vector<Quest> quests_;
};

// Starts with the focused session alone, which is idle, and checks that empty categories get no
// heading.
TEST_F(CommandCenterView, GroupsRowsAndAppliesBothKindsOfClick) {
  draw();
  EXPECT_TRUE(driver_.find("IDLE (1)"));
  EXPECT_FALSE(driver_.find("WORKING (0)"));
  EXPECT_TRUE(driver_.find("Card Focused session"));
  EXPECT_FALSE(driver_.find("Run errors / block reasons"));

  for (const char* key : {"one", "two"}) {
    panel_.background_sessions.emplace_back();
    panel_.background_sessions.back().mission_session_id = key;
  }
  // One background session waits on a question and the other runs with an error, giving one row in
  // each group and the error section.
  panel_.background_sessions[0].pending_ask = PendingAsk{};
  panel_.background_sessions[1].running = true;
  panel_.background_sessions[1].last_error = "rate limited";
  panel_.session.mission_session_id = "front";
  draw();
  EXPECT_TRUE(driver_.find("NEEDS INPUT (1)"));
  EXPECT_TRUE(driver_.find("WORKING (1)"));
  EXPECT_TRUE(driver_.find("Run errors / block reasons"));

  ASSERT_TRUE(driver_.click("Card Fleet session 2", body()));
  // The click swaps the two conversations: "two" comes to the front and "front" takes its place in
  // the background list.
  EXPECT_EQ(panel_.session.mission_session_id, "two");
  EXPECT_EQ(panel_.background_sessions[1].mission_session_id, "front");

  panel_.active_campaign = "cmp";
  Quest q;
  q.id = "qst_r";
  q.name = "Polish";
  q.campaign_id = "cmp";
  // A mission in review in the active campaign produces the worker card, whose click closes the
  // window and leaves a request for the board.
  q.column = BoardColumn::Review;
  quests_.push_back(q);
  panel_.command_center_open = true;
  draw();
  ASSERT_TRUE(driver_.click("Card Campaign worker", body()));
  EXPECT_FALSE(panel_.command_center_open);
  ASSERT_TRUE(panel_.board_request);
  EXPECT_EQ(std::get<board_request::OpenMission>(*panel_.board_request).id, "qst_r");
}

}  // namespace
}  // namespace mossvane
