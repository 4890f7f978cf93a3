// The tab rail, the close confirmation, the project strip and the mission
// card over real conversations and a real quest store in a temporary
// workspace; the card's store reads and the gate removal are real panel
// jobs whose updates later frames apply.
#include "agent_panel/channel_tabs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent_panel/chat_missions.hpp"
#include "agent_panel/conversations.hpp"
#include "agent_panel/mission_card.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/project_strip.hpp"
#include "agent_panel/run_events.hpp"
#include "base/hash.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/missions.hpp"
#include "config_sandbox.hpp"
#include "eventually.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

LiveSession chat(std::uint64_t seq) {
  LiveSession s = new_live_session(seq);
  return s;
}

TEST(ChannelTabs, MainChannelFirstThenBySequence) {
  AgentPanel panel;
  panel.session = chat(9);
  panel.background_sessions.push_back(chat(5));
  panel.background_sessions.push_back(chat(3));
  panel.background_sessions[0].main_channel = true;
  panel.background_sessions[1].unseen_events = 7;
  const std::vector<ChannelTab> tabs = build_channel_tabs(panel);
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].sequence, 5u);
  EXPECT_EQ(tabs[1].sequence, 3u);
  EXPECT_EQ(tabs[2].sequence, 9u);
  EXPECT_EQ(tabs[0].background_index, std::optional<std::size_t>(0));
  EXPECT_EQ(tabs[1].unread, 7u);
  EXPECT_TRUE(tabs[2].is_foreground);
  EXPECT_FALSE(tabs[2].background_index);
  EXPECT_EQ(tabs[2].initials, "\u00B7\u00B7");
  EXPECT_EQ(tabs[2].title, "New chat");
}

