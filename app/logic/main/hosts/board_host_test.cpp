// The board's host seams on a real application record: the Command
// Center's open-mission request reaches the board through the panel
// actions and opens the mission's detail after a fresh read of the store;
// a campaign focus expands it on the blueprint; a change the agent panel
// made to the stores reloads the board; the detail window's "Show on
// board" points the board at the mission in place while its other actions
// write the store, and its Resume reaches the chat.
#include "main/hosts/board_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agent_panel/panel_updates.hpp"
#include "base/time.hpp"
#include "board/board_model.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "eventually.hpp"
#include "main/frame/frame_actions.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/frame/panel_actions.hpp"
#include "memory/artifacts.hpp"
#include "stored_quests.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

Campaign campaign_of(std::string id, std::string title, CampaignState status) {
  Campaign c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.status = status;
  c.created_at = now_rfc3339();
  return c;
}

Quest mission(std::string id, std::optional<std::string> campaign = std::nullopt) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.created_at = now_rfc3339();
  q.todos = {TodoItem{"step", TodoStatus::Pending}};
  return q;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  // Applies job results until the action the board runs has been written
  // and read back.
  void settle_action() {
    for (int i = 0; i < 200 && app_.board.action_running; ++i) {
      auto got = app_.message_rx.recv(std::chrono::seconds(5));
      ASSERT_TRUE(got.has_message());
      (*got.value)(app_);
    }
    ASSERT_FALSE(app_.board.action_running);
    settle();
  }
  void TearDown() override {
    if (app_.agent_panel.runtime) app_.agent_panel.runtime->shutdown();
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
  const Campaign c = campaign_of("cmp", "Finished", CampaignState::Done);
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

// The campaign card's "Open panel" while another tab holds the sidebar:
// the board comes up beside the Missions tab's Campaigns list, whatever tab
// was open, and the main view stays the board once the frame settles its
// view.
TEST_F(BoardHost, ACampaignCardsOpenPanelShowsTheBoardFromAnyTab) {
  const Campaign c = campaign_of("cmp", "Fix calc", CampaignState::Running);
  ASSERT_TRUE(save_campaigns(ws_.path(), {c}));
  testing::store_quests(ws_.path(), {mission("m1", "cmp")});
  refresh_open_board(app_);
  settle();
  for (const auto& [tab, view] :
       {std::pair{SidebarTab::Memory, MainView::MemoryCentre},
        std::pair{SidebarTab::Skills, MainView::Skills}, std::pair{SidebarTab::Agents, MainView::Agents}}) {
    app_.main_view = view;
    app_.sidebar_tab = tab;
    app_.frame.strip.tab = tab;
    app_.board.campaigns_tab = false;
    app_.agent_panel.board_request = board_request::FocusCampaign{"cmp"};
    apply_panel_actions_after_main(app_);
    EXPECT_EQ(app_.sidebar_tab, SidebarTab::Missions);
    EXPECT_TRUE(app_.board.campaigns_tab) << "the Missions tab opened on its mission list";
    EXPECT_EQ(app_.frame.strip.tab, SidebarTab::Missions);
    EXPECT_EQ(main_view_fallback(app_.main_view, app_.sidebar_tab), MainView::MissionBoard);
    EXPECT_EQ(app_.board.pending_campaign_focus, "cmp");
  }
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

// The rail, the Missions tab, the board and the detail window each ask for
// the copy in a frame: it is made once, again at once when what it copies
// changes, and the state words are worked out anew only then.
TEST_F(BoardHost, TheCopyIsMadeOnceAFrameAndAgainOnlyWhenWhatItCopiesChanged) {
  const Campaign campaign = campaign_of("c1", "One", CampaignState::Planning);
  ASSERT_TRUE(save_campaigns(ws_.path(), {campaign}));
  testing::store_quests(ws_.path(), {mission("m1", "c1")});
  refresh_open_board(app_);
  settle();
  ++app_.frame.serial;
  board_host_frame_step(app_);
  ASSERT_EQ(app_.agent_panel.campaign_state_chips.at("c1").first, "planning");

  // Asked again in the same frame with nothing changed: nothing is done
  // (what the step would have put back stays as it was left).
  app_.board.ship_failures["c1"] = "left by the test";
  app_.agent_panel.campaign_state_chips["c1"].first = "left by the test";
  board_host_frame_step(app_);
  EXPECT_EQ(app_.board.ship_failures.at("c1"), "left by the test");
  // A new frame copies the panel's facts again, but the rows are the same,
  // so the state words are not worked out again.
  ++app_.frame.serial;
  board_host_frame_step(app_);
  EXPECT_TRUE(app_.board.ship_failures.empty());
  EXPECT_EQ(app_.agent_panel.campaign_state_chips.at("c1").first, "left by the test");

  // A change within the frame is copied at once, the words worked out anew.
  app_.agent_panel.inflight_missions["m1"] = 4;
  board_host_frame_step(app_);
  EXPECT_TRUE(app_.board.live_mission_ids.count("m1"));
  EXPECT_EQ(app_.agent_panel.campaign_state_chips.at("c1").first, "running");
}

TEST_F(BoardHost, ShowOnBoardFromTheDetailIsHandledInPlace) {
  const Campaign c = campaign_of("cmp", "Finished", CampaignState::Done);
  ASSERT_TRUE(save_campaigns(ws_.path(), {c}));
  Quest done = mission("m1", "cmp");
  done.status = QuestStatus::Completed;
  testing::store_quests(ws_.path(), {done});
  refresh_open_board(app_);
  settle();
  const std::string before = file_text(ws_.path() / ".mossvane" / "brain" / "quests.json");
  app_.main_view = MainView::Editor;
  app_.board.kanban_mode = true;
  app_.board.selected_mission = "m1";
  app_.board.detail_open = true;

  apply_mission_detail_action(app_, board_action::ShowOnBoard{"m1"});
  EXPECT_EQ(app_.main_view, MainView::MissionBoard);
  EXPECT_FALSE(app_.board.detail_open);
  EXPECT_FALSE(app_.board.kanban_mode);
  EXPECT_EQ(app_.board.pending_mission_focus, "m1");
  EXPECT_TRUE(app_.board.column_filters[static_cast<std::size_t>(BoardColumn::Done)]);
  EXPECT_FALSE(app_.board.collapsed_campaigns.at("cmp"));
  EXPECT_FALSE(app_.board.action_running) << "nothing is written";
  EXPECT_EQ(file_text(ws_.path() / ".mossvane" / "brain" / "quests.json"), before);
}

TEST_F(BoardHost, OtherDetailActionsWriteTheStore) {
  testing::store_quests(ws_.path(), {mission("m1")});
  refresh_open_board(app_);
  settle();
  app_.board.selected_mission = "m1";
  app_.board.detail_open = true;
  app_.main_view = MainView::Editor;
  apply_mission_detail_action(app_, board_action::SetReasoningEffort{"m1", ReasoningEffort::High});
  settle_action();
  const std::vector<Quest> stored = list_quests(ws_.path());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].reasoning_effort, ReasoningEffort::High);
  EXPECT_EQ(app_.board.missions[0].reasoning_effort, ReasoningEffort::High) << "the board read it back";
  EXPECT_TRUE(app_.board.detail_open) << "the window stays open";
  EXPECT_EQ(app_.main_view, MainView::Editor);
}

