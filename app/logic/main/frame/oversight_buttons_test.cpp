// The title bar's Review Queue and Agent Command Center buttons over real
// agent panel state: labels, colours and tooltips, the windows' sizes and
// places as the screen changes, and what a picked queue row does.
#include "main/frame/oversight_buttons.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/app.hpp"

namespace mossvane {
namespace {

// Sets only the kind and a title; tests that care about where a card leads set the target
// themselves.
AttentionItem attention_card(AttentionKind kind) {
  AttentionItem item;
  item.kind = kind;
  item.title = "card";
  return item;
}

TEST(ReviewQueueButton, CountsCardsAndTurnsOrangeWhenOneAsksTheOperator) {
  const OversightButton none = review_queue_button({});
  EXPECT_EQ(none.label, "Review");
  EXPECT_EQ(none.colour, kStatusGreen);
  EXPECT_EQ(none.tooltip, "Review Queue \xE2\x80\x94 nothing needs your attention");
  EXPECT_EQ(none.count, 0u);

  // Merge cards wait in the queue without asking, so three of them stay cyan.
  std::vector<AttentionItem> merges(3, attention_card(AttentionKind::Merge));
  const OversightButton three = review_queue_button(merges);
  EXPECT_EQ(three.label, "3 Review");
  EXPECT_EQ(three.colour, kStatusCyan);
  EXPECT_EQ(
      three.tooltip,
      "Open Review Queue (3 items)\nAsks, campaign stuck/review, merges, AI findings, paused automations");
  EXPECT_EQ(three.count, 3u);

  // A single question among four cards turns the pill amber, and the number still counts the
  // merges.
  merges.push_back(attention_card(AttentionKind::Ask));
  const OversightButton four = review_queue_button(merges);
  EXPECT_EQ(four.label, "4 Review");
  EXPECT_EQ(four.colour, kNeedsInputAmber);

  // Only the first line is compared, as it holds the singular "item".
  const OversightButton one = review_queue_button({attention_card(AttentionKind::AiReview)});
  EXPECT_EQ(one.tooltip.substr(0, one.tooltip.find('\n')), "Open Review Queue (1 item)");
}

// Each kind is checked twice, through the rule itself and through the colour of a queue holding
// one such card, so the two cannot drift apart. The kind's number is printed on failure.
TEST(ReviewQueueButton, OnlyQuestionsDispatchesAndStuckCampaignsAskTheOperator) {
  const struct {
    AttentionKind kind;
    bool asks;
  } cases[] = {{AttentionKind::Ask, true},
               {AttentionKind::Dispatch, true},
               {AttentionKind::CampaignStuck, true},
               {AttentionKind::CampaignReview, false},
               {AttentionKind::Merge, false},
               {AttentionKind::AiReview, false},
               {AttentionKind::AutomationPaused, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(card_asks_operator(c.kind), c.asks) << static_cast<int>(c.kind);
    EXPECT_EQ(review_queue_button({attention_card(c.kind)}).colour, c.asks ? kNeedsInputAmber : kStatusCyan);
  }
}

// One chat in front (seq 1) and two behind (seq 2 and 3), none of them running or asking at the
// start.
class CommandCenterButton : public ::testing::Test {
 protected:
  CommandCenterButton() {
    panel_.session = new_live_session(1);
    for (std::uint64_t seq = 2; seq <= 3; ++seq) panel_.background_sessions.push_back(new_live_session(seq));
  }
  // Takes a new traffic snapshot at each call, so a test can change the panel and ask again. The
  // labels are thus tested together with the counting that feeds them.
  OversightButton button() {
    return command_center_button(snapshot_agent_traffic(panel_), panel_.worktree_isolation,
                                 panel_.traffic_notes.size());
  }
  AgentPanel panel_;
};

// The state builds up on one panel and nothing is cleared between steps, so each new label has to
// win over the states set before it.
TEST_F(CommandCenterButton, NeedsInputLeadsWaitingThenWorkingElseIdleAndWorkingChatsStayCounted) {
  OversightButton idle = button();
  EXPECT_EQ(idle.label, "Idle");
  EXPECT_EQ(idle.colour, kStatusGreen);

  panel_.background_sessions[0].running = true;
  panel_.background_sessions[1].running = true;
  // One of the two running chats has its own worktree, and the label counts both alike.
  panel_.background_sessions[1].worktree = ConversationWorktree{"/tmp/wt", "b"};
  OversightButton working = button();
  EXPECT_EQ(working.label, "2 Working");
  EXPECT_EQ(working.colour, kStatusCyan);

  panel_.session.pending_kickoff = PendingKickoff{"go", "go"};
  OversightButton waiting = button();
  EXPECT_EQ(waiting.label, "1 Waiting \xC2\xB7 2 Working");
  EXPECT_EQ(waiting.colour, kNeedsInputAmber);

  // The kickoff from the step before is still pending, so this shows that a question goes ahead of
  // waiting work. The waiting count drops out of the label while the working count stays.
  panel_.session.pending_ask = PendingAsk{};
  OversightButton needs = button();
  EXPECT_EQ(needs.label, "1 Needs input \xC2\xB7 2 Working");
  EXPECT_EQ(needs.colour, kNeedsInputAmber);
  EXPECT_EQ(needs.count, 1u);
}

// The pill counts every chat that streams, whether or not its run has
// written the checkout, and every chat that waits on the operator, in front
// or behind; a chat held on its question counts as waiting, not working.
TEST_F(CommandCenterButton, CountsEveryRunningAndEveryAskingChat) {
  struct Case {
    bool front_running, first_running, second_running;
    bool front_asks, first_asks, second_asks;
    const char* label;
  };
  // In the fourth row both background chats run and both ask, so they count as two needing input
  // and none working. In the seventh, all three run and only the front one asks, which leaves two
  // working.
  for (const Case& c : std::vector<Case>{
           {true, true, false, false, false, false, "2 Working"},
           {true, true, true, false, false, false, "3 Working"},
           {true, true, false, false, true, false, "1 Needs input \xC2\xB7 1 Working"},
           {false, true, true, false, true, true, "2 Needs input"},
           {true, false, false, true, true, false, "2 Needs input"},
           {false, true, false, false, true, false, "1 Needs input"},
           {true, true, true, true, false, false, "1 Needs input \xC2\xB7 2 Working"},
           {false, false, false, false, false, false, "Idle"},
       }) {
    // The front chat comes first, in the same order as the two flag arrays below, so one index
    // serves all three.
    LiveSession* chats[] = {&panel_.session, &panel_.background_sessions[0], &panel_.background_sessions[1]};
    const bool running[] = {c.front_running, c.first_running, c.second_running};
    const bool asks[] = {c.front_asks, c.first_asks, c.second_asks};
    for (int i = 0; i < 3; ++i) {
      chats[i]->running = running[i];
      // A real run has an id; one that has only streamed text holds no lane.
      chats[i]->run_id = running[i] ? 100 + static_cast<std::uint64_t>(i) : 0;
      // Assigned in both cases, because the panel is reused and a question from the row before
      // would otherwise remain.
      chats[i]->pending_ask = asks[i] ? std::optional<PendingAsk>(PendingAsk{}) : std::nullopt;
    }
    EXPECT_EQ(button().label, c.label);
  }
}

// The front chat runs in the main tree and one background chat in a worktree, so each lane shows
// one user. The full text is compared first, which also proves that no deferral line appears
// without notes.
TEST_F(CommandCenterButton, TheTooltipListsTheTrafficAndDeferralsOnlyWhenThereAreSome) {
  panel_.session.running = true;
  panel_.background_sessions[0].running = true;
  panel_.background_sessions[0].worktree = ConversationWorktree{"/tmp/wt", "b"};
  panel_.mission_concurrency = 1;
  const OversightButton b = button();
  EXPECT_EQ(b.tooltip,
            "Open Agent Command Center\nMode: main-tree serial\nMain-tree writers: 1/1\nWorktree runs: 1/1\n"
            "Needs input: 0\nActionable waiting: 0");
  panel_.worktree_isolation = true;
  // Only the number of notes reaches the tooltip, not their text. Two notes give "Recent
  // deferrals: 2", while actionable waiting stays 0.
  panel_.traffic_notes = {"operator prompt deferred: main-tree writer busy", "campaign deferred: x"};
  const OversightButton swarm = button();
  EXPECT_NE(swarm.tooltip.find("Mode: worktree swarm\n"), std::string::npos);
  // Matching the end shows that the deferral line comes last.
  EXPECT_TRUE(swarm.tooltip.ends_with(
      "\nActionable waiting: 0\nRecent deferrals: 2 (traffic log only; no current work waiting)"));
}

// At 452 by 500 the queue gets exactly its margins, 420 by 452, while the Command Center would get
// the same and is raised to its minimum of 520 by 460. At 600 by 500 the latter's width is between
// its bounds: 568.
TEST(OversightWindows, SizesFollowTheScreenWithinTheirBounds) {
  const struct {
    float width;
    float height;
    float queue_w;
    float queue_h;
    float center_w;
    float center_h;
  } cases[] = {
      {1200, 800, 560, 560, 760, 640}, {452, 500, 420, 452, 520, 460}, {430, 300, 420, 360, 520, 460},
      {400, 900, 420, 560, 520, 640},  {600, 500, 560, 452, 568, 460},
  };
  for (const auto& c : cases) {
    const Rect screen{0, 0, c.width, c.height};
    EXPECT_FLOAT_EQ(review_queue_size(screen).width, c.queue_w) << c.width;
    EXPECT_FLOAT_EQ(review_queue_size(screen).height, c.queue_h) << c.height;
    EXPECT_FLOAT_EQ(command_center_size(screen).width, c.center_w) << c.width;
    EXPECT_FLOAT_EQ(command_center_size(screen).height, c.center_h) << c.height;
  }
}

// The queue is 420 wide on all four screens. At 452 it is centred at (452 - 420) / 2 = 16; at 400
// centring would give -10, which is clamped to 0. The height is 560 throughout, hence (700 - 560)
// / 2 = 70.
TEST(OversightWindows, CentredWhileItFitsPinnedLeftBelowThat) {
  const struct {
    float width;
    float x;
  } cases[] = {{452, 16}, {430, 5}, {420, 0}, {400, 0}};
  for (const auto& c : cases) {
    const Rect screen{0, 0, c.width, 700};
    std::optional<WindowPos> stored;
    const WindowPos p = place_oversight_window(stored, screen, review_queue_size(screen));
    EXPECT_FLOAT_EQ(p[0], c.x) << c.width;
    EXPECT_FLOAT_EQ(p[1], 70) << c.width;
    // The first placing must also fill the empty slot, since later drags start from it.
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, p);
  }
}

TEST(OversightWindows, AStoredPlaceIsClampedAgainAfterTheScreenShrinksAndDragsStayOnScreen) {
  std::optional<WindowPos> stored = WindowPos{600, 300};
  const Rect big{0, 0, 1400, 1000};
  const WindowSize size = review_queue_size(big);
  // The largest place allowed here is 1400 - 560 = 840 by 1000 - 560 = 440, so the stored one is
  // kept as it is.
  EXPECT_EQ(place_oversight_window(stored, big, size), (WindowPos{600, 300}));
  const Rect small{0, 0, 900, 600};
  // The small screen leaves the queue 560 by 552, so the furthest place is (340, 48) and both
  // coordinates are pulled in.
  const WindowPos p = place_oversight_window(stored, small, review_queue_size(small));
  EXPECT_FLOAT_EQ(p[0], 900 - 560);
  EXPECT_FLOAT_EQ(p[1], 600 - 552);
  EXPECT_EQ(*stored, p);

  // The two axes are clamped apart: x moves from 340 to 310, while y would become 58 and is held
  // at 48.
  move_oversight_window(stored, small, review_queue_size(small), {-30, 10});
  EXPECT_EQ(*stored, (WindowPos{310, 48})) << "already at the bottom edge";
  move_oversight_window(stored, small, review_queue_size(small), {-1000, -1000});
  EXPECT_EQ(*stored, (WindowPos{0, 0}));
  std::optional<WindowPos> none;
  move_oversight_window(none, small, review_queue_size(small), {10, 10});
  EXPECT_FALSE(none) << "nothing stored, nothing moved";
}

// One card is given a new target each time, with its kind left at Dispatch, so the changing result
// comes from the target alone.
TEST(ReviewJumpFor, ACardLeadsToItsTargetAndAFindingToSourceControl) {
  AttentionItem c = attention_card(AttentionKind::Dispatch);
  c.target = attention_target::Dispatch{42};
  EXPECT_EQ(review_jump_for(c), ReviewJump(review_jump::Run{42}));
  c.target = attention_target::Conversation{3};
  EXPECT_EQ(review_jump_for(c), ReviewJump(review_jump::Conversation{3}));
  c.target = attention_target::Campaign{"c-1"};
  EXPECT_EQ(review_jump_for(c), ReviewJump(review_jump::Campaign{"c-1"}));
  c.target = attention_target::Mission{"m-1"};
  EXPECT_EQ(review_jump_for(c), ReviewJump(review_jump::Mission{"m-1"}));
  c.target = attention_target::None{};
  EXPECT_FALSE(review_jump_for(c));
  // The target is still None, which led nowhere a line earlier; the kind alone now gives the jump.
  c.kind = AttentionKind::AiReview;
  EXPECT_EQ(review_jump_for(c), ReviewJump(review_jump::SourceControl{}));
}

// Run 70 belongs to the chat in front and run 71 to the second chat behind. The queue starts open
// with an old notice and one cached card, so both outcomes leave a visible change.
class ReviewJumps : public ::testing::Test {
 protected:
  ReviewJumps() {
    AgentPanel& p = app_.agent_panel;
    p.session = new_live_session(1);
    p.session.foreground->store(true);
    p.session.dispatch_id = 70;
    p.background_sessions.push_back(new_live_session(2));
    p.background_sessions.push_back(new_live_session(3));
    p.background_sessions[1].dispatch_id = 71;
    p.background_sessions[1].unseen_events = 5;
    p.review_queue_open = true;
    p.review_queue_notice = "older notice";
    p.attention_cache = {12.0, {attention_card(AttentionKind::Ask)}};
  }
  void expect_done() {
    EXPECT_FALSE(app_.agent_panel.review_queue_open);
    EXPECT_FALSE(app_.agent_panel.review_queue_notice);
  }
  // The old notice must be replaced, not kept, and the cached card must be gone while the queue
  // stays open.
  void expect_gone() {
    EXPECT_TRUE(app_.agent_panel.review_queue_open);
    EXPECT_EQ(app_.agent_panel.review_queue_notice, std::string(kReviewJumpGoneNotice));
    EXPECT_TRUE(app_.agent_panel.attention_cache.second.empty());
  }
  App app_;
};

// The two chats trade places: seq 3 comes to the front and seq 1 takes its slot, index 1. The
// foreground flags follow, and the five unseen events are cleared for the chat now being looked
// at.
TEST_F(ReviewJumps, ABackgroundConversationComesToTheFront) {
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Conversation{3});
  expect_done();
  const AgentPanel& p = app_.agent_panel;
  EXPECT_EQ(p.session.seq, 3u);
  EXPECT_TRUE(p.session.foreground->load());
  EXPECT_EQ(p.session.unseen_events, 0u);
  EXPECT_EQ(p.background_sessions[1].seq, 1u);
  EXPECT_FALSE(p.background_sessions[1].foreground->load());
}

// Seq 1 exists but is in front, and seq 9 exists nowhere; both end the same way because only
// background chats are searched. The front chat must not change.
TEST_F(ReviewJumps, AConversationNowInFrontOrGoneLeavesTheNotice) {
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Conversation{1});
  expect_gone();
  EXPECT_EQ(app_.agent_panel.session.seq, 1u);
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Conversation{9});
  expect_gone();
}

