// Campaigns started from the chat, over real campaign and mission stores in
// a temporary workspace.
#include "agent_panel/campaign_start.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/composer.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/work_card_actions.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "temp_dir.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::note_texts;
using testing::TestGui;

class ChatCampaigns : public ::testing::Test {
 protected:
  ChatCampaigns() {
    panel.session = new_live_session(1);
    panel.session.session_root = tmp.path();
  }

  // Campaigns oldest first; each mission is (id, campaign, status).
  void store(const std::vector<Campaign>& campaigns,
             const std::vector<std::tuple<std::string, std::string, QuestStatus>>& missions) {
    ASSERT_TRUE(save_campaigns(tmp.path(), campaigns).has_value());
    for (const auto& [id, campaign, status] : missions) {
      Quest quest;
      quest.id = id;
      quest.name = id;
      quest.campaign_id = campaign;
      quest.status = status;
      ASSERT_TRUE(upsert_mission(tmp.path(), quest));
    }
  }
  static Campaign campaign(std::string id, std::string title,
                           CampaignState status = CampaignState::Planning) {
    Campaign c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.status = status;
    return c;
  }
  QuestStatus status_of(std::string_view id) {
    for (const Quest& q : list_quests(tmp.path()))
      if (q.id == id) return q.status;
    ADD_FAILURE() << "no mission " << id;
    return QuestStatus::Completed;
  }
  std::string last_note() const {
    const auto notes = note_texts(panel.session);
    return notes.empty() ? std::string() : notes.back();
  }

  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
};