TEST_F(BoardHost, ResumeFromTheDetailStartsTheMissionInTheChat) {
  Quest q = mission("m1");
  q.next_action = "wire the index";
  testing::store_quests(ws_.path(), {q});
  refresh_open_board(app_);
  settle();
  ASSERT_TRUE(app_.pump_hooks.resume_mission_in_chat);
  apply_mission_detail_action(app_, board_action::ResumeInChat{"m1"});
  EXPECT_EQ(app_.hub.actions.resume_mission, "m1");
  apply_panel_actions_after_main(app_);
  EXPECT_FALSE(app_.hub.actions.resume_mission);
  (void)testing::eventually([&] { return app_.agent_panel.session.pending_kickoff.has_value(); },
                            [&] { (void)drain_panel_updates(app_.agent_panel, app_panel_gui(app_)); });
  ASSERT_TRUE(app_.agent_panel.session.pending_kickoff);
  EXPECT_EQ(app_.agent_panel.session.pending_kickoff->display, "Resume: Mission m1");
}

// Applies the next job result the application receives.
void apply_one(App& app) {
  auto got = app.message_rx.recv(std::chrono::seconds(30));
  ASSERT_TRUE(got.has_message());
  (*got.value)(app);
}

Campaign stored_campaign(std::string id) {
  Campaign c = campaign_of(std::move(id), "Harden", CampaignState::Running);
  c.goal = "harden it";
  return c;
}

TEST_F(BoardHost, DeletingTheDrivenCampaignDetachesTheConductorFirst) {
  testing::store_quests(ws_.path(), {mission("m1", "cmp_a"), mission("m2", "cmp_a"), mission("m3")});
  ASSERT_TRUE(save_campaigns(ws_.path(), {stored_campaign("cmp_a")}));
  AgentPanel& panel = app_.agent_panel;
  panel.active_campaign = "cmp_a";
  panel.last_dispatched_mission = "m1";
  panel.mission_run_baseline = MissionRunBaseline{"m1", "abc"};
  app_.board.pending_campaign_focus = "cmp_a";

  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::Delete, "cmp_a"};
  apply_panel_actions_after_main(app_);
  // Detached before the records go (the deletion itself is still on its job).
  EXPECT_FALSE(panel.active_campaign);
  EXPECT_FALSE(panel.last_dispatched_mission);
  EXPECT_FALSE(panel.mission_run_baseline);
  EXPECT_FALSE(app_.board.pending_campaign_focus);

  apply_one(app_);
  EXPECT_EQ(panel.session.transcript.back().text,
            "Deleted the campaign and its 2 mission(s) from the board.");
  EXPECT_TRUE(load_campaigns(ws_.path()).empty());
  const std::vector<Quest> left = list_quests(ws_.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "m3");
}

