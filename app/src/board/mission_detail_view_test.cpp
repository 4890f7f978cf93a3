// The mission detail body through the view driver, over boards shaped like
// a real workspace: an archived mission offers "Restore" instead of "Show
// on board", the action row follows the column and the claim, every button
// yields its action once, the texts for a blank next action, an agent gone
// from the roster and a repeated goal, the last eight events newest first,
// and the two pickers: "Auto" against inherit, the reset buttons, route
// choices grouped by provider and a saved route no longer offered.
#include "board/mission_detail_view.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/time.hpp"
#include "board/mission_detail.hpp"
#include "roster/roster.hpp"
#include "view_driver.hpp"

namespace mossvane {
namespace {

// The fixture's one mission. draw() looks it up by this id in each frame, and the expected actions
// below carry it.
constexpr const char* kId = "qst_4e1b7d90-1c2a-4f3e-8b5d-0a9c6e2f7b14";

// Counted from the clock at the time of the call, so hours_from_now(-1) has already passed and
// hours_from_now(2) still lies ahead whenever the test runs.
std::string hours_from_now(int hours) {
  return format_rfc3339_millis(std::chrono::system_clock::now() + std::chrono::hours(hours));
}

// Holds a board with one campaign and one mission. A test edits the mission, draws a frame and
// then asks what is shown. Yielded actions are only collected, not applied to the board, so a test
// that needs the state after a pick writes that state itself.
class MissionDetailView : public ::testing::Test {
 protected:
  void SetUp() override {
    Campaign c;
    c.id = "cmp_51a0c3d2-7e4b-4f1a-9c8d-2b6e0f3a9d57";
    c.title = "Auth hardening";
    c.status = CampaignState::Running;
    c.created_at = "2026-03-01T09:00:00.000Z";
    board_.campaigns = {c};
    // Two routes of one provider and one of another, so the route picker has two groups to form. A
    // picked route joins the first and third fields, as in "grok:grok-4-fast".
    board_.model_options = {{"grok", "Grok", "grok-4", true},
                            {"grok", "Grok", "grok-4-fast", true},
                            {"codex", "Codex", "gpt-5", true}};
    Quest q;
    q.id = kId;
    q.name = "Fix login";
    // Differs from the name in letter case only, which makes it the repeated goal that the texts
    // test expects to be hidden.
    q.description = "fix LOGIN";
    q.created_at = "2026-03-02T09:15:00.000Z";
    q.campaign_id = c.id;
    q.column = BoardColumn::Hailing;
    q.todos = {TodoItem{"reproduce", TodoStatus::Done}, TodoItem{"patch", TodoStatus::InProgress}};
    board_.missions = {q};
  }
  // Refers to the vector's first element, so it holds only while the mission stays in
  // board_.missions.
  Quest& mission() { return board_.missions[0]; }

  // The returned function captures the fixture, so it must not outlive it. Each call draws one
  // complete window.
  testing::ViewDriver::Draw draw() {
    return [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(720, 1500));
      ImGui::Begin("detail", nullptr, ImGuiWindowFlags_NoDecoration);
      // Looked up and copied anew in each frame, so an edit made through mission() shows at the
      // next draw. The result is dereferenced unchecked: the mission has to be on the board.
      const Quest q = *board_mission(board_, kId);
      // Appended rather than overwritten, so a button that yields in two frames leaves two entries
      // and fails the comparison with a one-element list.
      if (std::optional<BoardAction> a = draw_mission_detail(board_, q)) yielded_.push_back(*a);
      ImGui::End();
    };
  }
  // Clicks the item and gives every action the frames yielded meanwhile.
  std::vector<BoardAction> click(const std::string& label) {
    // Drops what earlier frames yielded, so the result belongs to this click alone.
    yielded_.clear();
    EXPECT_TRUE(driver_.click(label, draw())) << label;
    // The extra frames would also collect an action that is repeated after the click.
    driver_.frames(2, draw());
    return std::exchange(yielded_, {});
  }
  // The entries exist only while the popup is open, so the first click opens it and one frame
  // draws them before the entry is clicked.
  std::vector<BoardAction> pick(const std::string& picker, const std::string& entry) {
    EXPECT_TRUE(driver_.click(picker, draw())) << picker;
    driver_.frame(draw());
    return click(entry);
  }
  // Answers from what the driver recorded while drawing, so a change to the board needs a frame
  // before the next question.
  bool shown(const std::string& label) { return driver_.find(label).has_value(); }

