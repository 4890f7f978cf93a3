// The campaign resume after a relaunch on a real brain folder: only the
// campaign the operator's restart recorded resumes, once, and a mark that
// came with the folder resumes nothing.
#include "main/workspace/campaign_resume.hpp"

#include <gtest/gtest.h>

#include "brain/campaign.hpp"
#include "brain/campaign_display.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "temp_dir.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

Campaign campaign(const std::string& id, CampaignState status, bool marked) {
  Campaign c;
  c.id = id;
  c.title = id;
  c.auto_run = true;
  c.status = status;
  c.restart_resume_pending = marked;
  return c;
}

Quest mission(const std::string& id, const std::string& campaign_id, QuestStatus status) {
  Quest q;
  q.id = id;
  q.name = id;
  q.campaign_id = campaign_id;
  q.status = status;
  return q;
}

TEST(CampaignResume, OnlyTheOperatorsArmedCampaignResumesAndOnlyOnce) {
  struct Row {
    std::string what;
    std::vector<Campaign> campaigns;
    std::optional<std::string> recorded;
    std::optional<std::string> resumed;
  };
  const Row rows[] = {
      {"armed and recorded",
       {campaign("qst_a", CampaignState::Running, true), campaign("qst_b", CampaignState::Running, false)},
       "qst_a",
       "qst_a"},
      {"a mark that came with the folder",
       {campaign("qst_a", CampaignState::Running, true)},
       std::nullopt,
       std::nullopt},
      {"the record names another campaign",
       {campaign("qst_a", CampaignState::Running, true)},
       "qst_b",
       std::nullopt},
      {"two marks",
       {campaign("qst_a", CampaignState::Running, true), campaign("qst_b", CampaignState::Running, true)},
       "qst_a",
       std::nullopt},
      {"paused since", {campaign("qst_a", CampaignState::Paused, true)}, "qst_a", std::nullopt},
  };
  for (const Row& row : rows) {
    testing::ConfigSandbox sandbox;
    testing::TempDir dir;
    const fs::path root = dir.path();
    ASSERT_TRUE(save_campaigns(root, row.campaigns).has_value()) << row.what;
    ASSERT_TRUE(upsert_mission(root, mission("qst_m1", "qst_a", QuestStatus::Failed)).has_value());
    ASSERT_TRUE(upsert_mission(root, mission("qst_m2", "qst_a", QuestStatus::Active)).has_value());
    if (row.recorded) {
      ASSERT_TRUE(record_campaign_resume(root, row.recorded).has_value());
    }

    EXPECT_EQ(resume_campaign_after_restart(root), row.resumed) << row.what;
    for (const Campaign& c : load_campaigns(root)) EXPECT_FALSE(c.restart_resume_pending) << row.what;
    if (row.recorded) {
      EXPECT_FALSE(campaign_resume_recorded(root, *row.recorded)) << "spent: " << row.what;
    }
    const auto retried = find_mission(root, "qst_m1");
    ASSERT_TRUE(retried) << row.what;
    EXPECT_EQ(retried->status != QuestStatus::Failed, row.resumed.has_value())
        << "a failed mission is retried only by a resume: " << row.what;
    EXPECT_EQ(resume_campaign_after_restart(root), std::nullopt)
        << "a second open resumes nothing: " << row.what;
  }
}

