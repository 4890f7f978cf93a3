// Plan Mode's body through the view driver: each phase's buttons, what a
// busy agent or an unnamed mission keeps disabled, the rows' dependency
// text, and "Remove" naming its row.
#include "board/campaign_draft_modal.hpp"

#include <gtest/gtest.h>

#include "view_driver.hpp"

namespace mossvane {
namespace {

CampaignDraftMission planned(std::string name, std::vector<std::size_t> deps = {}) {
  CampaignDraftMission m;
  m.name = std::move(name);
  // Built from `m.name`, as the parameter `name` has already been moved from.
  m.description = "Do " + m.name;
  m.depends_on = std::move(deps);
  return m;
}

class CampaignDraftModalView : public ::testing::Test {
 protected:
  // The closure holds `this`, not copies, so a test can change `draft_` or `busy_` between frames
  // and draw with a new `body()` or the same one.
  testing::ViewDriver::Draw body() {
    return [this] {
      // Reset at the start of each frame: a button's flag lasts only until the next one is drawn,
      // so tests check `out_` straight after the click.
      out_ = PlannerOutputs{};
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 760));
      ImGui::Begin("plan", nullptr, ImGuiWindowFlags_NoDecoration);
      show_campaign_draft_modal(draft_, busy_, out_);
      ImGui::End();
    };
  }

  testing::ViewDriver driver_{ImVec2(800, 800)};
  CampaignDraftState draft_;
  bool busy_ = false;
  PlannerOutputs out_;
};

TEST_F(CampaignDraftModalView, DescribeWaitsForAGoalAndAnIdleAgent) {
  // Idle but with an empty request: the missing goal alone disables the button. The next frame
  // turns this round, with a goal given and the agent busy.
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Plan Mode"));
  EXPECT_TRUE(driver_.find("Draft plan (disabled)"));
  draft_.request = "Add a dark-mode toggle";
  busy_ = true;
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Draft plan (disabled)"));
  EXPECT_TRUE(driver_.find("Agent busy hint"));
  busy_ = false;
  driver_.frame(body());
  EXPECT_FALSE(driver_.find("Agent busy hint"));
  ASSERT_TRUE(driver_.click("Draft plan", body()));
  EXPECT_TRUE(out_.draft);

  draft_.error = "The agent finished without drafting a plan.";
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Planner error: The agent finished without drafting a plan."));
  // The phase is still the describing one, so its Cancel has to work with an error on show.
  ASSERT_TRUE(driver_.click("Cancel", body()));
  EXPECT_TRUE(out_.close);
}

TEST_F(CampaignDraftModalView, ReviewShowsTheRowsAndKeepsApprovalForACompletePlan) {
  draft_.state = CampaignDraftPhase::Ready;
  draft_.title = "Dark mode";
  // Dependencies are zero-based and given out of order here: {1, 0} has to read "#1, #2" on row 3.
  draft_.missions = {planned("Setting"), planned("Theme"), planned("Apply", {1, 0})};
  draft_.notes = {"Theme first"};
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("#3 after #1, #2"));
  EXPECT_FALSE(driver_.find("#1 after"));
  ASSERT_TRUE(driver_.find("Approve & Run"));
  EXPECT_TRUE(driver_.find("Re-draft"));

  busy_ = true;
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Approve & Run (disabled)"));
  EXPECT_TRUE(driver_.find("Re-draft (disabled)"));
  busy_ = false;

  // A name of spaces only counts as no name and blocks approval, while Re-draft depends on the
  // agent alone and stays enabled.
  draft_.missions[1].name = "  ";
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Approve & Run (disabled)"));
  EXPECT_TRUE(driver_.find("Re-draft"));

  // The second row reports index 1. The body leaves the list as it is, which is why `missions[1]`
  // can still be edited further down.
  ASSERT_TRUE(driver_.click("Remove mission 2", body()));
  ASSERT_TRUE(out_.delete_row);
  EXPECT_EQ(*out_.delete_row, 1u);

  // Typing into a row edits the draft at once.
  ASSERT_TRUE(driver_.click("Mission name #2", body()));
  driver_.type("Palette", body());
  driver_.frame(body());
  // Typing adds to the two spaces already there and the name is stored untrimmed; it is no longer
  // blank, so approval opens again.
  EXPECT_EQ(draft_.missions[1].name, "  Palette");
  EXPECT_TRUE(driver_.find("Approve & Run"));
  ASSERT_TRUE(driver_.click("Approve & Run", body()));
  EXPECT_TRUE(out_.approve);
}

TEST_F(CampaignDraftModalView, EachRowStandsInItsOwnFrameWithItsDependenciesSortedAsText) {
  draft_.state = CampaignDraftPhase::Ready;
  draft_.title = "Docs";
  for (int i = 1; i <= 10; ++i) draft_.missions.push_back(planned("Part " + std::to_string(i)));
  // Indices 1 and 9 are missions #2 and #10, the smallest case where text order and number order
  // differ.
  draft_.missions[0].depends_on = {1, 9};
  driver_.frames(2, body());
  EXPECT_TRUE(driver_.find("#1 after #10, #2")) << "#10 sorts before #2 as text";
  const std::optional<ProbedItem> first = driver_.find("Plan row #1");
  const std::optional<ProbedItem> second = driver_.find("Plan row #2");
  const std::optional<ProbedItem> name = driver_.find("Mission name #1");
  const std::optional<ProbedItem> verify = driver_.find("Mission verify #1");
  // Stops the test here if an item was not noted, before the optionals are dereferenced below.
  ASSERT_TRUE(first && second && name && verify);
  // Half a point of slack allows for rounding: with the frame's top at 100, the field may start at
  // 105.5 or lower down.
  EXPECT_GE(name->rect.y0, first->rect.y0 + 6 - 0.5f) << "the frame's top margin";
  EXPECT_GE(name->rect.x0, first->rect.x0 + 6 - 0.5f) << "the frame's left margin";
  EXPECT_LE(verify->rect.y1, first->rect.y1 - 6 + 0.5f) << "the frame's bottom margin";
  EXPECT_LE(verify->rect.x1, first->rect.x1 - 6 + 0.5f) << "the frame's right margin";
  EXPECT_GE(second->rect.y0, first->rect.y1 + 4 - 0.5f) << "4 points between rows";
}

TEST_F(CampaignDraftModalView, DraftingOffersOnlyCancel) {
  // The phase is set by hand, so no planner or agent has to run for this test.
  draft_.state = CampaignDraftPhase::Awaiting;
  draft_.request = "  Ship it  ";
  driver_.frame(body());
  EXPECT_TRUE(driver_.find("Drafting your campaign plan"));
  EXPECT_FALSE(driver_.find("Draft plan"));
  EXPECT_FALSE(driver_.find("Approve & Run"));
  ASSERT_TRUE(driver_.click("Cancel", body()));
  EXPECT_TRUE(out_.close);
}

}  // namespace
}  // namespace mossvane
