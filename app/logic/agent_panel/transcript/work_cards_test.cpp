// The work cards' values as the operator meets them: a progression's bar
// and pills, a mission's plan window and outcome, a dispatched task's
// state, and which rows and buttons a campaign's state allows.
#include "agent_panel/transcript/work_cards.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

namespace re = remote_event;

// ---- progression ---------------------------------------------------------------------------

TEST(RunProgressionValues, TheBarEasesOutOverNineTenthsOfASecond) {
  EXPECT_FLOAT_EQ(progression_appear(10.0, 0), 1.0f);  // no creation time
  EXPECT_FLOAT_EQ(progression_appear(10.0, 10.0), 0.0f);
  // (10.45 − 10) / 0.9 is exactly half the animation. The next two cases run outside it and are
  // clamped: 10 / 0.9 is about 11.1 and becomes 1, and −1 / 0.9 is negative and becomes 0.
  EXPECT_FLOAT_EQ(progression_appear(10.45, 10.0), 0.5f);
  EXPECT_FLOAT_EQ(progression_appear(20.0, 10.0), 1.0f);
  EXPECT_FLOAT_EQ(progression_appear(9.0, 10.0), 0.0f);  // a clock read early
  // Half way in time is 87.5 % of the way from before to after.
  EXPECT_FLOAT_EQ(progression_shown_fraction(0.2f, 0.6f, 0.5f), 0.2f + 0.4f * 0.875f);
  // At appear 1 the easing has reached its end, so the result is `after` itself, 1.4, cut to a
  // full bar.
  EXPECT_FLOAT_EQ(progression_shown_fraction(0.9f, 1.4f, 1.0f), 1.0f);
  // A level crossed: the bar starts over below where it stood.
  EXPECT_FLOAT_EQ(progression_shown_fraction(0.8f, 0.1f, 1.0f), 0.1f);
  // The alpha is appear × 1.4: 0.5 gives 0.7, and 0.8 gives 1.12, held at 1. A card that is not
  // open shows the label at full strength even at appear 0.
  EXPECT_FLOAT_EQ(progression_run_label_alpha(true, 0.5f), 0.7f);
  EXPECT_FLOAT_EQ(progression_run_label_alpha(true, 0.8f), 1.0f);
  EXPECT_FLOAT_EQ(progression_run_label_alpha(false, 0.0f), 1.0f);
}

TEST(RunProgressionValues, ATinyBeforePartOnA400PointBarIsNotDrawn) {
  EXPECT_FALSE(progression_before_drawn(400, 0.001f));  // 0.4 points
  EXPECT_TRUE(progression_before_drawn(400, 0.002f));   // 0.8 points
  // A negative fraction makes a width of −400, below the half point limit, so a bad input draws
  // nothing.
  EXPECT_FALSE(progression_before_drawn(400, -1));
  // 0.125 is exact in binary, so 12.5 is a true tie and shows the rounding rule rather than a
  // float error.
  EXPECT_EQ(progression_percent(0.125f), 13u);  // half away from zero
  EXPECT_EQ(progression_percent(0.0049f), 0u);
  EXPECT_EQ(progression_percent(1.0f), 100u);
}

TEST(RunProgressionValues, LearnedMemoriesShowThreeLinesAndTheRestAsMore) {
  // The kinds come in lower case and are upper-cased in the line; the titles keep their case.
  std::vector<re::LearnedItem> learned{{"lesson", "a"}, {"fact", "b"}, {"pattern", "c"}};
  LearnedLines three = progression_learned_lines(learned);
  EXPECT_EQ(three.lines, (std::vector<std::string>{"LESSON \u00B7 a", "FACT \u00B7 b", "PATTERN \u00B7 c"}));
  EXPECT_EQ(three.more, "");
  // The fourth memory adds no line of its own; it only turns `more` from empty into 4 − 3 = 1.
  learned.push_back({"lesson", "d"});
  LearnedLines four = progression_learned_lines(learned);
  EXPECT_EQ(four.lines.size(), 3u);
  EXPECT_EQ(four.more, "+1 more");
}

