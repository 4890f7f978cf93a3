// The work cards' choices carried out on the panel: a dispatch cancelled,
// moved to the front or answered in its own conversation, and the campaign
// card's settings, launch-test prompt and ship without a project.
#include "agent_panel/work_card_actions.hpp"

#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"

namespace mossvane {
namespace {

using testing::TestGui;

std::vector<std::uint64_t> queued_ids(const AgentPanel& panel) {
  std::vector<std::uint64_t> out;
  for (const PendingDispatch& d : panel.dispatch_queue) out.push_back(d.card_id);
  return out;
}

TEST(WorkCardActions, DispatchCancelRunNextAndAnswer) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  for (std::uint64_t id : {1u, 2u, 3u}) panel.dispatch_queue.push_back(PendingDispatch{"Ada", "task", id});
  TranscriptItem card;
  card.role = TurnRole::Summary;
  card.dispatch_card = DispatchCard{};
  card.dispatch_card->id = 2;
  card.dispatch_card->queued = true;
  panel.session.transcript.push_back(card);

  EXPECT_TRUE(apply_dispatch_action(panel, {DispatchAction::Kind::RunNext, 3}));
  EXPECT_EQ(queued_ids(panel), (std::vector<std::uint64_t>{3, 1, 2}));
  EXPECT_FALSE(apply_dispatch_action(panel, {DispatchAction::Kind::RunNext, 3}));  // already first
  EXPECT_FALSE(apply_dispatch_action(panel, {DispatchAction::Kind::RunNext, 9}));  // gone
  panel.phone_events = new_phone_event_channel();
  auto phone = panel.phone_events->subscribe();
  EXPECT_TRUE(apply_dispatch_action(panel, {DispatchAction::Kind::Cancel, 2}));
  EXPECT_EQ(queued_ids(panel), (std::vector<std::uint64_t>{3, 1}));
  EXPECT_FALSE(panel.session.transcript[0].dispatch_card->queued);
  EXPECT_FALSE(panel.session.transcript[0].dispatch_card->synthesis.empty());
  // A phone showing the card as queued hears that it was cancelled.
  const auto sent = phone.try_recv();
  ASSERT_EQ(sent.kind, PhoneRecv::Kind::Message);
  EXPECT_NE(sent.text->find("DispatchCard"), std::string::npos) << *sent.text;
  EXPECT_NE(sent.text->find("Cancelled before it started."), std::string::npos) << *sent.text;
  EXPECT_FALSE(apply_dispatch_action(panel, {DispatchAction::Kind::Cancel, 2}));

  // Answer brings the dispatch's own conversation to the front.
  LiveSession worker = new_live_session(2);
  worker.dispatch_id = 5;
  const std::string key = worker.mission_session_id;
  panel.background_sessions.push_back(std::move(worker));
  EXPECT_FALSE(apply_dispatch_action(panel, {DispatchAction::Kind::Answer, 4}));
  EXPECT_TRUE(apply_dispatch_action(panel, {DispatchAction::Kind::Answer, 5}));
  EXPECT_EQ(panel.session.mission_session_id, key);
}

TEST(WorkCardActions, CampaignSettingsLaunchTestAndShipWithoutAProject) {
  AgentPanel panel;
  panel.session = new_live_session(1);
  TestGui gui;
  apply_campaign_card_action(panel, gui.gui(), std::nullopt,
                             {ChatCampaignAction::Kind::SetIsolation, "c1", true, 1});
  // The tick is the campaign's own, not the switch for every campaign.
  EXPECT_FALSE(panel.worktree_isolation);
  EXPECT_EQ(panel.campaign_isolation_ticks, (std::map<std::string, bool>{{"c1", true}}));
  apply_campaign_card_action(panel, gui.gui(), std::nullopt,
                             {ChatCampaignAction::Kind::SetMaxParallel, "c1", false, 0});
  EXPECT_EQ(panel.mission_concurrency, 1u);
  apply_campaign_card_action(panel, gui.gui(), std::nullopt,
                             {ChatCampaignAction::Kind::SetMaxParallel, "c1", false, 6});
  EXPECT_EQ(panel.mission_concurrency, 6u);

  // A half-typed prompt survives the card's launch test.
  panel.session.composer_text = "and then rename the";
  apply_campaign_card_action(panel, gui.gui(), std::nullopt, {ChatCampaignAction::Kind::LaunchTest, "c1"});
  EXPECT_EQ(panel.session.composer_text, "and then rename the");
  ASSERT_TRUE(panel.session.pending_kickoff);
  EXPECT_EQ(panel.session.pending_kickoff->display, "Launch test \u2014 campaign `c1`");
  EXPECT_NE(panel.session.pending_kickoff->prompt.find("Do not merge to main yet."), std::string::npos);

  const std::size_t before = panel.session.transcript.size();
  apply_campaign_card_action(panel, gui.gui(), std::nullopt, {ChatCampaignAction::Kind::Ship, "c1"});
  ASSERT_EQ(panel.session.transcript.size(), before + 1);
  EXPECT_EQ(panel.session.transcript.back().text, "Open a project before shipping a campaign.");
  // Start and draft PR do nothing without a project.
  apply_campaign_card_action(panel, gui.gui(), std::nullopt, {ChatCampaignAction::Kind::Start, "c1"});
  apply_campaign_card_action(panel, gui.gui(), std::nullopt,
                             {ChatCampaignAction::Kind::DraftPullRequest, "c1"});
  EXPECT_EQ(panel.session.transcript.size(), before + 1);

  apply_campaign_card_action(panel, gui.gui(), std::nullopt, {ChatCampaignAction::Kind::OpenPanel, "c1"});
  ASSERT_TRUE(panel.board_request);
  const auto* focus = std::get_if<board_request::FocusCampaign>(&*panel.board_request);
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(focus->id, "c1");
}

}  // namespace
}  // namespace mossvane
