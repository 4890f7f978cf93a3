// The campaign resume after a relaunch on a real brain folder: only the
// campaign the operator's restart recorded resumes, once, and a mark that
// came with the folder resumes nothing.
#include "main/workspace/campaign_resume.hpp"

#include <gtest/gtest.h>

#include "brain/campaign.hpp"
#include "brain/missions.hpp"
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

}  // namespace
}  // namespace mossvane