// Run 99 is held by no chat. Run 70 is found, but its chat is already in front and focusing it
// reports failure. Run 71 then succeeds on the same panel, which also shows that a success clears
// the notice left by the failures.
TEST_F(ReviewJumps, ARunFocusesItsConversationAGoneOrForegroundRunDoesNot) {
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Run{99});
  expect_gone();
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Run{70});
  expect_gone();
  EXPECT_EQ(app_.agent_panel.session.seq, 1u);
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Run{71});
  expect_done();
  EXPECT_EQ(app_.agent_panel.session.seq, 3u);
}

// Each finished jump closes the queue, so it is opened again before the next one; otherwise the
// check for closing would pass by itself.
TEST_F(ReviewJumps, MissionsCampaignsAndSourceControlGoThroughTheirSlots) {
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Mission{"m-1"});
  expect_done();
  EXPECT_EQ(app_.hub.actions.board_focus, std::make_pair(true, std::string("m-1")));
  app_.agent_panel.review_queue_open = true;
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Campaign{"c-7"});
  expect_done();
  EXPECT_EQ(app_.hub.actions.board_focus, std::make_pair(false, std::string("c-7"))) << "the later replaces";
  app_.agent_panel.review_queue_open = true;
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::SourceControl{});
  expect_done();
  EXPECT_TRUE(app_.agent_panel.review_changes_requested);
  app_.agent_panel.review_queue_open = true;
  // Staying with the current chat counts as done: the queue closes and the front chat is the same.
  apply_review_jump(app_.agent_panel, app_.hub.actions, review_jump::Current{});
  expect_done();
  EXPECT_EQ(app_.agent_panel.session.seq, 1u);
}

}  // namespace
}  // namespace mossvane
