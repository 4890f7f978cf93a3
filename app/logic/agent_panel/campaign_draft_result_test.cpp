// The planner's draft read from the CampaignDraft tool's real answer: the
// rows keep each mission's route and effort, a blank title takes the goal,
// a bare array of missions reads too, and an unreadable plan says why.
#include "agent_panel/campaign_draft_result.hpp"

#include <gtest/gtest.h>

#include "brain/campaign_draft.hpp"

namespace mossvane {
namespace {

// A plan whose two missions differ in route and effort, so mixed-up rows would show. The second
// depends on the first by its index, 0.
CampaignDraft two_missions() {
  CampaignDraft d;
  d.goal = "Make the test suite fast";
  CampaignDraftMission a;
  a.name = "Profile";
  a.description = "Find the slow tests";
  a.model_route = "account:acc-1:model-a";
  a.reasoning_effort = ReasoningEffort::High;
  CampaignDraftMission b;
  b.name = "Cache";
  b.description = "Cache fixtures";
  b.model_route = "codex:gpt-5";
  b.reasoning_effort = ReasoningEffort::Low;
  b.depends_on = {0};
  d.missions = {a, b};
  d.notes = {"Keep it green"};
  return d;
}

// The request is "speed" but the plan names a goal, so the goal becomes the title. The plan goes
// through the real writer first, which ties reader and writer to one format.
TEST(CampaignDraftResult, TheToolsAnswerFillsTheRowsWithRoutesAndEfforts) {
  CampaignDraftState draft;
  draft.request = "speed";
  draft.state = CampaignDraftPhase::Awaiting;
  ASSERT_TRUE(read_campaign_draft_result(draft, campaign_draft_json_text(two_missions())));
  EXPECT_EQ(draft.state, CampaignDraftPhase::Ready);
  EXPECT_EQ(draft.title, "Make the test suite fast");
  ASSERT_EQ(draft.missions.size(), 2u);
  EXPECT_EQ(draft.missions[0].model_route, "account:acc-1:model-a");
  EXPECT_EQ(draft.missions[0].reasoning_effort, ReasoningEffort::High);
  EXPECT_EQ(draft.missions[1].model_route, "codex:gpt-5");
  EXPECT_EQ(draft.missions[1].depends_on, (std::vector<std::size_t>{0}));
  EXPECT_EQ(draft.notes, (std::vector<std::string>{"Keep it green"}));
  // Once read, a second answer is ignored.
  EXPECT_FALSE(read_campaign_draft_result(draft, "[]"));
}

// A bare array carries no goal, so the title falls back to the trimmed request. A second plan then
// replaces the rows while the operator's title stays.
TEST(CampaignDraftResult, AnArrayReadsTooAndAKeptTitleStays) {
  CampaignDraftState draft;
  draft.request = "  the operator's words ";
  draft.state = CampaignDraftPhase::Awaiting;
  // The spaces around the bracket matter: the text has to be trimmed before its first character
  // can tell an array from an object.
  ASSERT_TRUE(read_campaign_draft_result(draft, R"( [{"name":"One","description":"first"}] )"));
  EXPECT_EQ(draft.title, "the operator's words");
  ASSERT_EQ(draft.missions.size(), 1u);
  // The first read left the draft Ready, and a draft that is not Awaiting would refuse the next
  // answer.
  draft.state = CampaignDraftPhase::Awaiting;
  draft.title = "Mine";
  ASSERT_TRUE(read_campaign_draft_result(draft, campaign_draft_json_text(two_missions())));
  EXPECT_EQ(draft.title, "Mine");
}

// A goal that is a number makes the document unreadable. The call still returns true, because the
// error and the phase changed.
TEST(CampaignDraftResult, AnUnreadablePlanGoesBackToTheFormWithTheReason) {
  CampaignDraftState draft;
  draft.state = CampaignDraftPhase::Awaiting;
  ASSERT_TRUE(read_campaign_draft_result(draft, "{\"goal\": 3}"));
  EXPECT_EQ(draft.state, CampaignDraftPhase::None);
  ASSERT_TRUE(draft.error);
  EXPECT_TRUE(draft.error->starts_with("Couldn't read the drafted plan: ")) << *draft.error;
}

}  // namespace
}  // namespace mossvane