// A window that closed left its campaigns recorded as running: the next
// open records what is true now, and every view derives the same waiting
// state with its control from that record.
TEST(CampaignResume, AnOpenRecordsThatNothingOfTheClosedWindowRuns) {
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  const fs::path root = dir.path();
  ASSERT_TRUE(save_campaigns(root, {campaign("qst_armed", CampaignState::Running, true),
                                    campaign("qst_left", CampaignState::Running, false),
                                    campaign("qst_all_done", CampaignState::Running, false),
                                    campaign("qst_paused", CampaignState::Paused, false),
                                    campaign("qst_new", CampaignState::Planning, false)})
                  .has_value());
  ASSERT_TRUE(record_campaign_resume(root, std::string("qst_armed")).has_value());
  ASSERT_TRUE(upsert_mission(root, mission("qst_m1", "qst_armed", QuestStatus::Active)).has_value());
  ASSERT_TRUE(upsert_mission(root, mission("qst_m2", "qst_left", QuestStatus::Active)).has_value());
  ASSERT_TRUE(upsert_mission(root, mission("qst_m3", "qst_all_done", QuestStatus::Completed)).has_value());
  ASSERT_TRUE(upsert_mission(root, mission("qst_m4", "qst_paused", QuestStatus::Active)).has_value());
  ASSERT_TRUE(upsert_mission(root, mission("qst_m5", "qst_new", QuestStatus::Active)).has_value());
  // Runs of the closed window held these claims; an operator's chat holds
  // the one on the paused campaign's mission, and a planned one's waits.
  for (const char* id : {"qst_m1", "qst_m2", "qst_m4", "qst_m5"})
    ASSERT_TRUE(claim_mission(root, id, std::string("run-") + id, "", "", 3600, false).has_value()) << id;

  EXPECT_EQ(resume_campaign_after_restart(root), std::optional<std::string>("qst_armed"));
  // The closed window's runs hold nothing now: their campaigns' next runs
  // can claim the missions. Other claims are left alone.
  for (const auto& [id, claimed] : std::vector<std::pair<std::string, bool>>{
           {"qst_m1", false}, {"qst_m2", false}, {"qst_m4", true}, {"qst_m5", true}}) {
    const Result<Quest> q = find_mission(root, id);
    ASSERT_TRUE(q.has_value()) << id;
    EXPECT_EQ(q->claim.has_value(), claimed) << id;
  }

  struct Want {
    std::string id;
    CampaignState status;
    std::optional<std::string> reason;
    std::string word;
    CampaignControl control;
  };
  const Want wants[] = {
      {"qst_armed", CampaignState::Running, std::nullopt, "stalled", CampaignControl::Resume},
      {"qst_left", CampaignState::Paused, std::string(kClosedWhileRunning), "paused",
       CampaignControl::Resume},
      {"qst_all_done", CampaignState::ReadyForReview, std::nullopt, "ready for review",
       CampaignControl::Ship},
      {"qst_paused", CampaignState::Paused, std::nullopt, "paused", CampaignControl::Resume},
      {"qst_new", CampaignState::Planning, std::nullopt, "not started", CampaignControl::Start},
  };
  const std::vector<Campaign> stored = load_campaigns(root);
  const std::vector<Quest> missions = list_quests(root);
  ASSERT_EQ(stored.size(), std::size(wants));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const Want& want = wants[i];
    EXPECT_EQ(stored[i].id, want.id);
    EXPECT_EQ(stored[i].status, want.status) << want.id;
    EXPECT_EQ(stored[i].paused_reason, want.reason) << want.id;
    CampaignActivity activity;
    // The resumed one is the conductor's, which has not stepped yet.
    activity.conducted = want.id == "qst_armed";
    const CampaignDisplay shown =
        campaign_display_state(stored[i], campaign_mission_counts(missions, stored[i].id), activity);
    EXPECT_EQ(shown.word, want.word) << want.id;
    EXPECT_EQ(shown.control, want.control) << want.id;
  }
  EXPECT_EQ(campaign_display_state(stored[1], campaign_mission_counts(missions, "qst_left"), {}).reason,
            "Mossvane closed while it ran. Press Resume to go on.");
  // The next open: the armed one was running in the window that closed,
  // so it is left too; the others already say what is true.
  EXPECT_EQ(resume_campaign_after_restart(root), std::nullopt);
  std::vector<Campaign> expected = stored;
  expected[0].status = CampaignState::Paused;
  expected[0].paused_reason = std::string(kClosedWhileRunning);
  EXPECT_EQ(load_campaigns(root), expected);
}

}  // namespace
}  // namespace mossvane