// The console tile says who the conversation is with: a chat brought back
// at start-up with its agent is labelled by that agent; the introduction
// stays in the main channel until it is dismissed.
TEST(ChannelTabs, TheConsoleIsLabelledByTheAgentItHolds) {
  const auto agent = [](const char* id, const char* name) {
    Agent a;
    a.id = id;
    a.display_name = name;
    return a;
  };
  const Agent scribe = agent("agt_scribe", "Scribe");
  const Agent lead = agent("agt_lead", "Lead");
  const struct Case {
    const char* name;
    bool main_channel;
    const Agent* agent;
    const char* mission;
    const char* tooltip;
    bool intro;
  } cases[] = {
      {"an empty console", true, nullptr, "", "Command console \xC2\xB7 your one continuous conversation",
       true},
      {"a console about a mission", true, nullptr, "Index the docs",
       "Command console \xC2\xB7 Index the docs", true},
      {"a console holding an agent", true, &scribe, "", "Command console \xC2\xB7 Scribe", true},
      {"with its agent and a mission", true, &scribe, "Index the docs", "Command console \xC2\xB7 Scribe",
       true},
      {"a console with the lead", true, &lead, "", "Command console \xC2\xB7 Lead", true},
      {"another chat with an agent", false, &scribe, "", "Scribe", false},
      {"another empty chat", false, nullptr, "", "New chat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentPanel panel;
    panel.session = chat(1);
    panel.session.main_channel = c.main_channel;
    if (c.agent) panel.session.pinned_agent = *c.agent;
    panel.session.mission_title = c.mission;
    const std::vector<ChannelTab> tabs = build_channel_tabs(panel);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(chat_tile_tooltip(tabs[0]), c.tooltip);
    EXPECT_EQ(tabs[0].agent_name.has_value(), c.agent != nullptr);
    EXPECT_EQ(command_console_intro_shown(panel), c.intro);
    panel.command_console_dismissed = true;
    EXPECT_FALSE(command_console_intro_shown(panel)) << "dismissed";
  }
}

// A conversation brought back from its file shows the introduction only
// while it talks to the lead, and says so from the frame its turns arrive:
// the saved agent counts before the roster pins it, so pinning it changes
// nothing on screen. A chat begun here keeps the card whoever it went to.
TEST(ChannelTabs, ARestoredConversationIsIntroducedOnlyWhenItTalksToTheLead) {
  Agent scribe;
  scribe.id = "agt_scribe";
  Agent lead;
  lead.id = std::string(kLeadAgentId);
  const struct Case {
    const char* name;
    bool restored;
    const char* saved_agent;  // the file's agent, not yet pinned
    const Agent* pinned;
    bool intro;
  } cases[] = {
      {"restored, its agent waiting for the roster", true, "agt_scribe", nullptr, false},
      {"restored, its agent pinned", true, nullptr, &scribe, false},
      {"restored with the lead, waiting", true, "agt_lead", nullptr, true},
      {"restored with the lead, pinned", true, nullptr, &lead, true},
      {"restored without an agent", true, nullptr, nullptr, true},
      {"begun here, sent to another agent", false, nullptr, &scribe, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentPanel panel;
    panel.session = chat(1);
    panel.session.main_channel = true;
    panel.session.mission_session_id = "conv-1";
    panel.session.restored_conversation = c.restored;
    if (c.saved_agent) panel.saved_chat_agents["conv-1"] = c.saved_agent;
    if (c.pinned) panel.session.pinned_agent = *c.pinned;
    EXPECT_EQ(command_console_intro_shown(panel), c.intro);
    if (c.saved_agent) {
      // The roster pins the waiting agent: the card's answer stays.
      panel.session.pinned_agent = std::string_view(c.saved_agent) == kLeadAgentId ? lead : scribe;
      panel.saved_chat_agents.clear();
      EXPECT_EQ(command_console_intro_shown(panel), c.intro) << "after the roster";
    }
  }
}

TEST(ChannelTabs, StatusColoursByFirstRule) {
  LiveSession s = chat(1);
  EXPECT_EQ(channel_status_colour(s), (Rgba{57, 217, 138, 255}));
  s.running = true;
  EXPECT_EQ(channel_status_colour(s), (Rgba{255, 180, 84, 255}));
  s.pending_ask = PendingAsk{};
  EXPECT_EQ(channel_status_colour(s), (Rgba{90, 209, 230, 255}));
  s.last_error = "boom";
  EXPECT_EQ(channel_status_colour(s), (Rgba{255, 107, 107, 255}));
}

TEST(ChannelTabs, NewSelectAndCloseOnTheRail) {
  AgentPanel panel;
  panel.session = chat(1);
  panel.session.foreground->store(true);
  apply_channel_tab_actions(panel, ChannelTabActions{true, {}, {}});
  ASSERT_EQ(panel.background_sessions.size(), 1u);
  EXPECT_EQ(panel.background_sessions[0].seq, 1u);
  EXPECT_FALSE(panel.background_sessions[0].foreground->load());
  EXPECT_EQ(panel.session.seq, 2u);
  EXPECT_TRUE(panel.session.foreground->load());
  // Switching to the background chat reads it.
  panel.background_sessions[0].unseen_events = 3;
  apply_channel_tab_actions(panel, ChannelTabActions{false, {}, std::optional<std::size_t>(0)});
  EXPECT_EQ(panel.session.seq, 1u);
  EXPECT_EQ(panel.session.unseen_events, 0u);
  EXPECT_TRUE(panel.session.foreground->load());
  EXPECT_FALSE(panel.background_sessions[0].foreground->load());
  // A select of the front tab and one past the list change nothing.
  apply_channel_tab_actions(panel, ChannelTabActions{false, {}, std::optional<std::size_t>{}});
  apply_channel_tab_actions(panel, ChannelTabActions{false, {}, std::optional<std::size_t>(4)});
  EXPECT_EQ(panel.session.seq, 1u);
  // An idle chat closes at once; a running one waits for the confirmation.
  panel.background_sessions[0].running = true;
  apply_channel_tab_actions(panel, ChannelTabActions{false, std::optional<std::size_t>(0), {}});
  EXPECT_EQ(panel.background_sessions.size(), 1u);
  EXPECT_EQ(panel.close_confirm, std::optional<std::uint64_t>(2));
  panel.background_sessions[0].running = false;
  panel.close_confirm.reset();
  apply_channel_tab_actions(panel, ChannelTabActions{false, std::optional<std::size_t>(0), {}});
  EXPECT_TRUE(panel.background_sessions.empty());
  EXPECT_FALSE(panel.close_confirm);
}

TEST(CloseConfirmation, NamesTheChatBySequenceNotByPlace) {
  AgentPanel panel;
  panel.session = chat(1);
  panel.background_sessions.push_back(chat(2));
  panel.background_sessions.push_back(chat(3));
  panel.background_sessions[1].running = true;
  panel.background_sessions[1].pinned_agent = Agent{};
  panel.background_sessions[1].pinned_agent->display_name = "Scout";
  const SharedFlag running_cancel = panel.background_sessions[1].cancel;
  request_close_chat(panel, 1);
  ASSERT_EQ(panel.close_confirm, std::optional<std::uint64_t>(3));
  EXPECT_EQ(close_confirm_title(panel), "Scout");
  // The list changes under the dialog: the chat moved to index 0.
  const SharedFlag other_cancel = panel.background_sessions[0].cancel;
  panel.background_sessions.erase(panel.background_sessions.begin());
  resolve_close_confirm(panel, CloseChatDecision::Undecided, false);
  EXPECT_TRUE(panel.close_confirm) << "no answer keeps the dialog";
  resolve_close_confirm(panel, CloseChatDecision::Close, false);
  EXPECT_FALSE(panel.close_confirm);
  EXPECT_TRUE(running_cancel->load());
  EXPECT_FALSE(other_cancel->load());
  EXPECT_TRUE(panel.background_sessions.empty());
  // A chat gone meanwhile: an empty title, and closing closes nothing.
  panel.background_sessions.push_back(chat(4));
  panel.background_sessions[0].running = true;
  request_close_chat(panel, 0);
  panel.background_sessions.clear();
  EXPECT_EQ(close_confirm_title(panel), "");
  resolve_close_confirm(panel, CloseChatDecision::Close, false);
  EXPECT_EQ(panel.session.seq, 1u) << "the front chat was closed instead";
  // Escape (the dialog asks to close) keeps the chat.
  panel.session.running = true;
  request_close_chat(panel, std::nullopt);
  resolve_close_confirm(panel, CloseChatDecision::Undecided, true);
  EXPECT_FALSE(panel.close_confirm);
  EXPECT_EQ(panel.session.seq, 1u);
  EXPECT_FALSE(panel.session.cancel->load());
}

TEST(ConsultReport, TheSameReportClosesAnotherReplacesItExpanded) {
  AgentPanel panel;
  toggle_consult_report(panel, "Scout", "# Findings\nall good");
  ASSERT_TRUE(panel.consult_report);
  panel.consult_report_collapsed = true;
  toggle_consult_report(panel, "Rita", "other");
  ASSERT_TRUE(panel.consult_report);
  EXPECT_EQ(panel.consult_report->first, "Rita");
  EXPECT_FALSE(panel.consult_report_collapsed);
  toggle_consult_report(panel, "Rita", "other");
  EXPECT_FALSE(panel.consult_report);
}

class ProjectStrip : public ::testing::Test {
 protected:
  void project(std::string name, bool current, int state) {
    const std::string root = "/projects/" + name;
    panel.open_projects.push_back(OpenProjectEntry{name, root, current, ProjectListState::NotOpen});
    if (state == 255) return;
    LiveSession s = chat(panel.parked_projects.size() + 10);
    s.session_root = fs::path(root);
    s.running = state == 1;
    if (state == 2) s.pending_ask = PendingAsk{};
    if (current) {
      panel.session = std::move(s);
    } else {
      panel.parked_projects.push_back(ParkedProject{std::move(s), {}});
    }
  }
  std::vector<std::string> order() {
    std::vector<std::string> out;
    for (const ProjectStripEntry& e : project_strip_entries(panel)) out.push_back(e.name);
    return out;
  }
  AgentPanel panel;
};

TEST_F(ProjectStrip, RanksWorkThenQuestionsThenCurrentThenIdleThenClosed) {
  project("alpha", true, 0);
  EXPECT_EQ(order(), (std::vector<std::string>{"alpha"}));
  EXPECT_FLOAT_EQ(project_strip_height(1, 0), 34);
  EXPECT_FLOAT_EQ(project_strip_height(1, 4), 38) << "the tile, its gap and the spacing between them";
  project("zeta", false, 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"zeta", "alpha"}))
      << "a running project sorts above the current";
  EXPECT_FLOAT_EQ(project_strip_height(2, 0), 68);
  EXPECT_FLOAT_EQ(project_strip_height(2, 4), 80) << "room for both tiles with the spacing after each";
  project("omega", false, 255);
  project("delta", false, 0);
  project("beta", false, 2);
  EXPECT_EQ(order(), (std::vector<std::string>{"zeta", "beta", "alpha", "delta", "omega"}));
  EXPECT_FLOAT_EQ(project_strip_height(5, 4), 122) << "three rows at most";
  const std::vector<ProjectStripEntry> entries = project_strip_entries(panel);
  EXPECT_EQ(entries[0].agent_state, StripAgentState::Working);
  EXPECT_EQ(entries[1].agent_state, StripAgentState::NeedsInput);
  EXPECT_FALSE(entries[4].agent_state);
  // Opening goes through the workspace switch, never for the current one.
  open_strip_project(panel, "/projects/alpha");
  EXPECT_FALSE(panel.open_workspace_request);
  open_strip_project(panel, "/projects/delta");
  EXPECT_EQ(panel.open_workspace_request, std::optional<fs::path>("/projects/delta"));
}

