// The board's host seams on a real application record: the Command
// Center's open-mission request reaches the board through the panel
// actions and opens the mission's detail after a fresh read of the store;
// a campaign focus expands it on the blueprint; a change the agent panel
// made to the stores reloads the board.
#include "main/board_host.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/time.hpp"
#include "board/board_model.hpp"
#include "brain/campaign.hpp"
#include "main/panel_actions.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

Quest mission(std::string id, std::optional<std::string> campaign = std::nullopt) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.created_at = now_rfc3339();
  q.todos = {TodoItem{"step", TodoStatus::Pending}};
  return q;
}

class BoardHost : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.settings = std::make_shared<SettingsStore>(Settings{}, [](const Settings&) {});
    app_.workspace_view.workspace_path = ws_.path();
    install_board_host(app_);
  }
  // Applies job results until the board is current.
  void settle() {
    for (int i = 0; i < 200; ++i) {
      if (!app_.board.loading && app_.board.loaded_workspace == ws_.path() && !app_.board.reload_again)
        return;
      auto got = app_.message_rx.recv(std::chrono::seconds(5));
      ASSERT_TRUE(got.has_message());
      (*got.value)(app_);
    }
    FAIL() << "the board never settled";
  }
  testing::TempDir ws_;
  App app_;
};

TEST_F(BoardHost, OpenMissionFromTheCommandCenterOpensItsDetail) {
  testing::store_quests(ws_.path(), {mission("m1")});
  refresh_open_board(app_);
  settle();
  // The mission the Command Center points at was written after the read.
  testing::store_quests(ws_.path(), {mission("m1"), mission("m2")});
  app_.main_view = MainView::Editor;
  app_.agent_panel.board_request = board_request::OpenMission{"m2"};
  apply_panel_actions_after_main(app_);
  EXPECT_FALSE(app_.agent_panel.board_request);
  EXPECT_EQ(app_.main_view, MainView::MissionBoard);
  EXPECT_EQ(app_.board.selected_mission, "m2");
  EXPECT_TRUE(app_.board.detail_open);
  settle();
  EXPECT_EQ(app_.board.missions.size(), 2u);
  EXPECT_EQ(app_.board.selected_mission, "m2") << "the fresh read keeps the selection";
  EXPECT_TRUE(app_.board.detail_open);
}

TEST_F(BoardHost, ABoardFocusRequestSwitchesViewsAndExpandsTheCampaign) {
  Campaign c;
  c.id = "cmp";
  c.title = "Finished";
  c.status = CampaignState::Done;
  c.created_at = now_rfc3339();
  ASSERT_TRUE(save_campaigns(ws_.path(), {c}));
  testing::store_quests(ws_.path(), {mission("m1", "cmp")});
  refresh_open_board(app_);
  settle();
  ASSERT_TRUE(app_.board.collapsed_campaigns.at("cmp"));
  app_.board.kanban_mode = true;
  app_.main_view = MainView::MemoryCentre;
  app_.sidebar_tab = SidebarTab::Memory;
  app_.hub.actions.board_focus = std::make_pair(false, std::string("cmp"));
  apply_panel_actions_after_main(app_);
  EXPECT_EQ(app_.main_view, MainView::MissionBoard);
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Missions);
  EXPECT_FALSE(app_.board.collapsed_campaigns.at("cmp"));
  EXPECT_EQ(app_.board.pending_campaign_focus, "cmp");
  EXPECT_FALSE(app_.board.kanban_mode);

  app_.hub.actions.board_focus = std::make_pair(true, std::string("m1"));
  apply_panel_actions_after_main(app_);
  EXPECT_EQ(app_.board.selected_mission, "m1");
  EXPECT_EQ(app_.board.pending_mission_focus, "m1");
}

TEST_F(BoardHost, TheAgentPanelsStoreChangeAndItsRunsReachTheBoard) {
  testing::store_quests(ws_.path(), {mission("m1")});
  refresh_open_board(app_);
  settle();
  app_.agent_panel.inflight_missions["m1"] = 4;
  app_.agent_panel.board_dirty = true;
  board_host_frame_step(app_);
  EXPECT_FALSE(app_.agent_panel.board_dirty);
  EXPECT_TRUE(app_.board.live_mission_ids.count("m1"));
  EXPECT_TRUE(app_.board.reload_again);
  refresh_open_board(app_);
  EXPECT_TRUE(app_.board.loading);
  settle();
}

}  // namespace
}  // namespace mossvane