TEST(RunProgressionValues, PopupWidthsFollowTheLongestEntry) {
  // The 10 stands in for the longest name only when the list is empty. It is no minimum for real
  // names, as the five short skills below show.
  EXPECT_FLOAT_EQ(skill_popup_width({}), 275.0f);  // 10 × 4.5 + 230
  std::vector<re::CreditedSkill> skills(5);
  // Names of 4 to 8 bytes, so the longest entry is the last one and a width taken from the first
  // would be too small.
  for (std::size_t i = 0; i < skills.size(); ++i) skills[i].name = std::string(4 + i, 's');
  EXPECT_FLOAT_EQ(skill_popup_width(skills), 270.0f);  // 8 × 4.5 + 230 = 266, at least 270
  // A 200-byte name counts as 28, which keeps one long entry from stretching the popup: 126 + 230
  // = 356.
  skills[0].name = std::string(200, 'x');
  EXPECT_FLOAT_EQ(skill_popup_width(skills), 356.0f);  // 28 × 4.5 + 230
  EXPECT_FLOAT_EQ(memory_popup_width({}), 307.6f);     // 18 × 3.2 + 250
  std::vector<re::CreditedMemory> memories(1);
  // The memory popup has its own limits: 100 bytes count as 42, giving 134.4 + 250, and an empty
  // list counts as 18.
  memories[0].text = std::string(100, 'm');
  EXPECT_FLOAT_EQ(memory_popup_width(memories), 384.4f);  // 42 × 3.2 + 250
  // Five skills go into a scroll area.
  EXPECT_GE(skills.size(), kCreditScrollRows);
}

TEST(RunProgressionValues, CreditSumsAndLevelUps) {
  re::CompletionCredit credit;
  EXPECT_EQ(credit_skill_xp(credit), 0u);
  // Points and level-ups are summed apart: 20 + 30 + 0 gives 50, while the flags alone give 2. The
  // skill with no points still counts as a level-up.
  credit.skill_gains = {{"git", 20, false}, {"cmake", 30, true}, {"docs", 0, true}};
  EXPECT_EQ(credit_skill_xp(credit), 50u);
  EXPECT_EQ(credit_skill_level_ups(credit), 2u);
}

TEST(RunProgressionValues, TheAgentMarkerDisc) {
  Agent ada;
  ada.id = "a1";
  ada.display_name = "Ada";
  // Hex 10, 20 and 30 are 16, 32 and 48, and a colour without an alpha part comes out opaque.
  ada.color = "#102030";
  const Rgba title{1, 2, 3, 255};
  ProgressionMarker with_record = progression_marker(&ada, "Ada", title);
  EXPECT_EQ(with_record.colour, (Rgba{16, 32, 48, 255}));
  EXPECT_TRUE(with_record.sigil);
  // A colour name is not a form the marker parses. Only the disc turns grey; the sigil stays,
  // because it depends on there being a record and not on its colour.
  ada.color = "blue";
  ProgressionMarker blue = progression_marker(&ada, "Ada", title);
  EXPECT_EQ(blue.colour, kProgressionGrey);
  EXPECT_TRUE(blue.sigil);
  // A null record is a valid input: the disc then takes the title colour, and the letter comes
  // from the name passed beside it.
  ProgressionMarker nobody = progression_marker(nullptr, "", title);
  EXPECT_EQ(nobody.colour, title);
  EXPECT_FALSE(nobody.sigil);
  EXPECT_EQ(nobody.letter, "?");
  EXPECT_EQ(progression_marker(nullptr, "zed", title).letter, "Z");
  // The first character is taken whole, both bytes of it, and is left in lower case, since it lies
  // outside ASCII.
  EXPECT_EQ(progression_marker(nullptr, "\u00e9lise", title).letter, "\u00e9");
}

TEST(RunProgressionValues, TitlesSayWhenTheAgentLeveledUp) {
  RunProgression p;
  p.agent = "Ada";
  p.level = 4;
  p.runs = 12;
  EXPECT_EQ(progression_title(p), "Ada \u00B7 Lv 4 \u00B7 12 runs");
  // Only the flag changes the wording; level and runs are the same numbers in both titles.
  p.leveled_up = true;
  EXPECT_EQ(progression_title(p), "LEVEL UP \u2014 Ada reached Lv 4 \u00B7 12 runs");
}

// ---- mission card --------------------------------------------------------------------------

std::vector<TodoItem> card_plan_of(std::size_t n, std::size_t done_before,
                                   std::optional<std::size_t> in_progress) {
  std::vector<TodoItem> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].text = "step " + std::to_string(i + 1);
    if (i < done_before) out[i].status = TodoStatus::Done;
  }
  // Set after the loop, so the in-progress step wins even if `done_before` covers it. The index is
  // not checked and must be below `n`.
  if (in_progress) out[*in_progress].status = TodoStatus::InProgress;
  return out;
}

