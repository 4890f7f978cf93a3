// The chat's work cards through the view driver, clicked as the operator
// clicks them: the mission card's header and its board button, the
// campaign card's isolation box and concurrency row, a queued dispatch's
// buttons, and the progression card's two credit chips.
#include "agent_panel/transcript/work_cards_view.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>
#include <tuple>

#include "view_driver.hpp"
#include "widgets/panel_text.hpp"
#include "widgets/rich_text.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {
namespace {

using testing::ViewDriver;

namespace re = remote_event;

// Wraps a card's draw call in a whole themed window, giving a closure that the driver can run once
// per frame. The closure holds the driver by reference, so the driver must outlive it. Bodies in
// these tests capture their inputs by reference too, so a test can change an input between frames
// and the next frame draws the change.
ViewDriver::Draw in_card_window(ViewDriver& driver, std::function<void()> body, float width = 640) {
  return [&driver, body = std::move(body), width] {
    // The theme is set again on every frame, before the window begins, so the card is drawn with
    // this driver's fonts.
    set_widget_theme(chrome_colours(builtin_themes().front()),
                     WidgetFonts{driver.fonts().text, driver.fonts().mono});
    // With the window at the origin, its right edge lies at x = width. Tests can therefore compare
    // a probed rectangle's x1 directly with 300 or 640.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 700));
    ImGui::Begin("work cards", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
  };
}

// The board button lies within a header that is itself clickable. The test counts both requests,
// so one press that set off both actions would show up in the second counter.
TEST(MissionCardView, ShowOnBoardDoesNotToggleTheCardButTheHeaderDoes) {
  ViewDriver driver;
  MissionCardInput in;
  in.mission_id = "qst_1";
  in.name = "Ship the parser";
  in.mission_status = "in-progress";
  for (int i = 0; i < 10; ++i)
    in.todos.push_back(TodoItem{"step " + std::to_string(i + 1), TodoStatus::Pending});
  // Steps 1 to 6 are done. Index 6, which is "step 7", is then put in progress, and steps 8 to 10
  // stay pending.
  for (int i = 0; i < 6; ++i) in.todos[static_cast<std::size_t>(i)].status = TodoStatus::Done;
  in.todos[6].status = TodoStatus::InProgress;
  in.todo_total = 10;
  in.todo_done = 6;
  in.gate_count = 1;
  in.gates = {"make check"};
  in.accent = Rgba{90, 140, 255, 255};
  in.badge_text = Rgba{0, 0, 0, 255};
  MissionCardRequests last;
  int toggles = 0;
  int board = 0;
  // The counters add up over every frame the driver draws, so a count of exactly 1 also proves
  // that a request lasts for one frame and is not repeated on the next.
  const auto draw = in_card_window(driver, [&] {
    last = show_mission_card(in);
    toggles += last.toggled ? 1 : 0;
    board += last.show_on_board ? 1 : 0;
  });
  driver.frames(3, draw);
  // Open: the name leads, the seventh step is the current one, the plan
  // window holds steps 6 to 10 without repeating it, five stay outside.
  EXPECT_TRUE(driver.find("mission focus:Ship the parser"));
  EXPECT_TRUE(driver.find("current step:step 7"));
  EXPECT_TRUE(driver.find("plan row:step 6"));
  EXPECT_TRUE(driver.find("plan row:step 10"));
  EXPECT_FALSE(driver.find("plan row:step 7"));
  EXPECT_FALSE(driver.find("plan row:step 5"));
  // The window of steps 6 to 10 counts as five even though step 7 is drawn apart as the current
  // step: 10 - 5 = 5 left over.
  EXPECT_TRUE(driver.find("+5 more on the board"));
  EXPECT_TRUE(driver.find("gates:1 gate"));
  EXPECT_TRUE(driver.find("todo count:6/10"));

  ASSERT_TRUE(driver.click("Show on board", draw));
  EXPECT_EQ(board, 1);
  EXPECT_EQ(toggles, 0) << "the board button toggled the card";
  // The test never assigns open. The card flips it in the input it was given, so this reads the
  // card's own change.
  EXPECT_TRUE(in.open);

  // A click on the header's free space closes it; closed, the focus line
  // is the current step.
  ASSERT_TRUE(driver.click("mission focus:Ship the parser", draw));
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(in.open);
  // One more frame draws the card from the changed flag. Without it the probes could still
  // describe the open card that took the click.
  driver.frame(draw);
  EXPECT_TRUE(driver.find("mission focus:step 7"));
  // The current step has moved up into the focus line, so its own row must be gone and not say the
  // same thing twice.
  EXPECT_FALSE(driver.find("current step:step 7"));
}

// However narrow the card, the header's items stand side by side: the
// badge, the status, the step count, the model and the gates never drawn
// over each other (the ones that find no room are left out) and none past
// the card's right edge.
TEST(MissionCardView, HeaderItemsNeverOverlapTheBadgeOrEachOther) {
  // Each width gets a fresh driver, so no layout from a wider window carries over into a narrower
  // one.
  for (const float width : {640.0f, 420.0f, 300.0f, 220.0f}) {
    ViewDriver driver;
    MissionCardInput in;
    in.mission_id = "qst_narrow";
    in.name = "why is the sum wrong?";
    in.mission_status = "Aborted";
    in.model_label = "local \xC2\xB7 fake-model";
    in.todos = {TodoItem{"read", TodoStatus::Done}, TodoItem{"fix", TodoStatus::Pending}};
    in.todo_total = 2;
    in.todo_done = 1;
    // The gates list stays empty here. The gates item expected at width 640 comes from the count
    // alone.
    in.gate_count = 1;
    in.accent = Rgba{90, 140, 255, 255};
    const auto draw = [&] {
      set_widget_theme(chrome_colours(builtin_themes().front()),
                       WidgetFonts{driver.fonts().text, driver.fonts().mono});
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 400));
      ImGui::Begin("narrow card", nullptr, ImGuiWindowFlags_NoDecoration);
      (void)show_mission_card(in);
      ImGui::End();
    };
    driver.frames(3, draw);
    std::vector<ProbedItem> header;
    // Items are gathered by label prefix, since the text after the colon varies. They end up in
    // the order of this list and not from left to right, so the overlap check below must allow for
    // either one coming first.
    for (const char* prefix :
         {"mission badge:", "mission status:", "todo count:", "mission model:", "gates:", "Show on board"}) {
      for (const ProbedItem& item : driver.items()) {
        if (item.label.rfind(prefix, 0) == 0) header.push_back(item);
      }
    }
    // The badge and the board button must be there at every width. The other four may be dropped,
    // so only the widest card is held to all six.
    ASSERT_TRUE(driver.find("mission badge:MISSION")) << width;
    ASSERT_TRUE(driver.find("Show on board")) << width;
    if (width >= 640.0f) {
      EXPECT_EQ(header.size(), 6u) << "a wide card shows every item";
    }
    for (std::size_t i = 0; i < header.size(); ++i) {
      EXPECT_LE(header[i].rect.x1, width + 0.5f) << header[i].label << " past the edge at " << width;
      // Starting at i + 1 compares each pair once and never an item with itself. Six items make 15
      // pairs.
      for (std::size_t j = i + 1; j < header.size(); ++j) {
        const Rect& a = header[i].rect;
        const Rect& b = header[j].rect;
        // Two rectangles are apart when one ends before the other begins on either axis. Sideways,
        // half a point of rounding is forgiven: an item ending at 100.4 beside one starting at 100
        // still passes, as 100.4 <= 100.5.
        const bool apart = a.x1 <= b.x0 + 0.5f || b.x1 <= a.x0 + 0.5f || a.y1 <= b.y0 || b.y1 <= a.y0;
        EXPECT_TRUE(apart) << header[i].label << " over " << header[j].label << " at " << width;
      }
    }
  }
}