  BoardState board_;
  std::vector<BoardAction> yielded_;
  testing::ViewDriver driver_{ImVec2(760, 1500)};
};

TEST_F(MissionDetailView, AnArchivedMissionOffersRestoreInsteadOfShowOnBoard) {
  driver_.frame(draw());
  EXPECT_TRUE(shown("Detail Show on board"));
  EXPECT_FALSE(shown("Detail Restore"));
  EXPECT_EQ(click("Detail Show on board"), (std::vector<BoardAction>{board_action::ShowOnBoard{kId}}));

  // The column stays Hailing, so the exchange of the two buttons comes from the archived flag
  // alone.
  mission().archived = true;
  driver_.frame(draw());
  EXPECT_FALSE(shown("Detail Show on board"));
  EXPECT_EQ(click("Detail Restore"), (std::vector<BoardAction>{board_action::Restore{kId}}));
}

TEST_F(MissionDetailView, TheActionRowFollowsTheColumnAndEachButtonYieldsOnce) {
  // Hailing with a claim that ran out.
  mission().claim = MissionClaim{"ses_1", "agt_1", "Forge", hours_from_now(-3), hours_from_now(-1)};
  driver_.frame(draw());
  // The claim began three hours ago and ended one hour ago, so it counts as lapsed and Resume is
  // offered.
  EXPECT_TRUE(shown("Detail text stale \xC2\xB7 resumable"));
  EXPECT_EQ(click("Detail Resume"), (std::vector<BoardAction>{board_action::ResumeInChat{kId}}));
  EXPECT_EQ(click("Detail Assign best"), (std::vector<BoardAction>{board_action::AssignBest{kId}}));
  EXPECT_EQ(click("Detail Abort"), (std::vector<BoardAction>{board_action::Abort{kId}}));

  // The same claim now ends two hours ahead, which turns the text to active and takes Resume away.
  mission().claim->expires_at = hours_from_now(2);
  mission().column = BoardColumn::Review;
  driver_.frame(draw());
  EXPECT_TRUE(shown("Detail text claim active"));
  EXPECT_FALSE(shown("Detail Resume"));
  EXPECT_EQ(click("Detail Mark Done"),
            (std::vector<BoardAction>{board_action::MoveToColumn{kId, BoardColumn::Done}}));

  // The claim is still active here, so the missing buttons follow from the finished column and not
  // from a lapsed claim.
  for (BoardColumn finished : {BoardColumn::Done, BoardColumn::Aborted}) {
    mission().column = finished;
    driver_.frame(draw());
    for (const char* absent : {"Detail Abort", "Detail Mark Done", "Detail Advance to In progress",
                               "Detail Advance to Review", "Detail Assign best"}) {
      EXPECT_FALSE(shown(absent)) << absent << " in " << to_string(finished);
    }
  }
}

TEST_F(MissionDetailView, TextsForBlankFieldsMissingAgentsAndARepeatedGoal) {
  // Four spaces make the field non-empty but blank, and it must read as if nothing were recorded.
  mission().next_action = "    ";
  // The roster is still empty, so this id resolves to no agent and the view says "unassigned"
  // instead of printing the id.
  mission().assigned_agent = "agt_left_the_team";
  mission().depends_on = {"qst_9d2e41ab-gone"};
  driver_.frame(draw());
  EXPECT_TRUE(shown("Detail text none recorded"));
  EXPECT_TRUE(shown("Detail text unassigned"));
  EXPECT_FALSE(shown("Detail heading Goal")) << "fix LOGIN repeats Fix login";
  // A dependency that is not on the board shows its full id where a name would stand, then the
  // id's first ten characters in brackets.
  EXPECT_TRUE(shown("Detail text \xE2\x80\xA2 qst_9d2e41ab-gone (qst_9d2e41)"));
  EXPECT_FALSE(shown("Detail text missing campaign record"));
  EXPECT_TRUE(shown("Detail text Auth hardening"));

  Agent forge = new_agent("Forge", AgentClass::Engineer, {});
  // Keyed by the agent's own id, the same value the mission is assigned below; with another key
  // the lookup would fail again.
  board_.roster[forge.id] = forge;
  mission().assigned_agent = forge.id;
  // The outer spaces must be gone from the text shown.
  mission().next_action = "  Rerun the lockout test ";
  mission().description = "Fix login\nThe lockout counter resets too early.";
  driver_.frame(draw());
  EXPECT_FALSE(shown("Detail text unassigned"));
  EXPECT_TRUE(shown("Detail text Rerun the lockout test"));
  EXPECT_FALSE(shown("Detail heading Goal")) << "its first line repeats the name";
  mission().description = "Make the lockout counter survive a restart.";
  driver_.frame(draw());
  EXPECT_TRUE(shown("Detail heading Goal"));

  // The mission keeps its campaign_id, so the reference now points to no record.
  board_.campaigns.clear();
  driver_.frame(draw());
  EXPECT_TRUE(shown("Detail text missing campaign record"));
}

// All twelve events carry the same timestamp, so the expected order can come only from their
// position in the log.
TEST_F(MissionDetailView, TwelveEventsShowTheLastEightNewestFirst) {
  for (int i = 1; i <= 12; ++i)
    mission().event_log.push_back(
        MissionEvent{"2026-03-02T10:00:00.000Z", "checkpoint", "saved step " + std::to_string(i), {}});
  driver_.frame(draw());
  // Starts above the window's top edge, so the newest row passes wherever it is drawn. Each older
  // row must then lie strictly lower.
  float previous = -1;
  for (int i = 12; i >= 5; --i) {
    const auto row = driver_.find("Detail text saved step " + std::to_string(i));
    ASSERT_TRUE(row) << i;
    EXPECT_GT(row->rect.y0, previous) << "step " << i << " below the newer one";
    previous = row->rect.y0;
  }
  // Twelve events less the eight shown leaves steps 1 to 4 out.
  for (int i = 1; i <= 4; ++i) EXPECT_FALSE(shown("Detail text saved step " + std::to_string(i))) << i;
}

TEST_F(MissionDetailView, TheEffortPickerStoresAutoOrInheritsAndResets) {
  driver_.frame(draw());
  EXPECT_FALSE(shown("Detail Reset effort")) << "no override, nothing to reset";
  // Auto is a stored value of its own, while inheriting is stored as no value at all.
  EXPECT_EQ(pick("Effort picker", "Effort Auto"),
            (std::vector<BoardAction>{board_action::SetReasoningEffort{kId, ReasoningEffort::Auto}}));

  // Writes the effect of the pick by hand, so the next frame sees an override and has something to
  // reset.
  mission().reasoning_effort = ReasoningEffort::Auto;
  driver_.frame(draw());
  EXPECT_TRUE(shown("Detail text effective: Auto \xC2\xB7 mission"));
  EXPECT_EQ(pick("Effort picker", "Effort Inherit app Run Settings"),
            (std::vector<BoardAction>{board_action::SetReasoningEffort{kId, std::nullopt}}));
  EXPECT_EQ(click("Detail Reset effort"),
            (std::vector<BoardAction>{board_action::SetReasoningEffort{kId, std::nullopt}}));

  // The hover text of Auto tells it apart from inheriting.
  ASSERT_TRUE(driver_.click("Effort picker", draw()));
  // Draws the opened popup once, so that its entries can be found.
  driver_.frame(draw());
  const auto autos = driver_.find("Effort Auto");
  ASSERT_TRUE(autos);
  // Moves to the middle of the entry without pressing, so the hover text appears and nothing is
  // picked.
  driver_.move_to(ImVec2((autos->rect.x0 + autos->rect.x1) / 2, (autos->rect.y0 + autos->rect.y1) / 2));
  driver_.frames(2, draw());
  EXPECT_TRUE(shown("Hover Use this provider/model's default and omit the effort request field."));
}

TEST_F(MissionDetailView, TheRoutePickerGroupsChoicesAndKeepsAnUnofferedRoute) {
  // Two spaces: the optional holds a value, yet it must be treated like an empty one.
  mission().model_route = "  ";
  driver_.frame(draw());
  EXPECT_FALSE(shown("Detail Reset route")) << "a blank route is no override";
  ASSERT_TRUE(driver_.click("Route picker", draw()));
  driver_.frame(draw());
  EXPECT_TRUE(shown("Route group Grok"));
  EXPECT_TRUE(shown("Route group Codex"));
  EXPECT_TRUE(shown("Route Inherit campaign / agent / app"));
  // The row shows the model alone, but the action carries provider and model joined by a colon.
  EXPECT_EQ(click("Route grok-4-fast"),
            (std::vector<BoardAction>{board_action::SetModelRoute{kId, std::string("grok:grok-4-fast")}}));

  // The provider is still offered but this model is not, so the picker can name the provider and
  // must list the route as unavailable.
  mission().model_route = "grok:grok-3-retired";
  driver_.frame(draw());
  EXPECT_EQ(click("Detail Reset route"),
            (std::vector<BoardAction>{board_action::SetModelRoute{kId, std::nullopt}}));
  ASSERT_TRUE(driver_.click("Route picker", draw()));
  driver_.frame(draw());
  EXPECT_TRUE(shown("Route Saved route unavailable: Grok \xC2\xB7 grok-3-retired"));
  EXPECT_EQ(click("Route Inherit campaign / agent / app"),
            (std::vector<BoardAction>{board_action::SetModelRoute{kId, std::nullopt}}));
}

}  // namespace
}  // namespace mossvane
