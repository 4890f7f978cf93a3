// The Missions tab's writes against real stores and real git: the autonomy
// switch's file and its outcome lines, a leftover worktree removed only
// after its confirmation (and git's refusal shown with the path), a
// campaign's unset approach stored once, the buttons each kind of campaign
// card offers and what they post, the delete confirmation, and the
// planner's prompt with a busy composer.
#include "hub/missions_tab.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/mission_create.hpp"
#include "eventually.hpp"
#include "git_repo.hpp"
#include "services/panel_jobs_test_support.hpp"
#include "stored_quests.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The title is built from the id, so "c1" becomes "Campaign c1", the text the launch click is
// later expected to post. Approach and report stay unset, and tests that need either fill it in
// themselves.
Campaign make_campaign(std::string id, CampaignState status) {
  Campaign c;
  c.id = std::move(id);
  c.title = "Campaign " + c.id;
  c.goal = "goal";
  c.status = status;
  c.created_at = now_rfc3339();
  return c;
}

// Each test gets a git repository of its own as the project root, plus a board and the jobs that
// write to it. Members are destroyed in reverse order, so `jobs_` goes before the board it drains
// into and the repository it works on.
class MissionsTab : public ::testing::Test {
 protected:
  // Frames until the copy is current and no write is on its way.
  void settle() {
    // Every poll drains finished jobs first, since that is what lets the two busy flags drop. The
    // refresh is asked for only when neither write is pending. A failed assertion here leaves only
    // this helper, so the calling test still runs on.
    ASSERT_TRUE(testing::eventually([&] {
      jobs_.drain(board_);
      const bool busy = board_.autonomy_saving || board_.worktree_removing;
      return !busy && refresh_board_if_stale(board_, jobs_.jobs(), repo_.path());
    })) << "the board never settled";
  }

  testing::GitTestRepo repo_;
  BoardState board_;
  testing::PanelTestJobs<BoardState> jobs_;
};

TEST_F(MissionsTab, TheAutonomySwitchWritesOnAJobAndReloads) {
  settle();
  // A fresh repository has no autonomy file and that reads as paused, so the first switch has to
  // write the opposite, not paused.
  EXPECT_TRUE(board_.autonomy_paused) << "no file: paused";
  toggle_autonomy(board_, jobs_.jobs(), repo_.path());
  // The flag is up as soon as the call returns, before anything is drained. settle() relies on
  // that: a flag raised later could let it finish before the write.
  EXPECT_TRUE(board_.autonomy_saving);
  settle();
  EXPECT_FALSE(board_.autonomy_paused);
  EXPECT_EQ(board_.notice, "Autonomy resumed");
  // Read back from disk, so the check covers the stored file and not just the board's copy.
  EXPECT_FALSE(load_autonomy_config(repo_.path()).paused);

  toggle_autonomy(board_, jobs_.jobs(), repo_.path());
  settle();
  EXPECT_TRUE(board_.autonomy_paused);
  EXPECT_EQ(board_.notice, "Autonomy paused (kill switch)");
}

// Makes the write itself fail and checks that the outcome lands in `error` while `notice` stays
// empty.
TEST_F(MissionsTab, AnAutonomyWriteThatFailsIsTheError) {
  settle();
  // The brain folder's place is taken by a file.
  fs::remove_all(repo_.path() / ".mossvane");
  fs::create_directories(repo_.path() / ".mossvane");
  // The config file's parent path becomes an ordinary file, so nothing can be created beneath it.
  // The temporary stream closes at the end of this statement, which puts the file in place before
  // the switch is pressed.
  std::ofstream(autonomy_config_path(repo_.path()).parent_path()) << "x";
  toggle_autonomy(board_, jobs_.jobs(), repo_.path());
  (void)testing::eventually([&] { return !board_.autonomy_saving; }, [&] { jobs_.drain(board_); });
  ASSERT_TRUE(board_.error);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // system's own reason follows the prefix and is left unchecked.
  EXPECT_EQ(board_.error->rfind("Couldn't change autonomy: ", 0), 0u) << *board_.error;
  EXPECT_FALSE(board_.notice);
}