// A mission without a plan says it is being planned only while its run
// plans it; a stopped run's, a paused campaign's or an aborted mission's
// card does not.
TEST(MissionCardView, OnlyAMissionItsRunPlansSaysItIsLayingOutThePlan) {
  // The first two rows share the status "In progress" and differ only in the planning flag, which
  // shows that the flag decides and not the status text.
  for (const auto& [status, planning, shown] :
       {std::tuple<const char*, bool, bool>{"In progress", true, true},
        {"In progress", false, false},
        {"Paused", false, false},
        {"Aborted", false, false}}) {
    ViewDriver driver;
    MissionCardInput in;
    in.mission_id = "qst_empty";
    in.name = "why is the sum wrong?";
    in.mission_status = status;
    in.planning = planning;
    in.model_label = "qwen-coder";
    in.accent = Rgba{90, 140, 255, 255};
    const auto draw = in_card_window(driver, [&] { (void)show_mission_card(in); });
    driver.frames(2, draw);
    // Comparing has_value() with the expected flag lets one line check both the row that shows the
    // text and the three that must not.
    EXPECT_EQ(driver.find("Laying out the plan\u2026").has_value(), shown) << status;
  }
}

// Two cards share the driver. The finished one is probed first, then a live one is drawn in its
// place, and later probes describe that one.
TEST(MissionCardView, ADoneMissionShowsItsOutcomeAndRemovingAGateNamesIt) {
  ViewDriver driver;
  MissionCardInput in;
  in.mission_id = "qst_2";
  in.name = "Docs";
  in.mission_status = "Done";
  in.done = true;
  // One step is left pending in a finished mission, with blanks around its name. It must appear as
  // an open step, trimmed to "polish".
  in.todos = {TodoItem{"write", TodoStatus::Done}, TodoItem{" polish ", TodoStatus::Pending}};
  MissionOutcome outcome;
  outcome.description = "Write the docs";
  // The card shows the date and time to the minute: the T becomes a space, and the seconds and the
  // Z are dropped.
  outcome.completed_at = "2025-03-01T14:07:09Z";
  // The awards are summed for one pill, 20 + 30 = 50 XP. Only the second carries the true flag,
  // hence "1 level up".
  outcome.xp_awards = {XpAward{"docs", 20, false}, XpAward{"writing", 30, true}};
  outcome.recalled = 2;
  outcome.linked = 1;
  in.outcome = outcome;
  in.accent = Rgba{90, 140, 255, 255};
  const auto draw = in_card_window(driver, [&] { (void)show_mission_card(in); });
  driver.frames(3, draw);
  EXPECT_TRUE(driver.find("Complete"));
  EXPECT_TRUE(driver.find("completed at:2025-03-01 14:07"));
  EXPECT_TRUE(driver.find("pill:+50 XP"));
  EXPECT_TRUE(driver.find("pill:1 level up"));
  EXPECT_TRUE(driver.find("pill:recalled 2 - linked 1"));
  EXPECT_TRUE(driver.find("mission summary:Write the docs"));
  EXPECT_TRUE(driver.find("open step:polish"));

  MissionCardInput live;
  live.mission_id = "qst_3";
  live.name = "Gates";
  live.mission_status = "active";
  live.todos = {TodoItem{"one", TodoStatus::InProgress}};
  live.gate_count = 2;
  live.gates = {"make check", "ctest"};
  std::optional<std::string> removed;
  const auto gates = in_card_window(driver, [&] {
    const MissionCardRequests r = show_mission_card(live);
    // Only a frame with a request writes here, so the gate's name survives later frames that
    // return none.
    if (r.remove_gate) removed = r.remove_gate;
  });
  driver.frames(3, gates);
  EXPECT_TRUE(driver.find("gates:2 gates"));
  // The second gate is the one removed, so a card that always named the first in its list would
  // fail.
  ASSERT_TRUE(driver.click("remove gate:ctest", gates));
  EXPECT_EQ(removed, std::optional<std::string>("ctest"));
}

