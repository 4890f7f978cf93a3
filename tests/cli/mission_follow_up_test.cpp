// What a campaign does once its last mission is completed, the same through
// the MissionComplete tool and through `mossvane-headless mission complete`:
// real git repositories, real stores, the real program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <fstream>
#include "base/json.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_draft.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"
#include "program_run.hpp"
#include "tools/context.hpp"
#include "tools/product/mission_complete.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Via { Tool, Headless };

struct FollowUpCase {
  const char* name;
  CampaignState start;
  bool auto_run;
  bool refuse_commits;  // git refuses every commit (no author name)
  CampaignState expected;
  const char* paused_reason_part;  // empty: no reason
};

const FollowUpCase kCases[] = {
    {"PlanningWithoutAutoRunShips", CampaignState::Planning, false, false, CampaignState::Done, ""},
    {"PlanningWithAutoRunAdvances", CampaignState::Planning, true, false, CampaignState::ReadyForReview, ""},
    {"RunningAdvances", CampaignState::Running, false, false, CampaignState::ReadyForReview, ""},
    {"AFailedShipPausesWithItsReason", CampaignState::Planning, false, true, CampaignState::Paused,
     "completed: "},
};

class MissionFollowUpTable : public ::testing::TestWithParam<std::tuple<FollowUpCase, Via>> {};

// One campaign of one documentation mission, in the given state.
std::pair<std::string, std::string> seed_campaign(const fs::path& root, const FollowUpCase& c) {
  CampaignDraftMission mission;
  mission.name = "Write the notes";
  mission.description = "Describe the release in notes.md";
  mission.verify_command = "true";
  Result<CreatedCampaign> created =
      create_campaign_from_draft(root, "Notes", "Write notes", {mission}, false, std::nullopt);
  EXPECT_TRUE(created) << (created ? "" : created.error().text());
  if (!created) return {};
  const std::string id = created->campaign.id;
  EXPECT_TRUE(update_campaign(root, id, [&](Campaign& campaign) {
    campaign.status = c.start;
    campaign.auto_run = c.auto_run;
  }));
  return {id, created->mission_ids.front()};
}

TEST_P(MissionFollowUpTable, TheCampaignMovesTheSameWayBothWays) {
  const auto& [c, via] = GetParam();
  testing::ConfigSandbox config;
  testing::GitTestRepo repo;
  repo.write("README.md", "readme\n");
  repo.commit_all("start");
  const fs::path root = repo.path();
  if (c.refuse_commits) {
    // The program's own commits run no repository hook: git itself refuses.
    repo.git({"config", "user.name", ""});
  }
  const auto [campaign_id, mission_id] = seed_campaign(root, c);
  ASSERT_FALSE(campaign_id.empty());
  std::ofstream(root / "notes.md") << "release notes\n";

  if (via == Via::Tool) {
    ToolContext context = headless_tool_context(root, kSandboxAdvisory);
    context.session_id = "sess-1";
    // The mission's run wrote the notes: the campaign's commits take them.
    context.run_changed_files->set({"notes.md"});
    const ToolResult done =
        mission_complete_tool(Json{{"mission_id", mission_id}, {"evidence", {"notes.md"}}}, context,
                              MissionCompleteLimits{10s, {}});
    ASSERT_TRUE(done.ok) << done.text;
    // The campaign's troubles are the campaign's, not the completion's.
    EXPECT_EQ(done.text.find("Could not"), std::string::npos) << done.text;
  } else {
    const auto ran = testing::run_headless({"mission", "complete", mission_id, "--workspace", root.string()});
    ASSERT_EQ(ran.status, 0) << ran.err;
    if (c.paused_reason_part[0] != '\0') {
      EXPECT_NE(ran.err.find("[mossvane] "), std::string::npos) << ran.err;
    }
  }

  EXPECT_EQ(find_mission(root, mission_id)->status, QuestStatus::Completed);
  const std::optional<Campaign> after = find_campaign(root, campaign_id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, c.expected) << campaign_status_name(after->status);
  if (c.paused_reason_part[0] != '\0') {
    ASSERT_TRUE(after->paused_reason);
    EXPECT_NE(after->paused_reason->find("Could not advance after mission `" + mission_id + "` completed: "),
              std::string::npos)
        << *after->paused_reason;
  }
  if (c.expected == CampaignState::Done) {
    // The notes are committed, by the mission's commit or by the ship's.
    EXPECT_EQ(repo.git({"status", "--porcelain", "--", "notes.md"}), "");
    EXPECT_EQ(repo.git({"ls-files", "notes.md"}), "notes.md\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MissionFollowUpTable,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Via::Tool, Via::Headless)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Via::Tool ? "ThroughTheTool" : "Headless");
                         });

}  // namespace
}  // namespace mossvane
