// The oversight windows' rules: the Review Queue's cap and id line, the
// Command Center's summary pills and card texts, the admission readiness
// of the active campaign's missions, and the working notes from a run's
// event and from the notes file.
#include "review_queue/oversight_rules.hpp"

#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/run_events.hpp"
#include "memory/agent_notes.hpp"
#include "temp_dir.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using K = DispatchDecision::Kind;

// Builds an item with just the fields these tests vary. Both ids default to absent, which is what
// makes a bare item(kind) give an empty id line.
AttentionItem item(AttentionKind kind, std::optional<std::string> mission = {},
                   std::optional<std::string> campaign = {}) {
  AttentionItem it;
  it.kind = kind;
  it.title = "t";
  it.mission = std::move(mission);
  it.campaign = std::move(campaign);
  return it;
}

TEST(ReviewQueueRules, AtMostFiveHundredRowsUntilAllAreAskedFor) {
  struct Case {
    std::size_t entries;
    bool show_all;
    std::size_t shown;
    std::size_t hidden;
  };
  // The cases sit on both sides of the 500 mark, and shown plus hidden equals entries in each of
  // them. 501 entries give 500 shown and 1 hidden, but 501 shown and 0 hidden once show_all is
  // set.
  const Case cases[] = {
      {0, false, 0, 0},     {499, false, 499, 0}, {500, false, 500, 0},
      {501, false, 500, 1}, {501, true, 501, 0},  {5000, false, 500, 4500},
  };
  for (const Case& c : cases) {
    const ReviewRowsShown got = review_rows_shown(c.entries, c.show_all);
    EXPECT_EQ(got.shown, c.shown) << c.entries;
    EXPECT_EQ(got.hidden, c.hidden) << c.entries;
  }
}

TEST(ReviewQueueRules, TheIdLineNamesTheMissionFirstAndOnlyWhatIsThere) {
  EXPECT_EQ(review_ids_line(item(AttentionKind::AiReview)), "");
  EXPECT_EQ(review_ids_line(item(AttentionKind::Merge, "qst_1")), "mission qst_1");
  EXPECT_EQ(review_ids_line(item(AttentionKind::CampaignStuck, std::nullopt, "cmp_9")), "campaign cmp_9");
  // With both ids present the mission comes first, and a middle dot (the two UTF-8 bytes C2 B7)
  // separates them. With one id there is no separator, as the two checks above show.
  EXPECT_EQ(review_ids_line(item(AttentionKind::CampaignStuck, "qst_1", "cmp_9")),
            "mission qst_1 \xC2\xB7 campaign cmp_9");
  // Long ids go in their short form.
  const std::string long_id = "qst_0123456789abcdef";
  // The expected text goes through short_id_label itself, so this check follows whatever short
  // form that function gives and does not fix the form here.
  EXPECT_EQ(review_ids_line(item(AttentionKind::Merge, long_id)), "mission " + short_id_label(long_id));
}

TEST(ReviewQueueRules, KindsReadAsWordsWithTheirAccent) {
  EXPECT_EQ(attention_kind_word(AttentionKind::AutomationPaused), "Automation");
  EXPECT_EQ(attention_kind_word(AttentionKind::AiReview), "AI review");
  EXPECT_EQ(attention_kind_accent(AttentionKind::CampaignStuck), kOversightRed);
  EXPECT_EQ(attention_kind_accent(AttentionKind::CampaignReview), kOversightViolet);
  EXPECT_EQ(attention_kind_accent(AttentionKind::AutomationResult), kOversightGreen);
  EXPECT_EQ(attention_kind_accent(AttentionKind::Dispatch), kOversightCyan);
}

TEST(CommandCenterRules, NeedYouPillAndScrollFloors) {
  EXPECT_FALSE(need_you_pill({}));
  // Two items of these kinds stay cyan. The next check keeps the count at 2 and swaps one kind for
  // Ask, which turns the pill amber, so the colour follows the kinds and not the number.
  EXPECT_EQ(need_you_pill({item(AttentionKind::Merge), item(AttentionKind::AiReview)}),
            (OversightPill{"2 need you", kOversightCyan}));
  EXPECT_EQ(need_you_pill({item(AttentionKind::Merge), item(AttentionKind::Ask)}),
            (OversightPill{"2 need you", kOversightAmber}));
  // The pill is optional, so it is dereferenced here. One CampaignStuck item is enough for amber.
  EXPECT_EQ(need_you_pill({item(AttentionKind::CampaignStuck)})->colour, kOversightAmber);

  AgentTraffic traffic;
  traffic.worktrees = 1;
  traffic.worktree_limit = 3;
  traffic.pending_merges = 2;
  const std::vector<OversightPill> pills = command_center_pills(traffic, {});
  // This must be an ASSERT, because the lines below index pills 2 and 3 and would read past the
  // end of a shorter list.
  ASSERT_EQ(pills.size(), 4u);  // no "need you" without items
  EXPECT_EQ(pills[2].text, "1/3 isolated slots");
  EXPECT_EQ(pills[3], (OversightPill{"2 pending merges", kOversightAmber}));

  EXPECT_EQ(command_center_scroll_height(200), 240);  // a short window keeps 240
  // At 700 the result is 122 less than the window height. Taking 122 off 200 would leave 78, which
  // is why the check above lands on the floor of 240.
  EXPECT_EQ(command_center_scroll_height(700), 578);
  EXPECT_EQ(review_scroll_height(250), 200);
  // Here 700 loses 110. Taking 110 off 250 would leave 140, below this list's own floor of 200.
  EXPECT_EQ(review_scroll_height(700), 590);
}