// The card returns an action and leaves it to the caller to act on it. This draw passes a fixed
// "off" for isolation and 0 for the limit, so whatever changes on screen after the click comes
// from the card alone.
TEST(CampaignCardView, TickingIsolationReturnsItAndShowsTheConcurrencyRowInTheSameFrame) {
  ViewDriver driver;
  const CampaignCardData data{"cmp_1", "Faster builds", "Cut the build time", 3, false};
  const CampaignShipTexts texts{"Work lands on: main", "Commit / finalize", "serial", false};
  std::optional<ChatCampaignAction> last;
  std::vector<ChatCampaignAction> actions;
  const auto draw = in_card_window(driver, [&] {
    last = show_campaign_card(data, CampaignShipState::Idle, texts, false, 0);
    // Actions are collected, not just the last one kept, so the size checks also catch a click
    // that is reported on more than one frame.
    if (last) actions.push_back(*last);
  });
  driver.frames(3, draw);
  EXPECT_TRUE(driver.find("campaign missions:3 missions"));
  EXPECT_FALSE(driver.find("concurrency:x1")) << "the concurrency row shows while isolation is off";
  ASSERT_TRUE(driver.click("Parallel agents [off]", draw));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, ChatCampaignAction::Kind::SetIsolation);
  // The action carries the value asked for, true, and not the current one, which is still false.
  EXPECT_TRUE(actions[0].isolation);
  EXPECT_EQ(actions[0].id, "cmp_1");
  // The frame of the click already draws the row, with the limit 0 as x1.
  EXPECT_TRUE(driver.find("concurrency:x1"));

  // Emptied so that the size check after the next click counts that click alone.
  actions.clear();
  driver.frame(draw);  // the host kept isolation off: the row is gone again
  EXPECT_FALSE(driver.find("concurrency:x1"));
  ASSERT_TRUE(driver.click("\xEE\x8F\x90 Start campaign", draw));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, ChatCampaignAction::Kind::Start);
}