TEST_F(ChatCampaigns, ChoosingACampaign) {
  store({campaign("c_old", "Old"), campaign("c_done", "Done", CampaignState::Done),
         campaign("c_finished", "Finished"), campaign("c_new", "New")},
        {{"m1", "c_old", QuestStatus::Active},
         {"m2", "c_done", QuestStatus::Active},
         {"m3", "c_finished", QuestStatus::Completed},
         {"m4", "c_new", QuestStatus::Failed}});
  struct Row {
    const char* reference;
    std::optional<CampaignChoice> chosen;
  };
  const Row rows[] = {
      {"", CampaignChoice{"c_new", "New"}},
      {"  c_old ", CampaignChoice{"c_old", "Old"}},
      // A campaign without work left, or none by that id: the newest with work.
      {"c_done", CampaignChoice{"c_new", "New"}},
      {"c_finished", CampaignChoice{"c_new", "New"}},
      {"Old", CampaignChoice{"c_new", "New"}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(choose_campaign(tmp.path(), row.reference), row.chosen) << row.reference;

  store({campaign("c_paused", "Paused", CampaignState::Paused),
         campaign("c_review", "Review", CampaignState::ReadyForReview)},
        {{"m5", "c_review", QuestStatus::Active}});
  EXPECT_EQ(pick_campaign_to_run(tmp.path()), std::nullopt);
  EXPECT_EQ(choose_campaign(tmp.path(), "c_review"), std::nullopt);
}

// The composer's "/run-campaign" with the services the panel view hands it
// reaches the campaign: noted, its stalled missions reopened, its approach
// fixed, and the conductor given it.
TEST_F(ChatCampaigns, RunCampaignFromTheComposerStartsIt) {
  store({campaign("c_old", "Old"), campaign("c_new", "New")}, {{"m1", "c_old", QuestStatus::Active},
                                                               {"m2", "c_new", QuestStatus::Failed},
                                                               {"m3", "c_new", QuestStatus::Blocked},
                                                               {"m4", "c_new", QuestStatus::Completed}});
  panel.foreground_mission = "m1";
  SendServices services;
  services.slash = chat_campaign_services(gui.gui());
  panel.session.composer_text = "/run-campaign";
  EXPECT_EQ(send_composer_prompt(panel, gui.gui(), tmp.path(), "m", PermissionMode::AcceptEdits, services),
            SendOutcome::Slash);
  ASSERT_TRUE(
      testing::drain_until(panel, gui, tmp.path(), [&] { return panel.active_campaign.has_value(); }));
  EXPECT_EQ(last_note(), "Run campaign: New");
  EXPECT_EQ(panel.active_campaign, "c_new");
  EXPECT_FALSE(panel.foreground_mission.has_value());
  EXPECT_EQ(status_of("m2"), QuestStatus::Active);
  EXPECT_EQ(status_of("m3"), QuestStatus::Active);
  EXPECT_EQ(status_of("m4"), QuestStatus::Completed);
  EXPECT_EQ(find_campaign(tmp.path(), "c_new")->approach, CampaignApproach::Serial);

  // A named campaign is taken; with worktree isolation on it runs
  // isolated, unless it already has an approach.
  panel.worktree_isolation = true;
  for (const auto& [id, approach] :
       {std::pair{"c_old", CampaignApproach::Isolated}, std::pair{"c_new", CampaignApproach::Serial}}) {
    panel.active_campaign.reset();
    panel.session.composer_text = std::string("/run-campaign ") + id;
    EXPECT_EQ(send_composer_prompt(panel, gui.gui(), tmp.path(), "m", PermissionMode::AcceptEdits, services),
              SendOutcome::Slash);
    ASSERT_TRUE(
        testing::drain_until(panel, gui, tmp.path(), [&] { return panel.active_campaign.has_value(); }));
    EXPECT_EQ(panel.active_campaign, id);
    EXPECT_EQ(find_campaign(tmp.path(), id)->approach, approach) << id;
  }
}

TEST_F(ChatCampaigns, ACampaignWithoutMissionsIsNotStarted) {
  store({campaign("c_empty", "Empty")}, {});
  ASSERT_TRUE(start_campaign(panel, gui.gui(), tmp.path(), "c_empty", true, "campaign start"));
  ASSERT_TRUE(
      testing::drain_until(panel, gui, tmp.path(), [&] { return !panel.session.transcript.empty(); }));
  EXPECT_EQ(panel.session.transcript.back().role, TurnRole::Error);
  EXPECT_EQ(
      panel.session.transcript.back().text,
      "Campaign \"Empty\" has no missions, so it cannot start. Open Campaigns to delete it, then create "
      "the plan again.");
  EXPECT_FALSE(panel.active_campaign.has_value());
}

// The way a campaign's missions run is kept with the campaign: one recorded
// to run in worktrees starts there again with the switch off, and one
// recorded serial stays in the checkout with it on.
TEST_F(ChatCampaigns, AStartKeepsTheWayTheCampaignRecordedItsMissionsRun) {
  struct Case {
    std::optional<CampaignApproach> recorded;
    bool isolation_switch;
    CampaignApproach kept;
  };
  const Case cases[] = {
      {CampaignApproach::Isolated, false, CampaignApproach::Isolated},
      {CampaignApproach::Serial, true, CampaignApproach::Serial},
      {std::nullopt, false, CampaignApproach::Serial},
      {std::nullopt, true, CampaignApproach::Isolated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "switch " << c.isolation_switch << ", recorded "
                                      << (c.recorded ? to_string(*c.recorded) : "nothing"));
    Campaign recorded = campaign("c_way", "Way");
    recorded.approach = c.recorded;
    store({recorded}, {{"m_way", "c_way", QuestStatus::Active}});
    panel.active_campaign.reset();
    panel.worktree_campaigns = {"c_way"};
    panel.checkout_campaigns = {"c_way"};
    panel.worktree_isolation = c.isolation_switch;
    ASSERT_TRUE(start_campaign(panel, gui.gui(), tmp.path(), "c_way", false, "campaign start"));
    ASSERT_TRUE(
        testing::drain_until(panel, gui, tmp.path(), [&] { return panel.active_campaign.has_value(); }));
    // The conductor goes the way the record says, and so does the list.
    const bool isolated = c.kept == CampaignApproach::Isolated;
    EXPECT_EQ(panel.worktree_campaigns.contains("c_way"), isolated);
    EXPECT_EQ(panel.checkout_campaigns.contains("c_way"), !isolated);
    EXPECT_EQ(find_campaign(tmp.path(), "c_way")->approach, c.kept);
  }
}

// The card's tick is this campaign's own approach, whatever the switch
// says and whatever the record said before: the card, the list's choices
// and the record read it at once, and a Start pressed straight after keeps
// it, so the conductor runs the campaign that way.
TEST_F(ChatCampaigns, TheCardsTickIsTheCampaignsApproachAndTheStartKeepsIt) {
  struct Case {
    std::optional<CampaignApproach> recorded;
    bool isolation_switch;
    bool ticked;
  };
  const Case cases[] = {
      {CampaignApproach::Serial, false, true},
      {std::nullopt, false, true},
      {CampaignApproach::Isolated, true, false},
      {std::nullopt, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "switch " << c.isolation_switch << ", ticked " << c.ticked);
    // A campaign of its own for each case: a tick's write that lands late
    // finds no campaign of that id in the next case's store.
    const std::string id = "c_tick" + std::to_string(n++);
    Campaign recorded = campaign(id, "Tick");
    recorded.approach = c.recorded;
    store({recorded, campaign("c_other", "Other")},
          {{"m_" + id, id, QuestStatus::Active}, {"m_other", "c_other", QuestStatus::Active}});
    panel.active_campaign.reset();
    panel.worktree_campaigns.clear();
    panel.checkout_campaigns.clear();
    panel.campaign_isolation_ticks.clear();
    panel.worktree_isolation = c.isolation_switch;

    apply_campaign_card_action(panel, gui.gui(), tmp.path(),
                               {ChatCampaignAction::Kind::SetIsolation, id, c.ticked, 1});
    // The switch is the operator's setting for other campaigns: untouched.
    EXPECT_EQ(panel.worktree_isolation, c.isolation_switch);
    EXPECT_FALSE(panel.mission_settings_dirty);
    EXPECT_EQ(campaign_isolation_shown(panel, id), c.ticked);
    EXPECT_EQ(campaign_isolation_shown(panel, "c_other"), c.isolation_switch);
    EXPECT_EQ(campaign_isolation_choices(panel), (std::map<std::string, bool>{{id, c.ticked}}));
    // Started at once, before the tick's own write may have landed.
    ASSERT_TRUE(start_campaign(panel, gui.gui(), tmp.path(), id, false, "campaign start"));
    ASSERT_TRUE(
        testing::drain_until(panel, gui, tmp.path(), [&] { return panel.active_campaign.has_value(); }));
    const CampaignApproach want = c.ticked ? CampaignApproach::Isolated : CampaignApproach::Serial;
    EXPECT_EQ(find_campaign(tmp.path(), id)->approach, want);
    EXPECT_EQ(panel.worktree_campaigns.contains(id), c.ticked);
    EXPECT_EQ(panel.checkout_campaigns.contains(id), !c.ticked);
    EXPECT_EQ(campaign_isolation_shown(panel, id), c.ticked);
    EXPECT_FALSE(find_campaign(tmp.path(), "c_other")->approach.has_value());
  }
}

}  // namespace
}  // namespace mossvane