TEST_F(BoardHost, ACampaignWithAMissionInFlightIsNotDeleted) {
  testing::store_quests(ws_.path(), {mission("m1", "cmp_a"), mission("m2", "cmp_a")});
  ASSERT_TRUE(save_campaigns(ws_.path(), {stored_campaign("cmp_a")}));
  AgentPanel& panel = app_.agent_panel;
  panel.active_campaign = "cmp_a";
  panel.inflight_missions["m2"] = 7;

  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::Delete, "cmp_a"};
  apply_panel_actions_after_main(app_);
  apply_one(app_);
  EXPECT_EQ(panel.session.transcript.back().role, TurnRole::Error);
  EXPECT_EQ(panel.session.transcript.back().text,
            "Couldn't delete the campaign: stop its running missions first.");
  EXPECT_EQ(panel.active_campaign, "cmp_a");
  EXPECT_EQ(load_campaigns(ws_.path()).size(), 1u);
  EXPECT_EQ(list_quests(ws_.path()).size(), 2u);

  // A run of another campaign does not hold this one back, and the
  // conductor still forgets it once it is gone.
  panel.inflight_missions.clear();
  panel.inflight_missions["elsewhere"] = 8;
  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::Delete, "cmp_a"};
  apply_panel_actions_after_main(app_);
  apply_one(app_);
  EXPECT_EQ(panel.session.transcript.back().text,
            "Deleted the campaign and its 2 mission(s) from the board.");
  EXPECT_FALSE(panel.active_campaign);
}

TEST_F(BoardHost, ViewReportOpensTheArtifactBodyByItsIdOnly) {
  Artifact good;
  good.id = "art_report";
  good.title = "Report";
  good.slug = "campaign-report";
  Artifact bad = good;
  bad.id = "art_escape";
  bad.slug = "../../outside";
  ASSERT_TRUE(save_artifacts(ws_.path(), {good, bad}));
  app_.sidebar_tab = SidebarTab::Missions;

  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::OpenArtifact, "art_report"};
  apply_panel_actions_after_main(app_);
  EXPECT_FALSE(app_.hub.actions.sidebar_open_file) << "the library is read on a job";
  apply_one(app_);
  ASSERT_TRUE(app_.hub.actions.sidebar_open_file);
  EXPECT_EQ(app_.hub.actions.sidebar_open_file->path, *artifact_body_path(ws_.path(), "campaign-report"));
  EXPECT_EQ(app_.sidebar_tab, SidebarTab::Files);

  app_.hub.actions.sidebar_open_file.reset();
  for (const char* id : {"art_escape", "art_unknown"}) {
    app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::OpenArtifact, id};
    apply_panel_actions_after_main(app_);
    apply_one(app_);
    EXPECT_FALSE(app_.hub.actions.sidebar_open_file) << id;
    ASSERT_TRUE(app_.hub.status_message) << id;
    EXPECT_NE(app_.hub.status_message->find(id), std::string::npos) << *app_.hub.status_message;
  }
}

TEST_F(BoardHost, StartHandsTheCampaignToTheConductor) {
  testing::store_quests(ws_.path(), {mission("m1", "cmp_a")});
  ASSERT_TRUE(save_campaigns(ws_.path(), {stored_campaign("cmp_a"), stored_campaign("cmp_empty")}));
  AgentPanel& panel = app_.agent_panel;
  auto apply_update = [&] {
    auto got = panel.updates.receiver.recv(std::chrono::seconds(30));
    ASSERT_TRUE(got.has_message());
    (*got.value)(panel, app_panel_gui(app_));
  };
  // A campaign without missions cannot start: the chat says so.
  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::Start, "cmp_empty"};
  apply_panel_actions_after_main(app_);
  apply_update();
  EXPECT_FALSE(panel.active_campaign);
  EXPECT_EQ(panel.session.transcript.back().role, TurnRole::Error);
  EXPECT_NE(panel.session.transcript.back().text.find("has no missions"), std::string::npos);

  app_.hub.actions.campaign_action = CampaignAction{CampaignActionKind::Start, "cmp_a"};
  apply_panel_actions_after_main(app_);
  apply_update();
  EXPECT_EQ(panel.active_campaign, "cmp_a");
  EXPECT_TRUE(find_campaign(ws_.path(), "cmp_a")->approach) << "the approach is fixed on start";
}

}  // namespace
}  // namespace mossvane