// Walks one card through three situations by reassigning the data, state and texts that the draw
// closure reads by reference. The action list is never cleared, so the single entry at the end
// also covers the earlier stages.
TEST(CampaignCardView, ALiveOrEmptyCampaignCannotStartAndAShippingOneKeepsOnlyPanelAndPr) {
  ViewDriver driver;
  std::vector<ChatCampaignAction> actions;
  CampaignCardData data{"cmp_2", "Empty", "", 0, false};
  CampaignShipState state = CampaignShipState::Idle;
  CampaignShipTexts texts{"Work lands on: main", "Commit / finalize", "serial", false};
  const auto draw = in_card_window(driver, [&] {
    if (auto a = show_campaign_card(data, state, texts, false, 3)) actions.push_back(*a);
  });
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("campaign no missions"));
  // With no missions the button's own label gives the reason, and the probe adds "(disabled)" to
  // it.
  EXPECT_TRUE(driver.find("No missions to start (disabled)"));
  EXPECT_FALSE(driver.find("Parallel agents [off]"));
  (void)driver.click("No missions to start (disabled)", draw);
  // The press on the disabled button is made for its lack of effect: whether or not the driver
  // could land it, no action may come back.
  EXPECT_TRUE(actions.empty());

  data = CampaignCardData{"cmp_3", "Live", "", 2, false};
  state = CampaignShipState::Live;
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("campaign state:running"));
  EXPECT_TRUE(driver.find("campaign live note"));
  EXPECT_TRUE(driver.find("\xEE\xAD\x84 Working\u2026 (disabled)"));

  data = CampaignCardData{"cmp_4", "Ready", "", 2, true};
  state = CampaignShipState::Shipping;
  // This campaign is isolated and lands on a branch of its own, so Draft PR stays enabled even
  // while shipping has disabled the launch and ship buttons.
  texts = CampaignShipTexts{"Work lands on: campaign-cmp_4", "Merge to main", "isolated", true};
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("\xEE\x8F\x90 Launch test (disabled)"));
  EXPECT_TRUE(driver.find("\xEE\x8A\x80 Shipping\u2026 (disabled)"));
  ASSERT_TRUE(driver.click("\xEE\x89\xB8 Draft PR", draw));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, ChatCampaignAction::Kind::DraftPullRequest);
  EXPECT_EQ(actions[0].id, "cmp_4");
}

