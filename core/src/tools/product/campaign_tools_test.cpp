// The campaign tools against the campaign and quest stores of a temporary
// workspace.
#include "tools/product/campaign_tools.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_ship.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "git_repo.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Each test gets its own temporary workspace and a fresh context, so a test may change the setting
// without affecting the others.
class CampaignTools : public ::testing::Test {
 protected:
  void SetUp() override { context = headless_tool_context(dir.path(), kSandboxAdvisory); }
  testing::TempDir dir;
  ToolContext context;
};

// The empty arguments also lack a campaign id, so getting the refusal shows that permission is
// checked first. The drafting, planning and status calls further down answer with their own
// errors, as they do not need the setting.
TEST_F(CampaignTools, WithoutTheSettingShippingClosingAndAbortingAreRefused) {
  context.agent_handles_campaigns = false;
  // The expected text is taken from the function the tools use, so rewording it does not break
  // this test.
  const std::string refusal = *campaign_ship_refusal(false);
  for (auto tool : {campaign_promote_tool, campaign_review_complete_tool, campaign_abort_tool}) {
    const ToolResult r = tool(Json::object(), context);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, refusal);
  }
  EXPECT_EQ(campaign_plan_tool(Json{{"title", "T"}, {"missions", Json::array()}}, context).text,
            "CampaignPlan: 'missions' must be a non-empty array.");
  EXPECT_EQ(campaign_draft_tool(Json{{"missions", "x"}}, context).text,
            "CampaignDraft: 'missions' must be an array.");
  // This also shows that the plan refused above stored no campaign.
  EXPECT_EQ(campaign_status_tool(Json::object(), context).text,
            "No campaigns yet. Use CampaignPlan to create one.");
}

// Covers the singular form, which the two-mission plan in the next test does not reach.
TEST_F(CampaignTools, APlanOfOneMissionSaysOneMission) {
  const Json plan = {{"title", "Readme"}, {"missions", {Json{{"name", "Write the readme"}}}}};
  const ToolResult planned = campaign_plan_tool(plan, context);
  ASSERT_TRUE(planned.ok) << planned.text;
  EXPECT_TRUE(planned.text.starts_with("Campaign \"Readme\" created with 1 mission (id qst_"))
      << planned.text;
}

// Follows one campaign through its life: planned, running, all missions done, in review, closed,
// then aborted too late. Each step relies on the state that the one before it left in the store.
TEST_F(CampaignTools, PlanThenStatusMovesAFinishedCampaignToReview) {
  context.agent_handles_campaigns = false;
  // The second mission depends on position 0, the first one, so only the install guide can be next
  // while nothing is done.
  const Json plan = {{"title", "Docs refresh"},
                     {"goal", "Refresh the guides"},
                     {"missions",
                      {Json{{"name", "Write the install guide"}, {"description", "research and docs"}},
                       Json{{"name", "Write the upgrade guide"}, {"depends_on", {0}}}}}};
  const ToolResult planned = campaign_plan_tool(plan, context);
  ASSERT_TRUE(planned.ok) << planned.text;
  EXPECT_TRUE(planned.text.starts_with("Campaign \"Docs refresh\" created with 2 missions (id qst_"))
      << planned.text;
  // Nothing runs before the operator's Start, and the text says where it is.
  EXPECT_NE(planned.text.find(" Nothing runs yet: its first mission starts when the operator presses Start on "
                              "the campaign card or in Campaigns."),
            std::string::npos)
      << planned.text;

  const std::vector<Campaign> campaigns = load_campaigns(dir.path());
  ASSERT_EQ(campaigns.size(), 1u);
  const std::string id = campaigns[0].id;
  EXPECT_EQ(campaigns[0].status, CampaignState::Planning);
  // Sets the state directly in the store, in place of the operator's Start.
  ASSERT_TRUE(set_campaign_status(dir.path(), id, CampaignState::Running, std::nullopt));

  // No id is given: the tool has to find the running campaign by itself.
  const ToolResult running = campaign_status_tool(Json::object(), context);
  EXPECT_EQ(running.text, "Campaign \"Docs refresh\": 0/2 done — next: run \"Write the install guide\".");

  // The loop works on copies, so each changed mission has to be written back. Both the status and
  // the board column are set, as a finished mission has them.
  for (Quest q : list_campaign_missions(dir.path(), id)) {
    q.status = QuestStatus::Completed;
    q.column = BoardColumn::Done;
    ASSERT_TRUE(upsert_mission(dir.path(), q));
  }
  const ToolResult done = campaign_status_tool(Json{{"campaign_id", id}}, context);
  ASSERT_TRUE(done.ok) << done.text;
  EXPECT_EQ(
      done.text,
      "Campaign \"Docs refresh\": 2/2 done — all missions verified Done — ReadyForReview; campaign report "
      "artifact written. If you own campaigns, CampaignPromote now — do not wait for a human review..");
  // Nothing but the status call came between, so that call made the move to review.
  EXPECT_EQ(find_campaign(dir.path(), id)->status, CampaignState::ReadyForReview);

  // Closing needs the permission that the earlier steps did without.
  context.agent_handles_campaigns = true;
  // The blank evidence string is dropped, and no stray separator is left in the answer.
  const ToolResult closed = campaign_review_complete_tool(
      Json{{"campaign_id", id}, {"evidence", {"merged by hand", " "}}}, context);
  ASSERT_TRUE(closed.ok) << closed.text;
  EXPECT_EQ(closed.text,
            "Campaign \"Docs refresh\" marked Done after operator review/merge. Evidence: merged by hand");
  // No campaign is live any more, so the lookup without an id falls back to the newest one.
  EXPECT_EQ(
      campaign_status_tool(Json::object(), context).text,
      "Campaign \"Docs refresh\": 2/2 done — Done — already shipped; do not CampaignPromote or re-open.");

  // The abort succeeds, yet the answer names the state as Done: a shipped campaign is not turned
  // into an aborted one.
  const ToolResult again = campaign_abort_tool(Json{{"campaign_id", id}, {"reason", "old"}}, context);
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.text,
            "Campaign \"Docs refresh\" is already Done; leftover missions were swept off the live board.");
}