TEST(MissionCardValues, PlanWindowAndCurrentStep) {
  struct Case {
    const char* name;
    std::vector<TodoItem> plan;
    std::optional<std::size_t> current;
    PlanWindow window;
  };
  const std::vector<Case> cases{
      {"no todos", {}, std::nullopt, {0, 0}},
      {"three todos, all shown", card_plan_of(3, 1, std::nullopt), 1, {0, 3}},
      {"ten with the seventh in progress", card_plan_of(10, 6, 6), 6, {5, 10}},
      {"ten with the first in progress", card_plan_of(10, 0, 0), 0, {0, 5}},
      {"ten all done", card_plan_of(10, 10, std::nullopt), std::nullopt, {0, 5}},
      {"ten with the third in progress", card_plan_of(10, 2, 2), 2, {1, 6}},
      {"in progress wins over an earlier open step", card_plan_of(10, 0, 4), 4, {3, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mission_current_step(c.plan), c.current) << c.name;
    EXPECT_EQ(mission_plan_window(c.plan), c.window) << c.name;
  }
  // The seventh in progress: the window holds 6..10 and five stay outside.
  const PlanWindow w = mission_plan_window(card_plan_of(10, 6, 6));
  // The number of rows outside the window is the total less its length: 10 − (10 − 5).
  EXPECT_EQ(10 - (w.end - w.begin), 5u);
}

TEST(MissionCardValues, CompletedAtForms) {
  EXPECT_EQ(mission_completed_at_text("2025-03-01T14:07:09Z"), "2025-03-01 14:07");
  EXPECT_EQ(mission_completed_at_text("2025-03-01"), "2025-03-01");
  // The time needs five characters with a colon as the third. "1" is too short and "1407" has no
  // colon there, so both leave the date alone.
  EXPECT_EQ(mission_completed_at_text("2025-03-01T1"), "2025-03-01");
  EXPECT_EQ(mission_completed_at_text("2025-03-01T1407"), "2025-03-01");
  // A "T" at the very start leaves no date in front of it, so the value passes through whole, as
  // does one with no "T".
  EXPECT_EQ(mission_completed_at_text("T14:07:09"), "T14:07:09");
  EXPECT_EQ(mission_completed_at_text(""), "");
  // Characters, not bytes: two accented digits before the colon are no
  // time, and nothing is cut in half.
  EXPECT_EQ(mission_completed_at_text("d\u00e9T\u00e9\u00e9:07"), "d\u00e9 \u00e9\u00e9:07");
  // "1é:0" is five bytes but only four characters, so it falls short of a time and only the part
  // before the "T" remains.
  EXPECT_EQ(mission_completed_at_text("dT1\u00e9:0"), "d");
}

TEST(MissionCardValues, OutcomePills) {
  std::vector<XpAward> awards{{"git", 20, false}, {"cmake", 30, true}};
  EXPECT_EQ(mission_xp_pill(awards), std::optional<std::string>("+50 XP"));
  EXPECT_EQ(mission_level_up_pill(awards), std::optional<std::string>("1 level up"));
  // The points stay as they were; only the flags decide this pill, and the second one brings the
  // plural.
  awards[0].leveled_up = true;
  EXPECT_EQ(mission_level_up_pill(awards), std::optional<std::string>("2 level ups"));
  // No awards means no pill at all, not one reading "+0 XP".
  EXPECT_EQ(mission_xp_pill({}), std::nullopt);
  EXPECT_EQ(mission_level_up_pill({}), std::nullopt);
  MissionOutcome outcome;
  outcome.recalled = 3;
  outcome.linked = 1;
  EXPECT_EQ(mission_recall_pill(outcome), "recalled 3 - linked 1");
}

TEST(MissionCardValues, OutcomeFromTheQuestAndItsSummary) {
  Quest q;
  q.description = "  Fix the flaky test  ";
  q.completed_at = "2025-03-01T14:07:09Z";
  q.recalled_memories = {"m1", "m2"};
  q.linked_memories = {"m3"};
  for (int i = 0; i < 6; ++i) {
    MissionEvent e;
    e.summary = "  checkpoint " + std::to_string(i) + " ";
    // Event 1 gets a summary but no evidence lines, so that the result shows whether such events
    // are left out.
    if (i != 1) e.evidence = {"line " + std::to_string(i)};
    q.event_log.push_back(e);
  }
  const MissionOutcome o = mission_outcome_of(q);
  // Six events less the one without lines leave five, and the limit keeps four. Entry 1 is
  // therefore checkpoint 2. Summaries arrive trimmed.
  ASSERT_EQ(o.evidence.size(), 4u);
  EXPECT_EQ(o.evidence[0], (MissionEvidence{"checkpoint 0", {"line 0"}}));
  EXPECT_EQ(o.evidence[1].summary, "checkpoint 2");
  EXPECT_EQ(o.recalled, 2u);
  EXPECT_EQ(o.linked, 1u);
  EXPECT_EQ(mission_summary_text(o), std::optional<std::string>("checkpoint 0\nline 0"));
  // With no evidence the text falls back to the description, trimmed; one of spaces only trims to
  // nothing and gives none.
  MissionOutcome bare;
  bare.description = q.description;
  EXPECT_EQ(mission_summary_text(bare), std::optional<std::string>("Fix the flaky test"));
  bare.description = "   ";
  EXPECT_EQ(mission_summary_text(bare), std::nullopt);
}

TEST(MissionCardValues, GateLinesAndCounts) {
  // Sixty characters exceed the limit of 56. The ellipsis takes one of those places, so 55 letters
  // remain; the leading "$ " is not counted.
  const std::string sixty(60, 'c');
  EXPECT_EQ(mission_gate_line(sixty), "$ " + std::string(55, 'c') + "\u2026");
  EXPECT_EQ(mission_gate_line("  make check  "), "$ make check");
  // A long command of accented letters is cut by characters.
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\u00e9";
  const std::string cut = mission_gate_line(accented);
  EXPECT_EQ(cut.substr(0, 2), "$ ");
  // In bytes: 2 for "$ ", 55 letters of 2 bytes each and 3 for the ellipsis, 115 in all. A cut by
  // bytes would keep about half as many letters.
  EXPECT_EQ(cut.size(), 2 + 55 * 2 + 3u);
  EXPECT_EQ(mission_gate_count_text(1), "1 gate");
  EXPECT_EQ(mission_gate_count_text(2), "2 gates");
}

// ---- dispatch card -------------------------------------------------------------------------

TEST(DispatchCardValues, StatesColoursAndWords) {
  struct Case {
    bool queued, running, needs_you;
    DispatchState state;
    Rgba colour;
    const char* word;
  };
  // The colours are written out so that the test pins the values on screen, not whichever constant
  // supplies them.
  const Rgba green{63, 174, 90, 255};
  const Rgba cyan{90, 209, 230, 255};
  const Rgba amber{216, 162, 0, 255};
  // `needs_you` matters only while the task runs: with `running` off, the last row is done and
  // green although the flag is set. A queued task is green too, because the colour first asks
  // whether it is running.
  const std::vector<Case> cases{
      {true, false, false, DispatchState::Queued, green, "queued"},
      {false, true, false, DispatchState::Running, amber, "running"},
      {false, true, true, DispatchState::NeedsYou, cyan, "needs you"},
      {false, false, false, DispatchState::Done, green, "done"},
      {false, false, true, DispatchState::Done, green, "done"},
  };
  for (const Case& c : cases) {
    DispatchCard card;
    card.queued = c.queued;
    card.running = c.running;
    card.needs_you = c.needs_you;
    EXPECT_EQ(dispatch_state(card), c.state) << c.word;
    EXPECT_EQ(dispatch_state_colour(card), c.colour) << c.word;
    const std::string text = dispatch_state_text(dispatch_state(card));
    // The text is cut after its first space only, which drops the glyph and keeps "needs you" in
    // one piece.
    EXPECT_EQ(text.substr(text.find(' ') + 1), c.word);
  }
}

TEST(DispatchCardValues, LettersAndChangeCounts) {
  EXPECT_EQ(dispatch_letter("zed"), "Z");
  EXPECT_EQ(dispatch_letter("\u00e9mile"), "\u00e9");
  EXPECT_EQ(dispatch_letter(""), "?");
  EXPECT_EQ(dispatch_letter("9lives"), "9");
  // The count text also has a part in front, up to the first space; what follows it is compared,
  // with the noun agreeing with the number.
  EXPECT_EQ(dispatch_files_text(1).substr(dispatch_files_text(1).find(' ') + 1), "1 file");
  EXPECT_EQ(dispatch_files_text(3).substr(dispatch_files_text(3).find(' ') + 1), "3 files");
  EXPECT_EQ(dispatch_commits_text(1).substr(dispatch_commits_text(1).find(' ') + 1), "1 commit");
  DispatchCard card;
  EXPECT_FALSE(dispatch_has_change(card));
  // Deleted lines alone are enough to count as a change.
  card.deletions = 2;
  EXPECT_TRUE(dispatch_has_change(card));
}

// ---- campaign card -------------------------------------------------------------------------

TEST(CampaignCardValues, TheActionMatrix) {
  struct Case {
    const char* name;
    std::uint64_t missions;
    bool ready;
    CampaignShipState state;
    bool isolated;
    bool approach, review, no_missions, live_note, shipping_note;
    CampaignCardPlan::StartRow start;
    bool launch, ship, draft;
    const char* pill;
    const char* caption_end;
  };
  using SR = CampaignCardPlan::StartRow;
  // The approach switch shows only while idle with missions. Ship and launch need the review
  // state, so shipping turns both off. The draft button needs a card in review or shipping and an
  // isolated campaign: it stays on while an isolated one ships, and is off for an idle one even
  // when isolated.
  const std::vector<Case> cases{
      {"no missions", 0, false, CampaignShipState::Idle, false, false, false, true, false, false,
       SR::NoMissions, false, false, false, "ready", "Campaign"},
      {"live", 3, false, CampaignShipState::Live, false, false, false, false, true, false, SR::Working, false,
       false, false, "running", "Campaign in progress"},
      {"idle with missions", 3, false, CampaignShipState::Idle, true, true, false, false, false, false,
       SR::Start, false, false, false, "ready", "Campaign"},
      {"serial ready", 2, true, CampaignShipState::Review, false, false, true, false, false, false, SR::Start,
       true, true, false, "review", "Ready for review"},
      {"isolated ready", 2, true, CampaignShipState::Review, true, false, true, false, false, false,
       SR::Start, true, true, true, "review", "Ready for review"},
      {"isolated shipping", 2, true, CampaignShipState::Shipping, true, false, true, false, false, true,
       SR::Start, false, false, true, "shipping", "Shipping campaign"},
      {"serial shipping", 2, true, CampaignShipState::Shipping, false, false, true, false, false, true,
       SR::Start, false, false, false, "shipping", "Shipping campaign"},
  };
  for (const Case& c : cases) {
    // The state word is left empty here, so the pill falls back to the card's own words.
    CampaignCardData data{"c1", "Title", "", c.missions, c.ready};
    CampaignShipTexts texts{"Work lands on: main", "Commit / finalize", "serial", c.isolated};
    // Only the button text changes; the approach pill stays "serial" in isolated rows too, so the
    // draft button is seen to follow the `isolated` flag and not the wording.
    if (c.isolated) texts.ship_button = "Merge to main";
    const CampaignCardPlan plan = campaign_card_plan(data, c.state, texts);
    EXPECT_EQ(plan.approach, c.approach) << c.name;
    EXPECT_EQ(plan.review_actions, c.review) << c.name;
    EXPECT_EQ(plan.no_missions_warning, c.no_missions) << c.name;
    EXPECT_EQ(plan.live_note, c.live_note) << c.name;
    EXPECT_EQ(plan.shipping_note, c.shipping_note) << c.name;
    // A card up for review draws the review actions, so the start row in those cases is only a
    // filler and is not compared.
    if (!c.review) {
      EXPECT_EQ(plan.start_row, c.start) << c.name;
    }
    EXPECT_EQ(plan.launch_enabled, c.launch) << c.name;
    EXPECT_EQ(plan.ship_enabled, c.ship) << c.name;
    EXPECT_EQ(plan.draft_enabled, c.draft) << c.name;
    EXPECT_EQ(plan.pill, c.pill) << c.name;
    // Only the end of the caption is compared, which leaves room for something ahead of the words.
    EXPECT_TRUE(plan.caption.ends_with(c.caption_end)) << c.name << ": " << plan.caption;
  }
}

TEST(CampaignCardValues, ShipButtonTextsAndGlyphs) {
  CampaignCardData data{"c1", "T", "", 2, true};
  const CampaignCardPlan serial =
      campaign_card_plan(data, CampaignShipState::Review, {"x", "Commit / finalize", "serial", false});
  EXPECT_EQ(serial.ship_label, "\xEE\x89\xBA Commit / finalize");  // U+E27A
  // A serial campaign has no branch of its own to open a draft from, and the hover gives that as
  // the reason.
  EXPECT_TRUE(serial.draft_hover.starts_with("No integration branch"));
  const CampaignCardPlan shipping =
      campaign_card_plan(data, CampaignShipState::Shipping, {"x", "Merge to main", "isolated", true});
  // While shipping, the progress label replaces the ship text given, here "Merge to main", and the
  // glyph changes with it.
  EXPECT_EQ(shipping.ship_label, "\xEE\x8A\x80 Shipping\u2026");  // U+E280
  EXPECT_EQ(campaign_card_plan({"c", "T", "", 1, false}, CampaignShipState::Idle, {}).missions, "1 mission");
  EXPECT_EQ(campaign_card_plan({"c", "T", "", 3, false}, CampaignShipState::Idle, {}).missions, "3 missions");
}

// The card's pill says the campaign's state in the word the other views
// use while it is not up for review (a plan not started, a question
// waiting); the review and shipping pills stay the card's own.
TEST(CampaignCardValues, ThePillTakesTheStateWordTheOtherViewsUse) {
  CampaignCardData data{"c", "T", "", 2, false, "planning", Rgba{216, 162, 0, 255}};
  EXPECT_EQ(campaign_card_plan(data, CampaignShipState::Idle, {}).pill, "planning");
  EXPECT_EQ(campaign_card_plan(data, CampaignShipState::Idle, {}).pill_colour, (Rgba{216, 162, 0, 255}));
  data.state_word = "needs your answer";
  EXPECT_EQ(campaign_card_plan(data, CampaignShipState::Live, {}).pill, "needs your answer");
  // Shipping wins over the state word, although the word is still set and the card is not marked
  // ready.
  EXPECT_EQ(campaign_card_plan(data, CampaignShipState::Shipping, {}).pill, "shipping");
  data.ready = true;
  EXPECT_EQ(campaign_card_plan(data, CampaignShipState::Review, {}).pill, "review");
  // Not known yet: the card's own words.
  EXPECT_EQ(campaign_card_plan({"c", "T", "", 2, false}, CampaignShipState::Idle, {}).pill, "ready");
}

// The card's texts before review follow the way its missions will run.
TEST(CampaignCardValues, TextsBeforeReviewFollowTheApproach) {
  const CampaignShipTexts serial{"Work lands on: feature-x", "Commit / finalize", "serial", false};
  // The texts are passed by value, so `serial` keeps its branch for the second call below. The new
  // branch name is "campaign-" followed by the id.
  const CampaignShipTexts isolated = campaign_texts_before_review(serial, "c9", true);
  EXPECT_EQ(isolated.approach_pill, "isolated");
  EXPECT_EQ(isolated.ship_line, "Work lands on: campaign-c9");
  EXPECT_EQ(campaign_run_place_text(true, 1, isolated),
            "Missions run in git worktrees of their own (one at a time), then merge into the campaign's "
            "integration branch; your checkout is left as it is.");
  const CampaignShipTexts back = campaign_texts_before_review(serial, "c9", false);
  EXPECT_EQ(back.approach_pill, "serial");
  EXPECT_EQ(back.ship_line, "Work lands on: feature-x");
  // The branch in this sentence can only come from the ship line, the one text that holds it, so
  // rewording that line affects this one.
  EXPECT_EQ(campaign_run_place_text(false, 1, back),
            "Missions run one at a time in your main checkout on branch feature-x, beside your own changes.");
}

TEST(CampaignCardValues, ConcurrencyClampAndStroke) {
  EXPECT_EQ(campaign_concurrency_shown(0), 1u);
  EXPECT_EQ(campaign_concurrency_shown(3), 3u);
  EXPECT_EQ(campaign_concurrency_shown(9), 8u);
  const Rgba accent{200, 100, 50, 255};
  CampaignCardData data{"c", "T", "", 1, false};
  // All four channels are scaled, alpha included: 200, 100, 50 and 255 at 55 % round to 110, 55,
  // 28 and 140.
  EXPECT_EQ(campaign_card_stroke(data, CampaignShipState::Idle, accent), (Rgba{110, 55, 28, 140}));
  // The amber {216, 162, 0} at about 70 % while live, and at 85 % while shipping: 183.6, 137.7 and
  // 216.75 round to 184, 138 and 217.
  EXPECT_EQ(campaign_card_stroke(data, CampaignShipState::Live, accent), (Rgba{151, 113, 0, 179}));
  EXPECT_EQ(campaign_card_stroke(data, CampaignShipState::Shipping, accent), (Rgba{184, 138, 0, 217}));
  data.ready = true;
  // The cyan {90, 209, 230} at 75 %: 67.5, 156.75, 172.5 and 191.25 round to 68, 157, 173 and 191.
  EXPECT_EQ(campaign_card_stroke(data, CampaignShipState::Review, accent), (Rgba{68, 157, 173, 191}));
}

TEST(CampaignCardValues, TextsAndStateFromTheCardRecord) {
  re::CampaignCard card;
  card.id = "c9";
  card.kind = "create";
  // One string carries two texts: the part before the middle dot is the ship line, the part after
  // it the approach pill.
  card.placement = "Work lands on: campaign-c9 \u00B7 isolated";
  card.promote_is_merge = true;
  const CampaignShipTexts texts = campaign_ship_texts(card);
  EXPECT_EQ(texts.ship_line, "Work lands on: campaign-c9");
  EXPECT_EQ(texts.approach_pill, "isolated");
  EXPECT_EQ(texts.ship_button, "Merge to main");
  EXPECT_TRUE(texts.isolated);
  // A card a chat saved before reads in today's words, its branch kept.
  card.placement = "bytes on: feature-x \u00B7 serial";
  EXPECT_EQ(campaign_ship_texts(card).ship_line, "Work lands on: feature-x");
  EXPECT_EQ(campaign_ship_texts(card).approach_pill, "serial");
  // Both fields are optional in the record. Without a placement the line names the main checkout,
  // and without the merge flag the button offers a commit.
  card.placement.reset();
  card.promote_is_merge.reset();
  EXPECT_EQ(campaign_ship_texts(card).ship_line, "Work lands on: main checkout");
  EXPECT_EQ(campaign_ship_texts(card).ship_button, "Commit / finalize");
  EXPECT_EQ(campaign_card_state(card, false, false), CampaignShipState::Idle);
  EXPECT_EQ(campaign_card_state(card, false, true), CampaignShipState::Live);
  card.kind = "ready_for_review";
  // The order of precedence: shipping beats everything, a card ready for review beats a live one,
  // and live beats idle.
  EXPECT_EQ(campaign_card_state(card, false, true), CampaignShipState::Review);
  EXPECT_EQ(campaign_card_state(card, true, true), CampaignShipState::Shipping);
}

// The card says where the conductor will really run the missions: the
// isolation switch decides, and the main checkout's branch is the one the
// card's placement read, never an assumed "main".
TEST(CampaignCardValues, TheRunPlaceLineFollowsTheSwitchAndTheCheckedOutBranch) {
  const auto texts_of = [](std::optional<std::string> placement) {
    re::CampaignCard card;
    card.id = "c9";
    card.placement = std::move(placement);
    return campaign_ship_texts(card);
  };
  struct Row {
    bool isolation;
    std::uint64_t parallel;
    std::optional<std::string> placement;
    std::string text;
  };
  // The switch wins over the word in the placement: row two says "isolated" but runs in the main
  // checkout, and its limit of 3 is ignored there. Row three has no placement, so the ship line
  // falls back to "main checkout", which must not be taken for a branch name; the sentence then
  // names none. The limit appears only with worktrees, as "one at a time" or "up to 3 at once".
  const std::vector<Row> rows = {
      {false, 1, "Work lands on: feature-x \u00B7 serial",
       "Missions run one at a time in your main checkout on branch feature-x, beside your own changes."},
      {false, 3, "Work lands on: feature-x \u00B7 isolated",
       "Missions run one at a time in your main checkout on branch feature-x, beside your own changes."},
      {false, 1, std::nullopt, "Missions run one at a time in your main checkout, beside your own changes."},
      {true, 1, "Work lands on: feature-x \u00B7 serial",
       "Missions run in git worktrees of their own (one at a time), then merge into the campaign's "
       "integration branch; your checkout is left as it is."},
      {true, 3, std::nullopt,
       "Missions run in git worktrees of their own (up to 3 at once), then merge into the campaign's "
       "integration branch; your checkout is left as it is."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(campaign_run_place_text(row.isolation, row.parallel, texts_of(row.placement)), row.text)
        << row.placement.value_or("(none)");
  }
}

}  // namespace
}  // namespace mossvane