// The agent column's width: a card ready for review wraps its buttons, so
// each stands whole inside the card and takes its click.
TEST(CampaignCardView, InANarrowColumnEveryReviewButtonStandsInsideTheCardAndIsClicked) {
  // The state is fixed at Review in the draw call, so pressing one button does not change the card
  // and the next label can still be found.
  ViewDriver driver;
  const CampaignCardData data{"cmp_5", "Two files", "Add one.txt and two.txt", 2, true};
  const CampaignShipTexts texts{"Work lands on: feature-x", "Commit / finalize", "serial", false};
  std::vector<ChatCampaignAction> actions;
  const auto draw = in_card_window(
      driver,
      [&] {
        if (auto a = show_campaign_card(data, CampaignShipState::Review, texts, false, 0))
          actions.push_back(*a);
      },
      300);
  driver.frames(3, draw);
  // A serial campaign has no branch to open a pull request from.
  const std::optional<ProbedItem> draft = driver.find("\xEE\x89\xB8 Draft PR (disabled)");
  // Asserted and not just expected, because the next line reads through the optional.
  ASSERT_TRUE(draft);
  EXPECT_LE(draft->rect.x1, 300.0f) << "Draft PR runs past the card";
  // Pairing each label with its action catches a button that is wired to its neighbour's action as
  // well as one that does nothing.
  const std::vector<std::pair<std::string, ChatCampaignAction::Kind>> buttons = {
      {"\xEE\x8F\x90 Launch test", ChatCampaignAction::Kind::LaunchTest},
      {"\xEE\x89\xBA Commit / finalize", ChatCampaignAction::Kind::Ship},
      {"\xEE\x8C\x9A Open panel", ChatCampaignAction::Kind::OpenPanel}};
  // The caption's left edge serves as the card's left limit. A button wrapped onto a new row must
  // not start to the left of it.
  const std::optional<ProbedItem> card_start = driver.find("campaign caption:\xEE\x86\x84 Ready for review");
  ASSERT_TRUE(card_start);
  for (const auto& [label, kind] : buttons) {
    const std::optional<ProbedItem> button = driver.find(label);
    ASSERT_TRUE(button) << label;
    EXPECT_LE(button->rect.x1, 300.0f) << label << " runs past the card";
    EXPECT_GE(button->rect.x0, card_start->rect.x0) << label;
    // Cleared before each press, so the one action counted belongs to this button.
    actions.clear();
    ASSERT_TRUE(driver.click(label, draw)) << label;
    ASSERT_EQ(actions.size(), 1u) << label;
    EXPECT_EQ(actions[0].kind, kind) << label;
  }
}