TEST_F(MissionsTab, ALeftoverWorktreeGoesOnlyAfterItsConfirmation) {
  const fs::path root = repo_.path();
  const fs::path dead = root / "wt-dead";
  // No campaign record with the id "dead" is saved, and that is what makes this worktree a
  // leftover. The live worktree in a later test differs by having its record.
  repo_.git({"worktree", "add", "-b", "mossvane/campaign-dead", dead.string()});
  // An untracked file makes git refuse a plain worktree removal. The folder's disappearance at the
  // end therefore shows that a confirmed removal discards unsaved work too.
  repo_.write("wt-dead/unsaved.txt", "work in progress");
  settle();
  ASSERT_EQ(board_.orphan_worktrees.size(), 1u);
  // Taken as a copy because settle() reloads the board, and a reference into the old list might
  // not outlive that.
  const OrphanWorktree leftover = board_.orphan_worktrees[0];
  EXPECT_EQ(leftover_label(leftover), "wt-dead \xC2\xB7 dead");
  ask_worktree_removal(board_, leftover);
  const std::string question = worktree_removal_question(leftover);
  EXPECT_NE(question.find(leftover.path.string()), std::string::npos) << question;
  EXPECT_NE(question.find("mossvane/campaign-dead"), std::string::npos) << question;
  EXPECT_NE(question.find("Uncommitted work"), std::string::npos) << question;

  // Keeping it changes nothing.
  cancel_worktree_removal(board_);
  confirm_worktree_removal(board_, jobs_.jobs(), root);
  // After the cancel nothing is pending, so the confirmation must not start a job. The flag would
  // be up at once if it had, so no waiting is needed.
  EXPECT_FALSE(board_.worktree_removing);
  EXPECT_TRUE(fs::exists(dead));

  ask_worktree_removal(board_, leftover);
  confirm_worktree_removal(board_, jobs_.jobs(), root);
  settle();
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(repo_.git({"worktree", "list"}).find("wt-dead"), std::string::npos);
  // A non-zero exit is the wanted result: rev-parse cannot resolve the branch any more, so the
  // branch went along with its folder.
  EXPECT_NE(repo_.try_git({"rev-parse", "--verify", "mossvane/campaign-dead"}).code, 0);
  EXPECT_TRUE(board_.orphan_worktrees.empty()) << "the strip goes with the last leftover";
  EXPECT_EQ(board_.notice, "Removed orphan worktree wt-dead (mossvane/campaign-dead)");
}

TEST_F(MissionsTab, GitsRefusalIsShownWithThePathAndTheListStays) {
  const fs::path root = repo_.path();
  const fs::path held = root / "wt-held";
  repo_.git({"worktree", "add", "-b", "mossvane/campaign-held", held.string()});
  // Git refuses to remove a locked worktree even with a single force option, which gives a real
  // refusal to report without faking one.
  repo_.git({"worktree", "lock", held.string()});
  settle();
  ASSERT_EQ(board_.orphan_worktrees.size(), 1u);
  ask_worktree_removal(board_, board_.orphan_worktrees[0]);
  confirm_worktree_removal(board_, jobs_.jobs(), root);
  settle();
  ASSERT_TRUE(board_.error);
  EXPECT_EQ(
      board_.error->rfind("Couldn't remove orphan worktree " + board_.orphan_worktrees[0].path.string(), 0),
      0u)
      << *board_.error;
  EXPECT_TRUE(fs::exists(held));
  // The refused entry has to survive the reload, so the user can still see it and try again.
  EXPECT_EQ(board_.orphan_worktrees.size(), 1u);
  repo_.git({"worktree", "unlock", held.string()});
}

