// The campaign planner's actions on a real temporary workspace: row
// deletion keeps dependencies on the same rows, a blank goal or title does
// nothing but say why, the kickoff label is cut in the middle to 60
// characters, and an approval writes the campaign and its missions (each
// with the route and effort the draft named) on a job, then hands the
// campaign to the conductor, whose first mission run reaches the scripted
// model server.
#include "hub/campaign_planner.hpp"

#include <gtest/gtest.h>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "git_repo.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::ChatStream;
using testing::ModelTurn;
using namespace std::chrono_literals;

// The description is built from `m.name` because the parameter `name` has already been moved from.
// `deps` holds zero-based indices of other rows in the same draft.
CampaignDraftMission row(std::string name, std::vector<std::size_t> deps = {}) {
  CampaignDraftMission m;
  m.name = std::move(name);
  m.description = "Do " + m.name;
  m.depends_on = std::move(deps);
  return m;
}

TEST(CampaignPlannerRows, DeletingRowOneOfThreeKeepsDependenciesOnTheSameRows) {
  std::vector<CampaignDraftMission> rows = {row("a"), row("b", {0}), row("c", {0, 1})};
  // Row 1 goes, so c's {0, 1} keeps the 0 and loses the 1. The link to b is dropped; left in
  // place, it would name c itself, which now sits at index 1.
  delete_draft_row(rows, 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "c");
  EXPECT_EQ(rows[1].depends_on, (std::vector<std::size_t>{0}));
  delete_draft_row(rows, 5);
  EXPECT_EQ(rows.size(), 2u);
  rows = {row("a"), row("b"), row("c", {2, 0})};
  // The 2 is c's own index and serves here as an index above the removed row: it drops to 1 along
  // with c, while the 0 is forgotten.
  delete_draft_row(rows, 0);
  EXPECT_EQ(rows[1].depends_on, (std::vector<std::size_t>{1}));
  // Removing the first of three whose third waits on both others.
  rows = {row("a"), row("b"), row("c", {0, 1})};
  // The 0 has to be forgotten by its old value and the 1 lowered to 0. Lowering first and then
  // dropping every 0 would lose the link to b as well.
  delete_draft_row(rows, 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "c");
  EXPECT_EQ(rows[1].depends_on, (std::vector<std::size_t>{0}));
}