// The card whose Ship was pressed says why the ship failed, inside the
// card under its buttons, wrapped at a narrow column's width; a new ship
// under way (or none failed) shows no such line.
TEST(CampaignCardView, AFailedShipIsSaidOnTheCardUnderItsButtons) {
  ViewDriver driver;
  const CampaignCardData data{"cmp_6", "Two files", "", 2, true};
  const CampaignShipTexts texts{"Work lands on: campaign-cmp_6", "Merge to main", "isolated", true};
  std::string failure =
      "Promote failed: the campaign's merge would write files you have changed and not committed in /w: "
      "one.txt. "
      "Commit or undo your changes to those files, then ship again.";
  CampaignShipState state = CampaignShipState::Review;
  const auto draw = in_card_window(
      driver, [&] { (void)show_campaign_card(data, state, texts, true, 1, failure); }, 300);
  driver.frames(3, draw);
  // The probe's label holds the whole message on one line however it is wrapped on screen, so it
  // can be matched in full.
  const std::optional<ProbedItem> line = driver.find("campaign ship failed:Couldn't ship: " + failure);
  ASSERT_TRUE(line);
  const std::optional<ProbedItem> ship = driver.find("\xEE\x8A\x80 Merge to main");
  ASSERT_TRUE(ship);
  EXPECT_GE(line->rect.y0, ship->rect.y1) << "the failure is under the buttons";
  EXPECT_LE(line->rect.x1, 300.0f) << "the failure runs past the card";
  // The button's height stands in for one line of text: a message taller than that has been broken
  // over several lines.
  EXPECT_GT(line->rect.y1 - line->rect.y0, ship->rect.y1 - ship->rect.y0) << "a long failure wraps";

  // Looks for the prefix alone, so it would also catch a failure line whose message is empty or
  // different.
  const auto failure_shown = [&] {
    return std::any_of(driver.items().begin(), driver.items().end(), [](const ProbedItem& item) {
      return item.label.starts_with("campaign ship failed:");
    });
  };
  // The failure text is still set here, so it is the shipping state alone that hides the line.
  // Below, the state goes back to Review and the empty text alone must hide it.
  state = CampaignShipState::Shipping;
  driver.frames(2, draw);
  EXPECT_FALSE(failure_shown());
  state = CampaignShipState::Review;
  failure.clear();
  driver.frames(2, draw);
  EXPECT_FALSE(failure_shown());
}

// Takes one card through queued, needing an answer, and done by switching its flags. Actions pile
// up without being cleared, so sizes of 1, 2 and 3 prove that each press added exactly one.
TEST(DispatchCardView, AQueuedDispatchsButtonsReturnItsId) {
  ViewDriver driver;
  DispatchCard card;
  card.id = 41;
  card.specialist = "zed";
  card.title = "Fix the flaky test";
  card.accent = Rgba{200, 120, 40, 255}.packed();
  card.queued = true;
  std::vector<DispatchAction> actions;
  const auto draw = in_card_window(driver, [&] {
    // The state colour is worked out on each frame, because the card's flags change between
    // frames.
    if (auto a = show_dispatch_card(card, dispatch_state_colour(card))) actions.push_back(*a);
  });
  driver.frames(2, draw);
  // The letter is the specialist's first, in upper case: "zed" gives Z.
  EXPECT_TRUE(driver.find("dispatch letter:Z"));
  EXPECT_TRUE(driver.find("dispatch state:\xEE\x86\x9A queued"));
  EXPECT_TRUE(driver.find("dispatch waiting"));
  EXPECT_FALSE(driver.find("dispatch spinner"));
  ASSERT_TRUE(driver.click("\xEE\x93\xB6 Cancel", draw));
  ASSERT_EQ(actions.size(), 1u);
  // The whole action is compared, so a right kind with a wrong id would fail as well.
  EXPECT_EQ(actions[0], (DispatchAction{DispatchAction::Kind::Cancel, 41}));
  ASSERT_TRUE(driver.click("\xEE\x81\xA6 Run next", draw));
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[1], (DispatchAction{DispatchAction::Kind::RunNext, 41}));

  // Running and waiting for the operator: the spinner and Answer.
  card.queued = false;
  card.running = true;
  // Both flags are set on purpose: the caption says "needs you" in place of the running state,
  // while the spinner goes on showing that the run is alive.
  card.needs_you = true;
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("dispatch spinner"));
  EXPECT_TRUE(driver.find("dispatch state:\xEE\x96\x80 needs you"));
  ASSERT_TRUE(driver.click("\xEE\x85\xAC Answer", draw));
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[2], (DispatchAction{DispatchAction::Kind::Answer, 41}));

  // Done without a result or changes: only the header.
  card.running = false;
  // With queued, running and needs_you all false, the card counts as done.
  card.needs_you = false;
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("dispatch state:\xEE\x86\x82 done"));
  EXPECT_FALSE(driver.find("dispatch synthesis"));
  EXPECT_FALSE(driver.find("dispatch spinner"));
  // One file gives the singular "1 file". The commit count is left alone, and a count of zero must
  // draw no chip.
  card.files = 1;
  card.insertions = 4;
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("dispatch files:\xEE\x88\xB0 1 file"));
  EXPECT_FALSE(driver.find("dispatch commits:\xEE\x89\xBA 0 commits"));
}