TEST_F(MissionsTab, OnlyAListedLeftoverIsEverRemoved) {
  const fs::path root = repo_.path();
  const fs::path kept = root / "wt-live";
  repo_.git({"worktree", "add", "-b", "mossvane/campaign-live", kept.string()});
  // This running record carries the id named in the branch, so the worktree belongs to a campaign
  // and the listing leaves it out.
  ASSERT_TRUE(save_campaigns(root, {make_campaign("live", CampaignState::Running)}));
  settle();
  EXPECT_TRUE(board_.orphan_worktrees.empty());
  // The leftover is built by hand to get past the listing, as if it had been listed when the
  // question was asked. The confirmation has to look in the current, empty list and do nothing.
  ask_worktree_removal(board_, OrphanWorktree{kept, "mossvane/campaign-live", "live"});
  confirm_worktree_removal(board_, jobs_.jobs(), root);
  EXPECT_FALSE(board_.worktree_removing);
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(MissionsTab, AnUnsetApproachIsStoredOnceFromTheWorktree) {
  const fs::path root = repo_.path();
  // Only "iso" has a worktree, and neither record has an approach. The worktree alone must
  // therefore decide: isolated for "iso", serial for "ser".
  repo_.git({"worktree", "add", "-b", "mossvane/campaign-iso", (root / "wt-iso").string()});
  ASSERT_TRUE(save_campaigns(
      root, {make_campaign("iso", CampaignState::Running), make_campaign("ser", CampaignState::Running)}));
  settle();
  std::size_t settled = 0;
  // Three passes stand for three drawn frames with no refresh between them, so the board's
  // campaigns still show an unset approach each time. Only `approach_settled` can hold back
  // repeated writes.
  for (int frame = 0; frame < 3; ++frame) {
    for (const Campaign& c : board_.campaigns) {
      const std::size_t before = board_.approach_settled.size();
      const CampaignPlacement p = campaign_placement(board_, jobs_.jobs(), root, c);
      // Counts how much the set grew during this call. The first frame adds one for each campaign
      // and the next two add nothing, so the total is 2.
      settled += board_.approach_settled.size() - before;
      EXPECT_EQ(p.worktree, c.id == "iso");
      EXPECT_EQ(p.isolated, c.id == "iso");
    }
  }
  EXPECT_EQ(settled, 2u) << "one write per campaign, not one per frame";
  // The store is polled directly because the job writes there and not into the board's copy. 400
  // rounds with 5 ms sleeps allow about two seconds, plus the time the reads take.
  for (int i = 0; i < 400; ++i) {
    const auto iso = find_campaign(root, "iso");
    const auto ser = find_campaign(root, "ser");
    // Both records were saved above, so the lookups are dereferenced unchecked. The two approaches
    // are stored by separate writes, so the loop waits until both are there.
    if (iso->approach && ser->approach) {
      EXPECT_EQ(*iso->approach, CampaignApproach::Isolated);
      EXPECT_EQ(*ser->approach, CampaignApproach::Serial);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  FAIL() << "the approaches were never stored";
}

// A campaign not started yet goes the way the agent panel will run it (the
// card's tick, else the worktree switch), and nothing is written for it:
// its start fixes its approach. The panel's choice outranks the record.
TEST_F(MissionsTab, AnUnstartedCampaignFollowsThePanelsChoiceAndIsNotSettled) {
  const fs::path root = repo_.path();
  Campaign recorded = make_campaign("rec", CampaignState::Planning);
  // "rec" has a stored approach and "plan" has none, so the cases can tell the record's influence
  // from the switch's.
  recorded.approach = CampaignApproach::Serial;
  ASSERT_TRUE(save_campaigns(root, {make_campaign("plan", CampaignState::Planning), recorded}));
  settle();
  struct Case {
    bool isolation_default;
    std::map<std::string, bool> choices;
    bool plan_isolated;
    bool rec_isolated;
  };
  // In the second case the switch is on: "plan" follows it, while "rec" keeps its recorded Serial.
  // In the third the ticks override both the switch and the record. In the fourth an explicit
  // false for "plan" beats a switch that is on, so a stored false is not the same as no choice.
  const Case cases[] = {
      {false, {}, false, false},
      {true, {}, true, false},
      {false, {{"plan", true}, {"rec", true}}, true, true},
      {true, {{"plan", false}}, false, false},
  };
  for (const Case& c : cases) {
    board_.isolation_default = c.isolation_default;
    board_.campaign_isolation = c.choices;
    for (const Campaign& campaign : board_.campaigns) {
      const CampaignPlacement p = campaign_placement(board_, jobs_.jobs(), root, campaign);
      EXPECT_EQ(p.isolated, campaign.id == "plan" ? c.plan_isolated : c.rec_isolated) << campaign.id;
    }
  }
  // Eight placements were worked out above and none may have marked a campaign as settled, or its
  // start would find an approach already fixed.
  EXPECT_TRUE(board_.approach_settled.empty());
  EXPECT_FALSE(find_campaign(root, "plan")->approach.has_value());
}

// Reduces the buttons to their kinds in order, so one comparison covers which buttons appear, how
// many there are and where each stands.
std::vector<CampaignCardAction> kinds(const std::vector<CampaignCardButton>& buttons) {
  std::vector<CampaignCardAction> out;
  for (const CampaignCardButton& b : buttons) out.push_back(b.kind);
  return out;
}

TEST(CampaignCards, GroupsAndButtonsFollowWhatTheCampaignNeeds) {
  using A = CampaignCardAction;
  // The base row for this test: one mission of three done, and a report set. The later rows are
  // copies with a few fields changed, so a change here reaches them too. Clearing the report is
  // what drops OpenReport from the front of their lists.
  CampaignRow paused;
  paused.campaign = make_campaign("p", CampaignState::Paused);
  paused.campaign.report_artifact = "art_r";
  paused.done = 1;
  paused.total = 3;
  paused.display = campaign_display_state(paused.campaign, {1, 3, 0}, {});
  EXPECT_EQ(campaign_group_header(campaign_list_rank(paused).first), "Needs attention");
  EXPECT_EQ(kinds(campaign_card_buttons(paused, false, false, 300)),
            (std::vector<A>{A::OpenReport, A::Abort, A::Resume, A::Delete}));

  CampaignRow driven = paused;
  driven.live = true;
  // The recorded status is still Paused here; the run in flight is what makes the row count as
  // driven. Its Delete button is gone as well.
  driven.display = campaign_display_state(driven.campaign, {1, 3, 0}, {.run_in_flight = true});
  EXPECT_EQ(campaign_group_header(campaign_list_rank(driven).first), "Driving now");
  // Driven, the Start slot holds a greyed button, so nothing moves into it.
  const auto driving = campaign_card_buttons(driven, false, false, 300);
  EXPECT_EQ(kinds(driving), (std::vector<A>{A::OpenReport, A::Abort, A::Start}));
  EXPECT_TRUE(driving[2].disabled);
  EXPECT_EQ(driving[2].label, "\xEE\x8F\x90  Running\xE2\x80\xA6");

  // Every mission done but the campaign not closed off: Resume is what
  // moves it on to review, so it is offered.
  CampaignRow finished = paused;
  finished.done = 3;
  finished.campaign.report_artifact.reset();
  finished.display = campaign_display_state(finished.campaign, {3, 3, 0}, {});
  EXPECT_EQ(kinds(campaign_card_buttons(finished, false, false, 300)),
            (std::vector<A>{A::Abort, A::Resume, A::Delete}));

  // Recorded running, the conductor's, with nothing in flight: it waits,
  // and Resume (not Start, not Cancel alone) moves it on.
  CampaignRow stalled = paused;
  stalled.campaign.status = CampaignState::Running;
  stalled.campaign.report_artifact.reset();
  stalled.display = campaign_display_state(stalled.campaign, {1, 3, 0}, {.conducted = true});
  EXPECT_EQ(kinds(campaign_card_buttons(stalled, false, false, 300)),
            (std::vector<A>{A::Abort, A::Resume, A::Delete}));
  // One whose checkout question waits offers no control: the answer moves it.
  CampaignRow asking = stalled;
  // Differs from the stalled row only in the waiting question, which turns the offered Resume into
  // a disabled Start. Without a report the slot has index 1, where the driven row had 2.
  asking.display = campaign_display_state(asking.campaign, {1, 3, 0}, {.conducted = true, .question = true});
  const auto waiting = campaign_card_buttons(asking, false, false, 300);
  EXPECT_EQ(kinds(waiting), (std::vector<A>{A::Abort, A::Start, A::Delete}));
  EXPECT_TRUE(waiting[1].disabled);
  EXPECT_EQ(waiting[1].hover, "A question waits for your answer in its conversation.");

  CampaignRow review;
  // No display state is computed for this row, so the defaults stand and the recorded status has
  // to bring out the right group and buttons.
  review.campaign = make_campaign("r", CampaignState::ReadyForReview);
  EXPECT_EQ(campaign_group_header(campaign_list_rank(review).first), "Ready for review");
  const auto serial = campaign_card_buttons(review, false, false, 300);
  // Fatal on a mismatch, because the checks below index into the list.
  ASSERT_EQ(kinds(serial), (std::vector<A>{A::LaunchToTest, A::Ship, A::Delete}));
  EXPECT_EQ(serial[1].label, "\xEE\x89\xBA  Commit / finalize");
  EXPECT_NE(serial[1].hover.find("commit/finalize on local main"), std::string::npos);
  // The same campaign seen as isolated: only the wording of the Ship button is checked to change.
  // While shipping, that button stays in its place but is disabled.
  const auto isolated = campaign_card_buttons(review, true, false, 300);
  EXPECT_EQ(isolated[1].label, "\xEE\x8A\x80  Merge to main");
  const auto shipping = campaign_card_buttons(review, true, true, 300);
  EXPECT_EQ(shipping[1].label, "\xEE\x8A\x80  Shipping\xE2\x80\xA6");
  EXPECT_TRUE(shipping[1].disabled);
}

// From Start on, through every state a started campaign passes (driven,
// a question waiting, stalled, paused), the buttons before the Start slot
// stay as they were, the slot keeps a button no narrower than Start, and
// neither Cancel nor Delete ever takes the place where Start was.
TEST(CampaignCards, NoDestructiveButtonMovesIntoTheStartSlotAfterStart) {
  using A = CampaignCardAction;
  CampaignRow row;
  row.campaign = make_campaign("c", CampaignState::Planning);
  row.done = 0;
  row.total = 2;
  struct Step {
    const char* name;
    CampaignState status;
    CampaignActivity activity;
  };
  // The steps are in the order a campaign passes through them. After "start pressed" the recorded
  // status is still Planning and only the activity differs, which is the moment a second click
  // could land on the same spot.
  const std::vector<Step> steps = {
      {"not started", CampaignState::Planning, {}},
      {"start pressed", CampaignState::Planning, {.conducted = true, .conductor_working = true}},
      {"driven", CampaignState::Running, {.run_in_flight = true, .conducted = true}},
      {"a question waits", CampaignState::Running, {.conducted = true, .question = true}},
      {"stalled", CampaignState::Running, {.conducted = true}},
      {"paused", CampaignState::Paused, {}},
  };
  // One width on each side of the 220 limit, so both the full labels and the lone icons are
  // covered. The reference buttons are declared inside the loop, so each width is compared with
  // its own first step.
  for (const float width : {300.0f, 200.0f}) {
    std::optional<std::vector<CampaignCardButton>> first;
    std::size_t slot = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(::testing::Message() << step.name << " at " << width);
      row.campaign.status = step.status;
      row.display = campaign_display_state(row.campaign, {0, 2, 0}, step.activity);
      row.live = row.display.phase == CampaignPhase::Driving;
      const std::vector<CampaignCardButton> buttons = campaign_card_buttons(row, false, false, width);
      if (!first) {
        first = buttons;
        // The loop has no body: it only advances `slot` to the index of Start. If there is no
        // Start it stops at the size, and the assertion below ends the test.
        for (slot = 0; slot < buttons.size() && buttons[slot].kind != A::Start; ++slot) {
        }
        ASSERT_LT(slot, buttons.size());
        continue;
      }
      ASSERT_GT(buttons.size(), slot);
      // Equal labels before the slot mean equal widths, so the slot's left edge stays where it
      // was.
      for (std::size_t i = 0; i < slot; ++i) EXPECT_EQ(buttons[i].label, (*first)[i].label) << i;
      EXPECT_TRUE(buttons[slot].kind == A::Start || buttons[slot].kind == A::Resume);
      // Label length in bytes stands in for drawn width. It is a rough measure, enough to notice a
      // shorter text taking the place of Start.
      EXPECT_GE(buttons[slot].label.size(), (*first)[slot].label.size()) << buttons[slot].label;
    }
  }
}

TEST(CampaignCards, OnlyANarrowCardShowsIconsAlone) {
  CampaignRow row;
  row.campaign = make_campaign("p", CampaignState::Running);
  row.campaign.report_artifact = "art_r";
  row.total = 2;
  // 220 is the first width that counts as wide, so the comparison with the limit is strict: 219
  // gives icons alone and 220 gives full labels.
  for (const float width : {219.0f, 220.0f}) {
    for (const CampaignCardButton& b : campaign_card_buttons(row, false, false, width)) {
      if (b.kind == CampaignCardAction::OpenReport) {
        EXPECT_EQ(b.label, "View report");
      } else {
        // Two spaces separate the icon from its words, so a label without them is an icon alone.
        // The report button carries no icon and is checked apart.
        EXPECT_EQ(b.label.find("  ") == std::string::npos, width < 220.0f) << b.label;
      }
    }
  }
}

TEST(CampaignCards, ClicksPostTheirRequests) {
  BoardState board;
  std::optional<CampaignAction> slot;
  Campaign c = make_campaign("c1", CampaignState::ReadyForReview);
  c.report_artifact = "art_1";
  // The posted value depends on the kind: the report's id for opening it, the title for a test
  // launch, the campaign's id for the rest. Resume posts the same Start request as Start.
  const struct {
    CampaignCardAction kind;
    CampaignActionKind posted;
    std::string value;
  } cases[] = {
      {CampaignCardAction::OpenReport, CampaignActionKind::OpenArtifact, "art_1"},
      {CampaignCardAction::LaunchToTest, CampaignActionKind::LaunchTest, "Campaign c1"},
      {CampaignCardAction::Ship, CampaignActionKind::Ship, "c1"},
      {CampaignCardAction::Abort, CampaignActionKind::Abort, "c1"},
      {CampaignCardAction::Start, CampaignActionKind::Start, "c1"},
      {CampaignCardAction::Resume, CampaignActionKind::Start, "c1"},
  };
  for (const auto& k : cases) {
    // Emptied each time, so a click that posts nothing fails below instead of passing on the
    // request left by the previous case.
    slot.reset();
    click_campaign_button(board, slot, c, k.kind);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->kind, k.posted);
    EXPECT_EQ(slot->value, k.value);
  }
  slot.reset();
  click_campaign_button(board, slot, c, CampaignCardAction::Delete);
  EXPECT_FALSE(slot) << "a delete only asks first";
  ASSERT_TRUE(board.pending_campaign_delete);
  finish_campaign_delete(board, slot, false);
  EXPECT_FALSE(slot);
  EXPECT_FALSE(board.pending_campaign_delete);
  // The refusal above cleared the pending deletion, so it has to be asked for again before a
  // confirmation can post anything.
  click_campaign_button(board, slot, c, CampaignCardAction::Delete);
  finish_campaign_delete(board, slot, true);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->kind, CampaignActionKind::Delete);
  EXPECT_EQ(slot->value, "c1");
}