TEST(CampaignPlannerRows, TheKickoffLabelCutsALongGoalToSixtyCharacters) {
  // One character over the limit, so this is the shortest goal that has to be cut.
  const std::string goal(61, 'g');
  const std::string label = planner_kickoff_label(goal);
  ASSERT_TRUE(label.starts_with("Plan: "));
  // `substr(6)` skips "Plan: ". The count is in characters, not bytes, because the ellipsis takes
  // three bytes in UTF-8; it is itself one of the 60.
  EXPECT_EQ(utf8_count(label.substr(6)), 60u);
  EXPECT_NE(label.find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_EQ(planner_kickoff_label("short goal"), "Plan: short goal");
  EXPECT_TRUE(planner_prompt("Ship it").starts_with(
      "[plan-mode draft] You are in PLAN MODE. The operator's intention:\n\nShip it\n\nBreak this into"));
}

// Drives the planner without a window: a test edits the draft in `panel_`, passes one frame's
// outputs through `press`, and then runs frames until the approval's job has been taken in.
// Anything decided inside `press` can be checked straight away; anything done by the job needs
// `frames_until`.
class CampaignPlanner : public ::testing::Test {
 protected:
  CampaignPlanner() {
    // The session is replaced before its other fields are set, since a later replacement would
    // throw those settings away.
    panel_.session = new_live_session(1);
    panel_.session.foreground->store(true);
    panel_.session.work_root = root();
    panel_.session.brain_root = root();
    // The planner starts open so that its closing can serve as the sign of a successful approval.
    panel_.session.campaign_planner_open = true;
    testing::route_panel_to(panel_, server_, gui_);
    EXPECT_TRUE(testing::keep_roster_copy(panel_, gui_, root()));
  }
  ~CampaignPlanner() override {
    // A destructor's body runs before the members are destroyed, so the runtime stops while the
    // panel, server and repository that its jobs may use still exist.
    if (panel_.runtime) panel_.runtime->shutdown();
  }
  fs::path root() const { return repo_.path(); }

  void press(const PlannerOutputs& out) { apply_campaign_planner(panel_, gui_.gui(), root(), out); }
  PlannerOutputs approve() {
    PlannerOutputs out;
    out.approve = true;
    return out;
  }
  // Frames of the panel (its drain, kickoffs and conductor) until `done`.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    // The limit is real time on a steady clock, so a change of the system time cannot shorten or
    // extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      agent_drain(panel_, gui_.gui(), root());
      // A waiting kickoff starts only when no run is going in the foreground conversation.
      if (!panel_.session.running && panel_.session.pending_kickoff) {
        (void)start_pending_kickoff(panel_, root(), gui_.gui());
      }
      conduct_campaigns(panel_, root(), gui_.gui(), current_model_id(panel_));
      // The condition is tested after a whole frame, so a condition that already holds still gets
      // one frame first.
      if (done()) return true;
      // The interface clock moves only by hand, 16 ms a pass, while the 2 ms of real sleep gives
      // the job's threads time to work.
      gui_.clock.advance(0.016);
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  static bool give_git_identity(const testing::ConfigSandbox& sandbox) {
    // Signing is turned off so that a commit never needs a key.
    sandbox.tmp().write("home/.gitconfig",
                        "[user]\n\tname = Mossvane Test\n\temail = test@mossvane.invalid\n"
                        "[init]\n\tdefaultBranch = main\n[commit]\n\tgpgsign = false\n");
    // The value carries no result; it only lets a member initialiser make the call.
    return true;
  }

  // Members are initialised in the order they are declared, so the order here matters: the sandbox
  // exists first, the identity is written into it, and only then is the repository created.
  testing::ConfigSandbox sandbox_;
  // git reads its identity from the sandbox's home.
  bool identity_ = give_git_identity(sandbox_);
  testing::GitTestRepo repo_;
  testing::ScriptedModelServer server_;
  testing::TestGui gui_;
  AgentPanel panel_;
};

TEST_F(CampaignPlanner, ABlankGoalDraftsNothingAndABlankTitleSaysWhy) {
  CampaignDraftState& draft = panel_.session.campaign_draft;
  draft.request = "   \t ";
  PlannerOutputs out;
  out.draft = true;
  press(out);
  // An empty kickoff and an unchanged phase show that the tab and spaces were trimmed before the
  // goal was tested.
  EXPECT_FALSE(panel_.session.pending_kickoff);
  EXPECT_EQ(draft.state, CampaignDraftPhase::None);

  draft.request = "  Make the build faster ";
  // No frames run in this test, so the kickoff stays pending and can be inspected.
  press(out);
  ASSERT_TRUE(panel_.session.pending_kickoff);
  EXPECT_EQ(panel_.session.pending_kickoff->display, "Plan: Make the build faster");
  EXPECT_EQ(panel_.session.pending_kickoff->prompt, planner_prompt("Make the build faster"));
  EXPECT_TRUE(panel_.session.pending_kickoff->plan) << "the draft run may change nothing";
  EXPECT_EQ(draft.state, CampaignDraftPhase::Awaiting);

  // The phase and rows are set by hand in place of a finished draft run.
  draft.state = CampaignDraftPhase::Ready;
  draft.title = "   ";
  draft.missions = {row("a")};
  // The title is checked within the call itself, so the error is there without a frame and
  // `approving` never stays set.
  press(approve());
  EXPECT_EQ(draft.error, "Give the campaign a title before running it.");
  EXPECT_FALSE(draft.approving);
  EXPECT_TRUE(panel_.session.campaign_planner_open);
  EXPECT_TRUE(load_campaigns_newest_first(root()).empty());

  PlannerOutputs back;
  back.back_to_form = true;
  press(back);
  EXPECT_EQ(draft.state, CampaignDraftPhase::None);
  EXPECT_FALSE(draft.error);
  EXPECT_EQ(draft.missions.size(), 1u);  // the rows stay
}

TEST_F(CampaignPlanner, ApprovalKeepsEachMissionsRouteAndEffort) {
  CampaignDraftState& draft = panel_.session.campaign_draft;
  draft.request = "Speed up tests";
  draft.title = "  Faster tests ";
  draft.state = CampaignDraftPhase::Ready;
  CampaignDraftMission first = row("Profile the suite");
  first.model_route = "account:acc-scripted:model-a";
  first.reasoning_effort = ReasoningEffort::High;
  first.verify_command = "  true  ";
  CampaignDraftMission second = row("Cache fixtures", {0});
  second.model_route = "account:acc-scripted:model-b";
  second.reasoning_effort = ReasoningEffort::Low;
  second.verify_command = "true";
  draft.missions = {first, second};
  panel_.active_campaign.reset();
  press(approve());
  // The flag is already set when `press` returns, before any frame has run.
  EXPECT_TRUE(draft.approving);
  // Nothing may change the rows while they are being written.
  PlannerOutputs del;
  // Row 0 exists, so only the approval in progress can be the reason that the deletion does
  // nothing.
  del.delete_row = 0;
  press(del);
  EXPECT_EQ(draft.missions.size(), 2u);

  ASSERT_TRUE(frames_until([&] { return !panel_.session.campaign_planner_open; }));
  EXPECT_FALSE(draft.approving);
  // The streamed text is evaluated only when the expectation fails, so the empty error is not
  // dereferenced on success.
  EXPECT_FALSE(draft.error) << *draft.error;
  const std::vector<Campaign> campaigns = load_campaigns_newest_first(root());
  ASSERT_EQ(campaigns.size(), 1u);
  EXPECT_EQ(campaigns[0].title, "Faster tests");
  EXPECT_TRUE(campaigns[0].auto_run);
  const std::vector<Quest> missions = list_campaign_missions(root(), campaigns[0].id);
  ASSERT_EQ(missions.size(), 2u);
  // Looking missions up by name keeps the test independent of the store's order. The pointers
  // refer into `missions`, which must stay unchanged while they are used.
  std::map<std::string, const Quest*> by_name;
  for (const Quest& q : missions) by_name[q.name] = &q;
  // Both names are confirmed first because `operator[]` would insert a null pointer for a missing
  // one, and the lines below dereference it.
  ASSERT_TRUE(by_name.count("Profile the suite") && by_name.count("Cache fixtures"));
  EXPECT_EQ(by_name["Profile the suite"]->model_route, "account:acc-scripted:model-a");
  EXPECT_EQ(by_name["Profile the suite"]->reasoning_effort, ReasoningEffort::High);
  EXPECT_EQ(by_name["Cache fixtures"]->model_route, "account:acc-scripted:model-b");
  EXPECT_EQ(by_name["Cache fixtures"]->reasoning_effort, ReasoningEffort::Low);

  // The card, then the note, in the transcript.
  const auto& items = panel_.session.transcript;
  const auto card =
      std::find_if(items.begin(), items.end(), [](const TranscriptItem& i) { return i.campaign_card; });
  ASSERT_NE(card, items.end());
  EXPECT_EQ(card->campaign_card->id, campaigns[0].id);
  EXPECT_EQ(card->campaign_card->mission_count, 2u);
  EXPECT_EQ(card->campaign_card->kind, "create");
  const auto note = std::find_if(items.begin(), items.end(), [](const TranscriptItem& i) {
    return i.role == TurnRole::Note && i.text.starts_with("Plan approved");
  });
  ASSERT_NE(note, items.end());
  EXPECT_EQ(
      note->text,
      "Plan approved \xE2\x80\x94 campaign \"Faster tests\" created with 2 mission(s) and is now running "
      "autonomously. Watch it advance on the board.");
  // Both iterators come from the same transcript and no frame has run since they were taken, so
  // comparing them gives the order of the two items.
  EXPECT_GT(note, card);
}

TEST_F(CampaignPlanner, AnApprovedCampaignStartsAndItsFirstMissionRunsOnTheModel) {
  CampaignDraftState& draft = panel_.session.campaign_draft;
  draft.request = "Tidy the readme";
  draft.title = "Readme";
  draft.state = CampaignDraftPhase::Ready;
  CampaignDraftMission only = row("Rewrite the intro");
  only.verify_command = "true";
  draft.missions = {only};
  press(approve());
  ASSERT_TRUE(frames_until([&] { return !panel_.session.campaign_planner_open; }));
  const std::vector<Campaign> campaigns = load_campaigns_newest_first(root());
  ASSERT_EQ(campaigns.size(), 1u);
  // A second wait is needed because the planner closing and the conductor taking up the campaign
  // are separate events.
  ASSERT_TRUE(frames_until([&] { return panel_.active_campaign == campaigns[0].id; }));
  EXPECT_EQ(list_campaign_missions(root(), campaigns[0].id).size(), 1u);
  // Its first mission, held for the conductor since its creation, runs on
  // the model.
  server_.push(ChatStream().text("Working on it.").finish("stop").done());
  const bool asked =
      frames_until([&] { return !server_.requests_to(testing::ScriptedModelServer::kChatPath).empty(); });
  // The panel's traffic notes are joined only to explain a failure if the request never arrives.
  std::string notes;
  for (const std::string& n : panel_.traffic_notes) notes += n + "\n";
  ASSERT_TRUE(asked) << notes;
  EXPECT_NE(
      server_.requests_to(testing::ScriptedModelServer::kChatPath).front().body.find("Rewrite the intro"),
      std::string::npos);
}

TEST_F(CampaignPlanner, AnInvalidDraftIsReportedInTheModalAndCreatesNothing) {
  CampaignDraftState& draft = panel_.session.campaign_draft;
  draft.request = "Nothing";
  draft.title = "Empty";
  draft.state = CampaignDraftPhase::Ready;
  // The title is not blank, so the draft passes that check and fails on its empty mission list
  // instead.
  press(approve());
  // This waits on `approving` because a failed approval leaves the planner open, and waiting for
  // it to close would run to the time limit.
  ASSERT_TRUE(frames_until([&] { return !draft.approving; }));
  ASSERT_TRUE(draft.error);
  EXPECT_TRUE(draft.error->ends_with("'missions' must be a non-empty array.")) << *draft.error;
  EXPECT_TRUE(panel_.session.campaign_planner_open);
  EXPECT_TRUE(load_campaigns_newest_first(root()).empty());
}

}  // namespace
}  // namespace mossvane