TEST(CommandCenterRules, CardInitialsAndModelText) {
  EXPECT_EQ(card_initials("ab"), "AB");
  EXPECT_EQ(card_initials("xyz"), "XY");
  // An empty name still yields a letter, so the card is not left without initials.
  EXPECT_EQ(card_initials(""), "A");
  // The first character takes two bytes, so cutting after two bytes would lose the "t". The
  // expected text also keeps the accented letter as it was, while the plain "t" is raised to "T".
  // The letter after each hex escape must not be a hex digit, or the compiler would read it as
  // part of the escape.
  EXPECT_EQ(card_initials("\xC3\xA9tienne"), "\xC3\xA9T");  // two characters, not two bytes
  const std::string model(40, 'm');
  const std::string shown = card_model_text(model);
  // 40 characters shrink to 18: the first 6, an ellipsis (one character, three bytes) and the last
  // 11. The 6-character name below is short enough to pass unchanged.
  EXPECT_EQ(shown, std::string(6, 'm') + "\xE2\x80\xA6" + std::string(11, 'm'));
  EXPECT_EQ(card_model_text("grok-4"), "grok-4");
}

// The defaults give an active mission of campaign "cmp", the campaign the readiness test makes
// active, so a test names only what differs.
Quest mission(std::string id, std::vector<std::string> deps = {}, QuestStatus status = QuestStatus::Active,
              std::string campaign = "cmp") {
  Quest q;
  q.id = std::move(id);
  // Reads q.id and not id, because id was moved from on the line before.
  q.name = "Mission " + q.id;
  q.status = status;
  q.depends_on = std::move(deps);
  q.campaign_id = std::move(campaign);
  return q;
}

// Reduces each plan entry to its mission id and decision kind, in plan order, so that one
// comparison checks both the order and the outcome of a whole plan.
std::vector<std::pair<std::string, K>> readiness(const AgentPanel& panel, const std::vector<Quest>& missions,
                                                 std::uint64_t concurrency) {
  std::vector<std::pair<std::string, K>> out;
  for (const DispatchPlanEntry& e : active_campaign_readiness(panel, missions, concurrency))
    out.emplace_back(e.mission.id, e.decision.kind);
  return out;
}

TEST(TrafficReadiness, SlotsFlightsMergesAndRetriesOfTheBoardsMissions) {
  AgentPanel panel;
  // Mission "x" belongs to another campaign and must not show up in the plans below, nor use up
  // one of their slots.
  std::vector<Quest> board = {mission("a"), mission("b"), mission("c"), mission("d"),
                              mission("x", {}, QuestStatus::Active, "other")};
  EXPECT_TRUE(readiness(panel, board, 3).empty()) << "no active campaign";
  panel.active_campaign = "cmp";

  // Concurrency 3, nothing in flight: three ready, the fourth waits.
  using R = std::vector<std::pair<std::string, K>>;
  EXPECT_EQ(readiness(panel, board, 3),
            (R{{"a", K::Ready}, {"b", K::Ready}, {"c", K::Ready}, {"d", K::WaitingCapacity}}));

  // A retry keeps no slot: the next mission takes it.
  panel.mission_retries["b"] = 2;
  // The three slots now go to a, c and d. If b still held one, d would be waiting as it was
  // before.
  EXPECT_EQ(readiness(panel, board, 3),
            (R{{"a", K::Ready}, {"b", K::RetryPending}, {"c", K::Ready}, {"d", K::Ready}}));
  // Index 1 is b, since the plan keeps the order of the board. The attempt number in the text is
  // the value stored in mission_retries.
  EXPECT_EQ(readiness_explanation(active_campaign_readiness(panel, board, 3)[1].decision),
            "Prior run ended without terminal status; retry attempt 2 is pending.");
  panel.mission_retries.clear();

  // Concurrency 2 with one in flight and one merging: the first free
  // mission waits for capacity.
  panel.inflight_missions["a"] = 7;
  PendingMerge merge;
  merge.mission_id = "b";
  panel.merge_queue.push_back(merge);
  // The running mission a and the merging mission b use up both slots, which leaves none for c and
  // d. If a pending merge held no slot, c would be ready here.
  EXPECT_EQ(
      readiness(panel, board, 2),
      (R{{"a", K::Running}, {"b", K::PendingMerge}, {"c", K::WaitingCapacity}, {"d", K::WaitingCapacity}}));

  // A dependency still in the merge queue holds its mission even with
  // free slots; a completed dependency does not.
  std::vector<Quest> chain = {mission("b", {}, QuestStatus::Completed), mission("e", {"b"})};
  // Only the flight is cleared; the merge entry for b stays. With 5 slots and nothing running,
  // capacity cannot be what holds e back.
  panel.inflight_missions.clear();
  const std::vector<DispatchPlanEntry> plan = active_campaign_readiness(panel, chain, 5);
  // The completed mission b gets no plan entry of its own, so e is the single one and sits at
  // index 0.
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].decision.kind, K::WaitingDependency);
  EXPECT_EQ(plan[0].decision.dependency, "b");
  EXPECT_EQ(readiness_explanation(plan[0].decision),
            "Waiting for dependency b to leave its worktree/merge state.");
  EXPECT_EQ(readiness_colour(K::WaitingDependency), kOversightViolet);
  panel.merge_queue.clear();
  // Emptying the merge queue is the only change since the last plan. That shows e was held by the
  // merge entry of b and not by the status of b.
  EXPECT_EQ(readiness(panel, chain, 5), (R{{"e", K::Ready}}));
}