// The ship's gate is a command of the model's: under the OS-enforced mode
// it runs inside the sandbox, so a gate that writes outside fails and the
// campaign is not shipped; unconfined the same gate writes and ships.
TEST(CampaignPromoteGate, RunsInsideTheOsSandbox) {
  // Tries a small sandbox first, because a machine may have bubblewrap installed and still not be
  // allowed to use it. The test is skipped there rather than failed.
  if (std::system(
          "bwrap --ro-bind / / --unshare-net --cap-drop ALL --dev /dev --proc /proc true >/dev/null 2>&1") !=
      0)
    GTEST_SKIP() << "bubblewrap cannot create a sandbox on this machine";
  // The same command runs in both modes, so the sandbox is the only difference that can explain
  // the two outcomes.
  for (const SandboxMode mode : {kSandboxOs, kSandboxAdvisory}) {
    SCOPED_TRACE(mode == kSandboxOs ? "os" : "advisory");
    testing::GitTestRepo repo;
    // The target is a sibling of the repository, outside the folder that the gate works in. Its
    // name is built from the repository's own, which keeps the two rounds apart.
    const std::filesystem::path outside =
        repo.path().parent_path() / (repo.path().filename().string() + "-gate");
    // The records are written straight to the stores: a campaign already in review with its one
    // mission completed, so that the gate decides whether it ships.
    Campaign c;
    c.id = "c1";
    c.title = "Uploads";
    c.status = CampaignState::ReadyForReview;
    ASSERT_TRUE(save_campaigns(repo.path(), {c}).has_value());
    Quest done;
    done.id = "m1";
    done.name = "Only";
    done.status = QuestStatus::Completed;
    done.campaign_id = "c1";
    QuestStoreFile store;
    store.quests = {done};
    ASSERT_TRUE(save_quest_store(repo.path(), store).has_value());
    repo.write("b.txt", "work\n");
    ToolContext context = headless_tool_context(repo.path(), mode);
    context.agent_handles_campaigns = true;
    const ToolResult r = campaign_promote_tool(
        Json{{"campaign_id", "c1"}, {"verify_command", "echo escaped > '" + outside.string() + "'"}},
        context);
    std::error_code ec;
    if (mode == kSandboxOs) {
      EXPECT_FALSE(r.ok) << r.text;
      // The shell reports this on standard error and prints nothing else, so the message also
      // shows that the gate falls back to standard error and that its detail reaches the model.
      EXPECT_NE(r.text.find("Read-only file system"), std::string::npos) << r.text;
      EXPECT_FALSE(std::filesystem::exists(outside));
      // A failed gate leaves the campaign in review, ready for another try.
      EXPECT_EQ(find_campaign(repo.path(), "c1")->status, CampaignState::ReadyForReview);
    } else {
      EXPECT_TRUE(r.ok) << r.text;
      EXPECT_TRUE(std::filesystem::exists(outside));
      // The file lies outside the repository folder, so it is removed here by hand.
      std::filesystem::remove(outside, ec);
    }
  }
}

// A plan the agent may run is still only planned when the tool answers:
// the answer never tells the model it is running.
TEST_F(CampaignTools, APlanMarkedToRunOnItsOwnIsNotReportedRunning) {
  context.agent_handles_campaigns = true;
  const Json plan = {{"title", "Fix calc"},
                     {"missions", {Json{{"name", "Fix add"}, {"verify_command", "pytest"}}}}};
  const ToolResult planned = campaign_plan_tool(plan, context);
  ASSERT_TRUE(planned.ok) << planned.text;
  EXPECT_EQ(planned.text.find("started"), std::string::npos) << planned.text;
  // The lower-case "nothing" belongs to the wording for a campaign marked to run on its own; the
  // other wording starts a sentence with "Nothing".
  EXPECT_NE(planned.text.find("nothing runs yet: its first mission starts when the operator presses Start"),
            std::string::npos)
      << planned.text;
  const std::vector<Campaign> campaigns = load_campaigns(dir.path());
  ASSERT_EQ(campaigns.size(), 1u);
  EXPECT_EQ(campaigns[0].status, CampaignState::Planning);
  EXPECT_TRUE(campaigns[0].auto_run);
  // A claim would mean that somebody had already taken up the mission.
  for (const Quest& q : list_campaign_missions(dir.path(), campaigns[0].id)) EXPECT_FALSE(q.claim) << q.name;
}

}  // namespace
}  // namespace mossvane