TEST(NewCampaignPlanner, ThePromptAndABusyComposer) {
  // Title and goal lose the white space at their ends, line breaks included. With an empty title
  // the "titled" clause drops out altogether, as the next check shows.
  EXPECT_EQ(
      campaign_planner_prompt("  Harden  ", "\n make it solid  "),
      "Plan a campaign titled \"Harden\" for this goal: make it solid. Decompose it into missions with "
      "verification commands and dependencies, then call CampaignPlan to materialize it so I can run it "
      "from the board.");
  EXPECT_EQ(campaign_planner_prompt("", "x").rfind("Plan a campaign for this goal: x.", 0), 0u);

  BoardState board;
  // Spaces and a line break only: the goal has to be tested for blankness, not for being an empty
  // string.
  board.planner_goal = " \n ";
  EXPECT_FALSE(planner_ready(board));
  board.planner_open = true;
  board.planner_title = "T";
  board.planner_goal = "G";
  EXPECT_TRUE(planner_ready(board));
  std::string composer = "my own words";
  EXPECT_FALSE(deliver_planner_prompt(board, composer));
  EXPECT_EQ(composer, "my own words");
  EXPECT_EQ(board.planner_goal, "G") << "the typed goal is kept";
  EXPECT_EQ(board.notice, "The composer already has text; your campaign plan is still in the planner.");
  // The planner closes even though nothing was delivered. The typed texts stay in the board, so
  // opening it again brings them back.
  EXPECT_FALSE(board.planner_open);

  // White space alone counts as blank. The comparison below is exact, so the two spaces must be
  // replaced and not kept in front of the prompt.
  composer = "  ";
  board.planner_open = true;
  EXPECT_TRUE(deliver_planner_prompt(board, composer));
  EXPECT_EQ(composer, campaign_planner_prompt("T", "G"));
  EXPECT_TRUE(board.planner_title.empty());
  EXPECT_TRUE(board.planner_goal.empty());
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The default gap of 5 applies throughout. In the last case 90 + 5 + 90 = 185 fits into 190, a
// third button would need 280, so it opens a new row and the count starts afresh from it.
TEST(CampaignCards, ButtonsWrapIntoRowsThatFitTheCard) {
  struct Row {
    std::vector<float> widths;
    float inner;
    std::vector<bool> starts;
  } rows[] = {
      {{}, 200, {}},
      {{80}, 200, {true}},
      {{80, 60, 50}, 200, {true, false, false}},  // 80 + 5 + 60 + 5 + 50 = 200 fits exactly
      {{80, 60, 51}, 200, {true, false, true}},   // one point over
      {{250, 40}, 200, {true, true}},             // a button wider than the card has its own row
      {{90, 90, 90, 90}, 190, {true, false, true, false}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(campaign_button_row_starts(row.widths, row.inner), row.starts) << row.widths.size();
}

TEST(CampaignCards, ACardsHeightIsReservedFromTheRowsItsContentAsksFor) {
  const CampaignCardMetrics m{16, 22, 20, 4};
  struct Row {
    const char* what;
    CampaignCardShape shape;
    float height;
  } rows[] = {
      // pad 6 + header 16 + chips 20 + "Default model" 16 + picker 22 + location 20 + bar 8 + pad 6,
      // with 4 between the 6 rows: 134.
      {"no goal, no buttons", {false, false, 0}, 134},
      {"a goal adds a text line", {false, true, 0}, 134 + 16 + 4},
      {"the shipping notice adds a text line", {true, false, 0}, 134 + 16 + 4},
      {"each row of buttons adds a framed line", {false, false, 2}, 134 + 2 * (22 + 4)},
      {"all of it", {true, true, 3}, 134 + 2 * (16 + 4) + 3 * (22 + 4)},
      {"why it waits adds a text line", {false, false, 0, true}, 134 + 16 + 4},
  };
  // For "all of it" the sum is 134 + 40 + 78 = 252. No case sets failure lines or a chip below the
  // location, so those two rows are not covered here.
  for (const Row& row : rows) {
    EXPECT_FLOAT_EQ(campaign_card_height(row.shape, m), row.height) << row.what;
    const std::vector<float> parts = campaign_card_rows(row.shape, m);
    EXPECT_EQ(parts.back(), kCampaignCardBarRow) << row.what << ": the bar closes the card";
  }
}

}  // namespace
}  // namespace mossvane