TEST(TrafficWorkers, StateOfAConversation) {
  LiveSession s;
  EXPECT_EQ(worker_state(s).word, "idle");
  EXPECT_EQ(worker_state(s).colour, kOversightGreen);
  // A default-constructed ask is enough, because the state depends on an ask being present and not
  // on its content.
  s.pending_ask = PendingAsk{};
  EXPECT_EQ(worker_state(s).word, "waiting on ask");
  s.running = true;  // a run in progress wins over the question
  EXPECT_EQ(worker_state(s).word, "running");
  EXPECT_EQ(worker_state(s).colour, kOversightAmber);
}

class WorkingNotesTest : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, which happens in reverse order: dir, gui, then panel.
  // Shutting the runtime down first matters because posted jobs may still refer to them. The
  // runtime can be unset, hence the check.
  void TearDown() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  AgentPanel panel;
  testing::TestGui gui;
  testing::TempDir dir;
};

TEST_F(WorkingNotesTest, AnEventKeepsTheNotesOfItsWorkspace) {
  panel.session = new_live_session(1);
  Sender<RemoteEvent> tx = testing::attach_events(panel.session);
  const std::optional<fs::path> root = dir.path();
  EXPECT_EQ(working_notes_of(panel, dir.path()), "");
  ASSERT_TRUE(tx.send(RemoteEvent(remote_event::WorkingNotes{"- wire the chip\n- then the queue"})));
  // The sent event waits in the channel attached to the session; this call takes it and stores its
  // text under the given root.
  apply_run_event(panel, gui.gui(), root, true);
  EXPECT_EQ(working_notes_of(panel, dir.path()), "- wire the chip\n- then the queue");
  // A path below the workspace counts as a different workspace and gets no notes from it.
  EXPECT_EQ(working_notes_of(panel, dir.path() / "other"), "");
  // Cleared notes arrive as an empty text.
  ASSERT_TRUE(tx.send(RemoteEvent(remote_event::WorkingNotes{""})));
  apply_run_event(panel, gui.gui(), root, true);
  EXPECT_EQ(working_notes_of(panel, dir.path()), "");
}

TEST_F(WorkingNotesTest, TheFileIsReadOnAJob) {
  ASSERT_TRUE(set_agent_notes(dir.path(), "from the file"));
  request_working_notes(panel, gui.gui(), dir.path());
  EXPECT_EQ(working_notes_of(panel, dir.path()), "") << "the frame does not read the file";
  // The text shows up only after the job has read the file and its update has been drained into
  // the panel.
  ASSERT_TRUE(testing::drain_until(panel, gui, dir.path(),
                                   [&] { return working_notes_of(panel, dir.path()) == "from the file"; }));
}

TEST_F(WorkingNotesTest, AnEventNewerThanTheReadWins) {
  testing::HeldWorker held;
  // Keeps the worker busy, so the read requested below stays queued until held.release(). Without
  // it the read could finish before the event arrives, and the order under test would not occur.
  ASSERT_TRUE(held.hold(panel));
  ASSERT_TRUE(set_agent_notes(dir.path(), "stale file"));
  request_working_notes(panel, gui.gui(), dir.path());
  bool after_read = false;
  // A marker job queued behind the read. Once its update has run, the update of the read has been
  // handled too, so the final check cannot pass merely because the read was still outstanding.
  // This relies on jobs and updates keeping their posting order.
  ASSERT_TRUE(post_panel_job(panel, gui.gui(), [&after_read]() -> PanelUpdate {
    return [&after_read](AgentPanel&, const PanelGui&) { after_read = true; };
  }));
  panel.session = new_live_session(2);
  Sender<RemoteEvent> tx = testing::attach_events(panel.session);
  ASSERT_TRUE(tx.send(RemoteEvent(remote_event::WorkingNotes{"from the run"})));
  // The event is applied after the read was requested but before it can run, so the file's text
  // arrives last and still must not replace the newer notes.
  apply_run_event(panel, gui.gui(), dir.path(), true);
  held.release();
  ASSERT_TRUE(testing::drain_until(panel, gui, dir.path(), [&] { return after_read; }));
  EXPECT_EQ(working_notes_of(panel, dir.path()), "from the run");
}

}  // namespace
}  // namespace mossvane