class ClaimedMissionCard : public ::testing::Test {
 protected:
  ClaimedMissionCard() {
    panel.session = new_live_session(1);
    panel.session.mission_id = "m1";
    panel.session.mission_title = "Index the docs";
    panel.session.mission_status = "In progress";
  }
  ~ClaimedMissionCard() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  fs::path root() const { return tmp.path(); }
  void save_mission(const std::string& session_key, std::vector<std::pair<std::string, TodoStatus>> todos,
                    std::vector<VerificationStep> plan = {}) {
    Quest q;
    q.id = "m1";
    q.name = "Index the docs";
    q.created_at = now_rfc3339();
    for (auto& [text, status] : todos) q.todos.push_back(TodoItem{text, status});
    q.verification_plan = std::move(plan);
    if (!session_key.empty()) {
      MissionClaim claim;
      claim.session_id = session_key;
      claim.claimed_at = now_rfc3339();
      claim.expires_at = format_rfc3339_millis(std::chrono::system_clock::now() + std::chrono::hours(1));
      q.claim = claim;
    }
    ASSERT_TRUE(upsert_mission(root(), q));
  }
  // Frames until `done` holds (the jobs' updates applied).
  bool frames_until(const std::function<bool()>& done) {
    return testing::eventually(
        [&] {
          drain_panel_updates(panel, gui.gui());
          card = prepare_mission_card(panel, gui.gui(), root());
          return done();
        },
        [&] { gui.clock.advance(0.05); });
  }
  // Frames until the card's store reads are all in: those in flight now
  // have landed, then, past the reads' cache time, the fresh ones the card
  // starts (begun after whatever the test changed) have landed too. For a
  // card that must stay hidden, where waiting for it to show could only
  // end at the deadline.
  bool settled() {
    const auto idle = [&] {
      return !(panel.checklist_cache && panel.checklist_cache->reading) &&
             !(panel.claim_check && panel.claim_check->reading);
    };
    if (!frames_until(idle)) return false;
    gui.clock.advance(kChecklistCacheSeconds + 0.05);
    return frames_until(idle);
  }
  // Frames as a window at rest draws them: one at first, then one only when
  // something asked for it, with no time passing on the card's clock (the
  // pointer is still; nothing else draws).
  bool resting_frames_until(const std::function<bool()>& done) {
    int drawn_for = -1;
    return testing::eventually(done, [&] {
      const int asked = gui.waker->repaints.load();
      if (asked == drawn_for) return;
      drawn_for = asked;
      drain_panel_updates(panel, gui.gui());
      card = prepare_mission_card(panel, gui.gui(), root());
    });
  }
  // What the run's harness does to an empty mission shell at its end: the
  // store's mission aborted, then its event to the conversation.
  void abort_as_the_run_ends() {
    ASSERT_TRUE(abort_mission(root(), "m1", "Auto-aborted empty mission shell with no workspace changes"));
    on_mission_event(panel, gui.gui(), remote_event::Mission{"m1", "Index the docs", "Aborted"});
  }
  // Frames until the strip's card reads `status`; the failure names what it read.
  ::testing::AssertionResult card_reads(const std::string& status) {
    if (frames_until([&] { return card.has_value() && card->status == status; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the card reads " << (card ? card->status : std::string("no card")) << ", not " << status;
  }

  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  AgentPanel panel;
  testing::TestGui gui;
  std::optional<MissionCardView> card;
};

TEST_F(ClaimedMissionCard, ShowsOnceTheClaimIsSeenWithTheStoresChecklist) {
  save_mission("someone-else", {{"read", TodoStatus::Done}, {"write", TodoStatus::Pending}});
  card = prepare_mission_card(panel, gui.gui(), root());
  EXPECT_FALSE(card) << "the store was read on the interface thread";
  ASSERT_TRUE(settled());
  EXPECT_FALSE(card) << "another conversation's claim showed the card";
  save_mission(panel.session.mission_session_id,
               {{"read", TodoStatus::Done}, {"write", TodoStatus::Pending}});
  ASSERT_TRUE(frames_until([&] { return card.has_value(); }));
  EXPECT_EQ(card->items.size(), 2u);
  EXPECT_EQ(card->done_count, 1u);
  EXPECT_TRUE(card->changed);
  // Later reads of the store keep the card up while they run.
  for (int i = 0; i < 60; ++i) {
    gui.clock.advance(0.05);
    drain_panel_updates(panel, gui.gui());
    ASSERT_TRUE(prepare_mission_card(panel, gui.gui(), root())) << "the card blinked out during a re-read";
  }
  // Without a workspace the binding's own list still shows once confirmed.
  panel.session.mission_todos = {remote_event::TodoItem{"own step", remote_event::TodoStatus::Done}};
  card = prepare_mission_card(panel, gui.gui(), std::nullopt);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->items.at(0).first, "own step");
}

TEST_F(ClaimedMissionCard, AMissionWithoutStepsYetShowsItsCardButAMissingOneStaysHidden) {
  panel.session.mission_id = "m404";
  ASSERT_TRUE(settled());
  EXPECT_FALSE(card) << "the store holds no such mission";
  panel.session.mission_id = "m1";
  save_mission(panel.session.mission_session_id, {});
  ASSERT_TRUE(frames_until([&] { return card.has_value(); })) << "a claimed mission still being planned";
  EXPECT_TRUE(card->items.empty());
  EXPECT_EQ(card->done_count, 0u);
  EXPECT_FALSE(card->done);
  // Finished without ever having steps: nothing is being laid out, and the
  // card would only hang over the conversation.
  panel.session.mission_status = "Done";
  ASSERT_TRUE(settled());
  EXPECT_FALSE(card) << "a finished mission with no steps";
}

// A run that answered without changing files has its empty mission shell
// aborted on the board: the conversation's header does not then read
// "Aborted" over a run that did what it was asked.
TEST_F(ClaimedMissionCard, AnAbortedEmptyShellLeavesNoCardBehind) {
  save_mission(panel.session.mission_session_id, {});
  ASSERT_TRUE(frames_until([&] { return card.has_value(); }));
  Quest q = find_mission(root(), "m1").value();
  q.status = QuestStatus::Failed;
  q.column = BoardColumn::Aborted;
  q.claim.reset();
  ASSERT_TRUE(upsert_mission(root(), q));
  ASSERT_TRUE(settled());
  EXPECT_FALSE(card) << "the card reads " << card->status;
  // One with a plan keeps its card, aborted or not: its steps are the story.
  q.todos = {TodoItem{"read", TodoStatus::Done}};
  ASSERT_TRUE(upsert_mission(root(), q));
  EXPECT_TRUE(card_reads(std::string(board_column_label(BoardColumn::Aborted))));
}

// The conversation last heard "In progress"; the store has moved on (the
// campaign paused it, or its run stopped): the card follows the store.
TEST_F(ClaimedMissionCard, TheCardFollowsTheStoresStateNotTheLastEvent) {
  panel.session.mission_id = "m1";
  panel.session.mission_status = "In progress";
  save_mission(panel.session.mission_session_id,
               {{"read", TodoStatus::Done}, {"write", TodoStatus::Pending}});
  Quest q = find_mission(root(), "m1").value();
  q.column = BoardColumn::InProgress;
  ASSERT_TRUE(upsert_mission(root(), q));
  ASSERT_TRUE(card_reads("In progress"));
  q.status = QuestStatus::Blocked;
  q.column = BoardColumn::Blocked;
  ASSERT_TRUE(upsert_mission(root(), q));
  const std::string blocked(board_column_label(BoardColumn::Blocked));
  EXPECT_TRUE(frames_until([&] { return card.has_value() && card->status == blocked; }))
      << (card ? card->status : std::string("no card"));
  EXPECT_EQ(panel.session.mission_status, "In progress") << "the conversation's copy is left alone";
}

// Esc stops the run, but the store keeps the mission claimed "In progress":
// the card says it was stopped until a run works on it again.
TEST_F(ClaimedMissionCard, AMissionWhoseRunWasStoppedReadsStoppedUntilTheNextRun) {
  save_mission(panel.session.mission_session_id,
               {{"read", TodoStatus::Done}, {"write", TodoStatus::Pending}});
  Quest q = find_mission(root(), "m1").value();
  q.column = BoardColumn::InProgress;
  ASSERT_TRUE(upsert_mission(root(), q));
  panel.session.running = true;
  ASSERT_TRUE(card_reads("In progress"));
  panel.session.running = false;
  mark_run_stopped(panel, panel.session, true);
  EXPECT_TRUE(card_reads("Stopped"));
  panel.session.running = true;  // the next prompt's run
  EXPECT_TRUE(card_reads("In progress"));
  // A run that ended by itself leaves the store's word.
  panel.session.running = false;
  mark_run_stopped(panel, panel.session, false);
  EXPECT_TRUE(card_reads("In progress"));
  // A mission that moved on in the store is not called stopped.
  mark_run_stopped(panel, panel.session, true);
  q.status = QuestStatus::Blocked;
  q.column = BoardColumn::Blocked;
  ASSERT_TRUE(upsert_mission(root(), q));
  EXPECT_TRUE(card_reads(std::string(board_column_label(BoardColumn::Blocked))));
}

// A campaign's mission: while a run of it is in flight the card says what
// the store says; once nothing drives the campaign (paused, its run stopped
// with Esc, a question waiting) the card says what the campaign waits for,
// as the Campaigns list does.
TEST_F(ClaimedMissionCard, ACampaignMissionsCardFollowsItsCampaign) {
  save_mission(panel.session.mission_session_id,
               {{"read", TodoStatus::Done}, {"write", TodoStatus::Pending}});
  Quest q = find_mission(root(), "m1").value();
  q.campaign_id = "cmp_1";
  q.column = BoardColumn::InProgress;
  ASSERT_TRUE(upsert_mission(root(), q));
  Campaign c;
  c.id = "cmp_1";
  c.title = "Fix calc";
  c.status = CampaignState::Running;
  ASSERT_TRUE(save_campaigns(root(), {c}));
  panel.active_campaign = "cmp_1";
  panel.inflight_missions["m1"] = 7;
  ASSERT_TRUE(card_reads("In progress"));
  // The run ended and nothing was dispatched after it.
  panel.inflight_missions.clear();
  EXPECT_TRUE(card_reads("Stalled"));
  // A question of the campaign waits for the operator.
  panel.checkout_question = CheckoutQuestion{"cmp_1", "ask_1"};
  EXPECT_TRUE(card_reads("Needs your answer"));
  panel.checkout_question.reset();
  // Paused by the operator: no longer the conductor's.
  panel.active_campaign.reset();
  c.status = CampaignState::Paused;
  ASSERT_TRUE(save_campaigns(root(), {c}));
  EXPECT_TRUE(card_reads("Paused"));
  // A mission of no campaign keeps its own state when its run stops.
  q.campaign_id.reset();
  ASSERT_TRUE(upsert_mission(root(), q));
  EXPECT_TRUE(card_reads("In progress"));
}

// A mission without steps is "being planned" only while the conversation's
// run works on it: not once that run was stopped (Esc), and not after its
// campaign paused, when the strip says so instead of "In progress".
TEST_F(ClaimedMissionCard, OnlyTheConversationsRunningRunPlansAMissionWithoutSteps) {
  save_mission(panel.session.mission_session_id, {});
  Quest q = find_mission(root(), "m1").value();
  q.column = BoardColumn::InProgress;
  ASSERT_TRUE(upsert_mission(root(), q));
  panel.session.running = true;
  ASSERT_TRUE(frames_until([&] { return card.has_value() && card->planning; }));
  EXPECT_EQ(card->status, "In progress");
  panel.session.running = false;
  EXPECT_TRUE(frames_until([&] { return card.has_value() && !card->planning; }))
      << "a stopped run still plans";
  q.campaign_id = "cmp_1";
  ASSERT_TRUE(upsert_mission(root(), q));
  Campaign c;
  c.id = "cmp_1";
  c.title = "Fix calc";
  c.status = CampaignState::Paused;
  ASSERT_TRUE(save_campaigns(root(), {c}));
  EXPECT_TRUE(card_reads("Paused"));
  EXPECT_FALSE(card->planning);
}

// The strip is the conversation's that worked the mission: a new tab, or a
// new conversation in the same tab, shows none; going back to the tab shows
// it again.
TEST_F(ClaimedMissionCard, TheStripStaysWithItsConversation) {
  save_mission(panel.session.mission_session_id,
               {{"read", TodoStatus::Done}, {"write", TodoStatus::Pending}});
  ASSERT_TRUE(frames_until([&] { return card.has_value(); }));
  open_new_chat(panel);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(card) << "the strip followed into a new tab";
  ASSERT_TRUE(select_background_chat(panel, 0));
  ASSERT_EQ(panel.session.mission_id, std::optional<std::string>("m1"));
  EXPECT_TRUE(frames_until([&] { return card.has_value(); })) << "the strip left its own conversation";
  reset_conversation(panel, true);
  ASSERT_TRUE(settled());
  EXPECT_FALSE(card) << "a new conversation kept the old strip";
  EXPECT_FALSE(panel.session.mission_id);
}

TEST_F(ClaimedMissionCard, TheFlashLastsFourSecondsAfterAChangeOnly) {
  const CardChecklist items{{"a", 0}, {"b", 2}};
  std::string bytes = std::string("todo") + '\xFF' + "a" + '\xFF' + '\0' + "b" + '\xFF' + '\x02';
  EXPECT_EQ(mission_card_signature("todo", items), siphash13(bytes));
  EXPECT_NE(mission_card_signature("todo", items), mission_card_signature("todo ", items));
  panel.mission_claim_confirmed = std::make_pair(panel.session.mission_session_id, std::string("m1"));
  panel.session.mission_todos = {remote_event::TodoItem{"a", remote_event::TodoStatus::Pending}};
  card = prepare_mission_card(panel, gui.gui(), std::nullopt);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->changed);
  gui.clock.advance(3.9);
  EXPECT_TRUE(prepare_mission_card(panel, gui.gui(), std::nullopt)->changed);
  gui.clock.advance(0.2);
  EXPECT_FALSE(prepare_mission_card(panel, gui.gui(), std::nullopt)->changed);
  EXPECT_EQ(panel.card_flash_until, 0);
  for (int i = 0; i < 10; ++i) {
    gui.clock.advance(1);
    EXPECT_FALSE(prepare_mission_card(panel, gui.gui(), std::nullopt)->changed)
        << "the same card flashed again";
  }
  panel.session.mission_status = "Done";
  card = prepare_mission_card(panel, gui.gui(), std::nullopt);
  EXPECT_TRUE(card->changed);
  EXPECT_TRUE(card->done);
  apply_mission_card_actions(panel, gui.gui(), std::nullopt, MissionCardActions{false, {}, true});
  EXPECT_FALSE(prepare_mission_card(panel, gui.gui(), std::nullopt)->changed);
  EXPECT_FALSE(mission_status_done("done "));
  EXPECT_TRUE(mission_status_done("dOnE"));
}

// The run aborts its empty shell as it ends, and the window then rests. The
// card goes by itself: had it waited for the next frame drawn for another
// reason, it would vanish under the operator's first click and carry the
// conversation up with it.
TEST_F(ClaimedMissionCard, AMissionTheRunAbortsLeavesAWindowAtRestWithoutWaitingForThePointer) {
  save_mission(panel.session.mission_session_id, {});
  ASSERT_TRUE(frames_until([&] { return card.has_value(); }));
  ASSERT_TRUE(frames_until([&] { return !panel.checklist_cache->reading; }));
  abort_as_the_run_ends();
  EXPECT_TRUE(resting_frames_until([&] { return !card; }))
      << "the card stayed up reading " << (card ? card->status : "") << " until the pointer moved";

  // A read of the store that began before the abort and lands after its
  // event answers for nothing: the card reads the store again.
  panel.session.mission_status = "In progress";
  save_mission(panel.session.mission_session_id, {});
  ASSERT_TRUE(frames_until([&] { return card.has_value(); }));
  gui.clock.advance(kChecklistCacheSeconds + 0.05);
  const std::size_t queued = panel.updates.receiver.size();
  card = prepare_mission_card(panel, gui.gui(), root());
  ASSERT_TRUE(panel.checklist_cache && panel.checklist_cache->reading) << "no fresh read began";
  ASSERT_TRUE(testing::eventually([&] { return panel.updates.receiver.size() > queued; }))
      << "the read did not come back";
  abort_as_the_run_ends();
  EXPECT_TRUE(resting_frames_until([&] { return !card; }))
      << "a read from before the abort kept the card up reading " << (card ? card->status : "");
}

TEST_F(ClaimedMissionCard, AGateIsRemovedOnAJobAndTheNoteFollows) {
  save_mission(
      panel.session.mission_session_id, {{"read", TodoStatus::Pending}},
      {{"command", "make check"}, {"Command", "  make check "}, {"file", "make check"}, {"command", "ls"}});
  panel.session.mission_verify_count = 3;
  ASSERT_TRUE(frames_until([&] { return card && card->gates.size() == 3; }));
  apply_mission_card_actions(panel, gui.gui(), root(),
                             MissionCardActions{false, std::string("  make check  "), false});
  ASSERT_TRUE(frames_until([&] { return !panel.gate_removal_running; }));
  const Result<Quest> after = find_mission(root(), "m1");
  ASSERT_TRUE(after);
  ASSERT_EQ(after.value().verification_plan.size(), 2u);
  EXPECT_EQ(after.value().verification_plan[0].kind, "file");
  EXPECT_EQ(panel.session.mission_verify_count, 1u);
  EXPECT_EQ(panel.session.transcript.back().text, "Removed verification gate: $ make check");
  ASSERT_TRUE(frames_until([&] { return card && card->gates == std::vector<std::string>{"ls"}; }));
  // A mission that is gone: the failure is the note.
  panel.session.mission_id = "gone";
  panel.mission_claim_confirmed = std::make_pair(panel.session.mission_session_id, std::string("gone"));
  apply_mission_card_actions(panel, gui.gui(), root(), MissionCardActions{true, std::string("ls"), false});
  ASSERT_TRUE(panel.board_request);
  EXPECT_EQ(std::get<board_request::FocusMission>(*panel.board_request).id, "gone");
  ASSERT_TRUE(frames_until([&] { return !panel.gate_removal_running; }));
  EXPECT_EQ(panel.session.transcript.back().text, "Couldn't remove gate: Mission not found.");
}

}  // namespace
}  // namespace mossvane