// The two popups exclude each other: opening one by its chip closes the other, and a second press
// on the same chip closes its own.
TEST(RunProgressionView, EachCreditChipOpensItsOwnPopup) {
  ViewDriver driver;
  RunProgression p;
  p.agent = "Ada";
  p.level = 3;
  p.runs = 9;
  p.bar_before = 0.2f;
  p.bar = 0.5f;
  p.learned = {{"lesson", "one"}, {"fact", "two"}, {"lesson", "three"}, {"pattern", "four"}};
  re::CompletionCredit credit;
  credit.mission_id = "qst_9";
  credit.mission_title = "Tidy the release pipeline scripts";
  // The skill chip shows the sum of the gains, 20 + 30 = 50, while the memory chip counts entries,
  // here one.
  credit.skill_gains = {{"release", 20, false, 1, 1, 0.4f}, {"shell", 30, true, 1, 2, 0.6f}};
  credit.memory_credits = {{"mem_1", "lesson", "Tag before you push", 3, 1, 0.7f}};
  p.credit = credit;
  RunProgressionInput in;
  in.open = true;
  in.title = progression_title(p);
  in.title_icon = "\xEE\x9A\xA2";
  in.title_colour = Rgba{200, 200, 200, 255};
  in.popup_key = "card-1";
  const auto draw = in_card_window(driver, [&] { show_run_progression(p, in); });
  driver.frames(3, draw);
  EXPECT_TRUE(driver.find("pill:+1 agent XP"));
  // The pill rounds out from two fields: bar 0.5 becomes 50%, and level 3 makes the next level 4.
  EXPECT_TRUE(driver.find("pill:50% to Lv 4"));
  EXPECT_TRUE(driver.find("progression marker:A"));
  EXPECT_FALSE(driver.find("summary_skill_xp popup"));
  EXPECT_FALSE(driver.find("summary_memory_credit popup"));

  ASSERT_TRUE(driver.click("chip:+50 skill XP", draw));
  // The popup is looked for after one more frame, once the click that opened it has been taken in.
  driver.frame(draw);
  const std::optional<ProbedItem> popup = driver.find("summary_skill_xp popup");
  ASSERT_TRUE(popup);
  EXPECT_FALSE(driver.find("summary_memory_credit popup"));
  {
    // The theme's popup shadow is painted under the popup, reaching past
    // its lower right corner by the shadow's offset.
    const Shadow shadow = widget_colours().popup_shadow;
    // A fully transparent shadow would leave nothing to measure, so the theme must have a visible
    // one before its reach is checked.
    ASSERT_GT(shadow.colour.a, 0);
    const ImGuiWindow* window = nullptr;
    // ImGui keeps windows in this list after they stop being drawn, so the name alone is not
    // enough; WasActive leaves out a stale one. The name is matched by its start because more may
    // follow it.
    for (const ImGuiWindow* w : GImGui->Windows) {
      if (std::string_view(w->Name).rfind("##summary_skill_xp", 0) == 0 && w->WasActive) window = w;
    }
    ASSERT_NE(window, nullptr);
    float right = -1e9f, bottom = -1e9f;
    // The furthest vertex in the popup's own draw list shows how far anything was painted. With
    // the popup's edge at 200 and an offset of 4, some vertex must reach at least 203.5.
    for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
      right = std::max(right, v.pos.x);
      bottom = std::max(bottom, v.pos.y);
    }
    EXPECT_GE(right, popup->rect.x1 + shadow.offset_x - 0.5f);
    EXPECT_GE(bottom, popup->rect.y1 + shadow.offset_y - 0.5f);
  }

  ASSERT_TRUE(driver.click("chip:1 memories credited", draw));
  driver.frame(draw);
  EXPECT_TRUE(driver.find("summary_memory_credit popup"));
  EXPECT_FALSE(driver.find("summary_skill_xp popup")) << "a click elsewhere left the skill popup open";

  // A second click on its chip closes it again.
  ASSERT_TRUE(driver.click("chip:1 memories credited", draw));
  driver.frame(draw);
  EXPECT_FALSE(driver.find("summary_memory_credit popup"));

  // The mission chip asks for the mission's details.
  EXPECT_FALSE(in.mission_details_requested);
  // The title is longer than the limit of 22, so the chip shows it shortened in the middle.
  // Calling the same function here keeps the expected label in step with the chip.
  ASSERT_TRUE(driver.click("chip:" + ellipsize_middle(credit.mission_title, 22), draw));
  EXPECT_TRUE(in.mission_details_requested);
}

TEST(RunProgressionView, WithoutCreditOrOpenFlagOnlyTheSummaryRowShows) {
  ViewDriver driver;
  RunProgression p;
  p.agent = "";
  // A part this small is not worth drawing: even on the full 400-point card, 0.001 of the width is
  // 0.4 of a point.
  p.bar_before = 0.001f;
  p.bar = 0.3f;
  RunProgressionInput in;
  in.open = false;
  in.title_colour = Rgba{10, 20, 30, 255};
  // A 400-point card.
  const auto draw = in_card_window(driver, [&] {
    // The pin holds until the end of the lambda, so it must be declared before the card is drawn.
    PinWidth pin(400);
    show_run_progression(p, in);
  });
  driver.frames(2, draw);
  // An empty agent name has no first letter, so the marker falls back to a question mark.
  EXPECT_TRUE(driver.find("progression marker:?"));
  EXPECT_FALSE(driver.find("pill:+1 agent XP"));
  in.open = true;
  in.shown_fraction = 0.3f;
  driver.frames(2, draw);
  EXPECT_TRUE(driver.find("pill:+1 agent XP"));
  // Without a credit the chip is left out altogether; it does not appear with a zero.
  EXPECT_FALSE(driver.find("chip:+0 skill XP"));
  EXPECT_FALSE(driver.find("progression bar before")) << "0.1 % of the bar drew a before part";
}

TEST(ConsultReportView, TheFoldButtonFlipsAndCloseHidesWhateverTheFold) {
  ViewDriver driver;
  ConsultReportInput in;
  in.card_color = Rgba{30, 30, 30, 255};
  in.accent = Rgba{90, 209, 230, 255};
  in.name = "Scout";
  in.collapsed = true;
  in.report = "  All clear.  ";
  std::optional<std::string> shown_body;
  const auto draw = in_card_window(driver, [&] {
    // Reset on every frame, so the value tells whether the latest frame drew the body and not
    // whether some earlier one did.
    shown_body.reset();
    show_consult_report(in, [&](std::string_view body) { shown_body = std::string(body); });
  });
  driver.frames(2, draw);
  const auto title = driver.find("consult title:Scout \u00B7 report");
  ASSERT_TRUE(title);
  // The window stands at x = 0, so taking off its padding leaves the title's distance from the
  // start of the content.
  EXPECT_NEAR(title->rect.x0 - ImGui::GetStyle().WindowPadding.x, 43, 0.5)
      << "without a sigil the title still starts 43 points in";
  EXPECT_FALSE(shown_body);
  ASSERT_TRUE(driver.click("Expand report", draw));
  EXPECT_FALSE(in.collapsed);
  // The click's frame changed the flag; this one draws the report unfolded and hands over its
  // text, with the blanks at both ends trimmed.
  driver.frame(draw);
  EXPECT_EQ(shown_body, std::optional<std::string>("All clear."));
  EXPECT_TRUE(driver.find("Collapse report"));
  ASSERT_TRUE(driver.click("Close", draw));
  EXPECT_FALSE(in.shown);
}

}  // namespace
}  // namespace mossvane
