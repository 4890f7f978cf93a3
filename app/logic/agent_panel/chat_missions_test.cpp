// Mission cards, to-do lists, hand-offs and campaign cards from run events,
// and the chat's campaign actions, over real mission, campaign and roster
// stores in a temporary workspace. Events go through the panel's real
// drain, with the hooks the window installs; the store reads they start
// are real panel jobs whose updates later frames apply.
#include "agent_panel/chat_missions.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"
#include "base/time.hpp"
#include "brain/campaign.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "config_sandbox.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
namespace re = remote_event;
using testing::TestGui;
using namespace std::chrono_literals;

// Checks the parser against result texts. An accepted text has a quoted title, a non-empty id
// after "(id " and a positive number after "created with"; a text lacking one of these has to give
// no offer at all rather than a partly filled one.
TEST(CampaignPlanCard, ReadsTheIdTitleAndMissionCount) {
  struct Case {
    std::string text;
    // Empty means the text must be refused.
    std::optional<CampaignCardOffer> want;
  };
  auto offer = [](std::string id, std::string title, std::uint32_t n) {
    CampaignCardOffer o;
    o.campaign_id = std::move(id);
    o.title = std::move(title);
    o.mission_count = n;
    return o;
  };
  // The last row shows how much looseness is allowed: "(id cmp-7.)" gives "cmp-7" without the full
  // stop, and "ready;" may stand between the id and "created with". In the fifth row the title's
  // quote is never closed, so the text is refused although its id and count are good.
  const Case cases[] = {
      {"Campaign \"Search revamp\" (id cmp-42) created with 3 missions", offer("cmp-42", "Search revamp", 3)},
      {"Campaign \"Search revamp\" (id cmp-42) created with no missions", std::nullopt},
      {"Campaign \"Search revamp\" (id cmp-42) created with 0 missions", std::nullopt},
      {"Campaign Search revamp (id cmp-42) created with 3 missions", std::nullopt},
      {"Campaign \"Search revamp (id cmp-42) created with 3 missions", std::nullopt},
      {"Campaign \"Search\" created with 3 missions", std::nullopt},
      {"Campaign \"Search\" (id ) created with 3 missions", std::nullopt},
      {"Campaign \"Search\" (id cmp-7.) ready; created with 12 missions.", offer("cmp-7", "Search", 12)},
  };
  for (const Case& c : cases) {
    const std::optional<CampaignCardOffer> got = read_campaign_plan_card(c.text);
    // Stops the test on a mismatch, so got and want are both set or both empty from here on, and
    // the dereferences below are valid once the empty pair is skipped.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->campaign_id, c.want->campaign_id);
    EXPECT_EQ(got->title, c.want->title);
    EXPECT_EQ(got->mission_count, c.want->mission_count);
    // The text carries nothing for these two fields, so the parser has to leave them at their
    // defaults.
    EXPECT_TRUE(got->note.empty());
    EXPECT_FALSE(got->started);
  }
}

// Runs one foreground conversation with its run going on, over stores in a temporary directory. A
// test saves its campaigns and missions first, then sends an event or calls an action, then calls
// settle() so that the jobs can read the stores and their updates can be applied, and only then
// looks at the panel.
class ChatMissions : public ::testing::Test {
 protected:
  // All three session roots name the directory that settle() also drains with, so events, jobs and
  // the tests' own store calls meet in the same files. The hooks get the waker whose repaints
  // settle() counts; with another one, settle() could stop before a job's update was in.
  ChatMissions() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    panel.session.brain_root = root();
    panel.session.session_root = root();
    panel.session.work_root = root();
    panel.session.running = true;
    events = testing::attach_events(panel.session);
    install_chat_mission_hooks(panel, gui.waker);
  }
  // The body runs before the members are destroyed, so the runtime is told to shut down while the
  // panel, the waker and the temporary directory still exist. No runtime is there when no job
  // needed one.
  ~ChatMissions() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  fs::path root() const { return tmp.path(); }

  // A failed assertion here returns from this helper only; the calling test goes on.
  void send(RemoteEvent event) { ASSERT_TRUE(events.send(std::move(event))); }
  // Drains until the panel's jobs are done (no update arrives for a while).
  void settle() {
    // Ends after 40 rounds in a row without a repaint request; one request sets the count back to
    // 0. That is at least 40 x 3 ms = 120 ms of real waiting for the jobs, and 40 x 0.016 = 0.64 s
    // on the test clock, which tests of timed behaviour have to count in.
    for (int quiet = 0; quiet < 40;) {
      // Read before the drain, so a repaint requested by the drain itself also counts as activity.
      const int before = gui.waker->repaints.load();
      agent_drain(panel, gui.gui(), root());
      gui.clock.advance(0.016);
      std::this_thread::sleep_for(3ms);
      quiet = gui.waker->repaints.load() == before ? quiet + 1 : 0;
    }
  }
  // Adds a campaign and its missions to what the store already holds. The campaign is appended
  // without a look for its id, so saving one id twice would leave two entries; a mission is
  // written by id, so naming an existing one moves it to this campaign. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE because a fatal failure in here does not stop them by itself.
  void save_campaign(const std::string& id, CampaignState state,
                     std::vector<std::pair<std::string, QuestStatus>> missions) {
    std::vector<Campaign> all = load_campaigns_newest_first(root());
    Campaign c;
    c.id = id;
    c.title = "Campaign " + id;
    c.goal = "Goal of " + id;
    c.status = state;
    c.created_at = now_rfc3339();
    all.push_back(c);
    ASSERT_TRUE(save_campaigns(root(), all));
    for (auto& [mission, status] : missions) {
      Quest q;
      q.id = mission;
      q.name = "Mission " + mission;
      q.campaign_id = id;
      q.status = status;
      q.created_at = now_rfc3339();
      ASSERT_TRUE(upsert_mission(root(), q));
    }
  }
  // Keeps the transcript's order, so back() is the latest entry of that role.
  std::vector<std::string> texts(TurnRole role) const {
    std::vector<std::string> out;
    for (const TranscriptItem& i : panel.session.transcript) {
      if (i.role == role) out.push_back(i.text);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the sandbox and the temporary directory outlast the
  // panel and the gui that use them.
  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  // Only fills the member until the constructor's body puts the sender of the panel's own event
  // channel here.
  Sender<RemoteEvent> events{make_channel<RemoteEvent>().sender};
};

TEST_F(ChatMissions, MissionEventsKeepTheCardAndOnlyDoneOrAbortedEndIt) {
  LiveSession& s = panel.session;
  send(RemoteEvent(re::Mission{"m1", "Index docs", "In progress"}));
  settle();
  EXPECT_EQ(s.mission_id, std::optional<std::string>("m1"));
  EXPECT_FALSE(s.mission_changed) << "the first mission of a conversation is no change";

  send(RemoteEvent(
      re::Todos{{re::TodoItem{"a", re::TodoStatus::Pending}, re::TodoItem{"b", re::TodoStatus::Done}}}));
  settle();
  ASSERT_EQ(s.mission_todos.size(), 2u);
  EXPECT_TRUE(s.todos_active);

  struct Step {
    std::string id, title, status;
    bool changed;
    std::size_t todos;
  };
  // Traces one conversation. "Review" and the lower-case "done" are no change, "Done" is one, and
  // the two to-dos stay through all three. Then "m2" replaces "m1": that counts as a change even
  // with the open status "Assigned", and the list drops from 2 items to 0.
  const Step steps[] = {
      {"m1", "Index all docs", "Review", false, 2}, {"m1", "Index all docs", "done", false, 2},
      {"m1", "Index all docs", "Done", true, 2},    {"m2", "Ship search", "Assigned", true, 0},
      {"m2", "Ship search", "Aborted", true, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.status);
    // Cleared before each event, or the true left by "Done" would hide a later step that fails to
    // set it.
    s.mission_changed = false;
    send(RemoteEvent(re::Mission{step.id, step.title, step.status}));
    settle();
    EXPECT_EQ(s.mission_id, std::optional<std::string>(step.id));
    EXPECT_EQ(s.mission_title, step.title);
    EXPECT_EQ(s.mission_status, step.status);
    EXPECT_EQ(s.mission_changed, step.changed);
    EXPECT_EQ(s.mission_todos.size(), step.todos);
    // The list of the old mission must not stay active under the new one.
    if (step.id == "m2") {
      EXPECT_FALSE(s.todos_active);
    }
  }
}

// The same "Done" event runs twice, first with no active campaign and then with another one
// active. Only the first may make "cmp-1" active and let go of the foreground mission; the second
// has to leave both fields as they were.
TEST_F(ChatMissions, TheLastMissionOfARunningCampaignDoneHandsItBackToTheConductorWhenNoOtherIsActive) {
  for (const std::optional<std::string>& active :
       {std::optional<std::string>(), std::optional<std::string>("cmp-other")}) {
    SCOPED_TRACE(active.value_or("none active"));
    // Starts each pass with an empty store; otherwise the second save would append another "cmp-1"
    // beside the first.
    fs::remove_all(root() / ".mossvane");
    ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-1", CampaignState::Running,
                                          {{"m1", QuestStatus::Completed}, {"m2", QuestStatus::Active}}));
    panel.active_campaign = active;
    panel.foreground_mission = "m1";
    // Makes the event the conversation's first mission in both passes, since the first pass leaves
    // "m1" set.
    panel.session.mission_id.reset();
    send(RemoteEvent(re::Mission{"m1", "Mission m1", "Done"}));
    settle();
    if (active) {
      EXPECT_EQ(panel.active_campaign, active);
      EXPECT_EQ(panel.foreground_mission, std::optional<std::string>("m1"));
    } else {
      EXPECT_EQ(panel.active_campaign, std::optional<std::string>("cmp-1"));
      EXPECT_FALSE(panel.foreground_mission);
    }
  }
}

// Without a mission or a claim, a to-do event only marks the list active and its three items are
// not kept. Once the conversation holds a claim, the next event finds the mission through it and
// stores its list.
TEST_F(ChatMissions, TodosOfAConversationWithoutAMissionAdoptItsClaimOrStayUnstored) {
  LiveSession& s = panel.session;
  send(RemoteEvent(
      re::Todos{{re::TodoItem{"x", re::TodoStatus::Pending}, re::TodoItem{"y", re::TodoStatus::Pending},
                 re::TodoItem{"z", re::TodoStatus::Pending}}}));
  settle();
  EXPECT_TRUE(s.todos_active);
  EXPECT_FALSE(s.mission_id);
  EXPECT_TRUE(s.mission_todos.empty());

  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-1", CampaignState::Running, {{"m9", QuestStatus::Active}}));
  // Claimed under the conversation's mission_session_id, which ties the mission in the store to
  // this conversation.
  ASSERT_TRUE(claim_mission(root(), "m9", s.mission_session_id, "", "", 3600, false));
  send(RemoteEvent(re::Todos{{re::TodoItem{"x", re::TodoStatus::InProgress}}}));
  settle();
  EXPECT_EQ(s.mission_id, std::optional<std::string>("m9"));
  EXPECT_EQ(s.mission_title, "Mission m9");
  // One item, from the second event; the three sent before the claim do not come back.
  ASSERT_EQ(s.mission_todos.size(), 1u);
  EXPECT_EQ(s.mission_todos[0].text, "x");
}

// The note and the kickoff are built from the name in the event, so they do not depend on the
// roster. Pinning needs the roster entry, so it happens only for the known id.
TEST_F(ChatMissions, AHandoffToAnUnknownAgentStillNotesItAndQueuesTheKickoff) {
  Agent known;
  known.id = "agt_ada";
  known.display_name = "Ada";
  known.color = "#336699";
  known.sigil = "a";
  ASSERT_TRUE(save_agent_roster(root(), {known}));
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "in the roster" : "unknown");
    panel.session.pinned_agent.reset();
    send(RemoteEvent(re::Handoff{exists ? "agt_ada" : "agt_ghost", exists ? "Ada" : "Ghost"}));
    settle();
    const std::string name = exists ? "Ada" : "Ghost";
    EXPECT_EQ(texts(TurnRole::Note).back(),
              "\xE2\x86\x92 Handed off to " + name + " \xE2\x80\x94 you're now working with them.");
    ASSERT_TRUE(panel.session.pending_kickoff);
    EXPECT_EQ(panel.session.pending_kickoff->display, name + " taking over");
    // The length of kHandoffKickoffPrompt, 102 + 3 + 57 characters over its three literals, so
    // rewording the prompt means changing this number too.
    EXPECT_EQ(panel.session.pending_kickoff->prompt.size(), 162u);
    EXPECT_EQ(panel.session.pinned_agent.has_value(), exists);
    if (exists) {
      EXPECT_EQ(panel.session.pinned_agent->id, "agt_ada");
    }
  }
}

// The mission event names no agent. The pin comes from the assignment in the store and the agent's
// roster entry, so both are saved before the event, and settle() gives the lookup job time to
// report back.
TEST_F(ChatMissions, AMissionAssignedToARosterAgentPinsItWhileTheRunHasNone) {
  Agent a;
  a.id = "agt_bo";
  a.display_name = "Bo";
  a.color = "#336699";
  a.sigil = "b";
  ASSERT_TRUE(save_agent_roster(root(), {a}));
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-1", CampaignState::Running, {{"m1", QuestStatus::Active}}));
  ASSERT_TRUE(assign_mission_to_agent(root(), "m1", "agt_bo"));
  send(RemoteEvent(re::Mission{"m1", "Mission m1", "In progress"}));
  settle();
  ASSERT_TRUE(panel.session.pinned_agent);
  EXPECT_EQ(panel.session.pinned_agent->display_name, "Bo");
}

// Takes one offer to each of its four ends, chosen by what the store says about the campaign and
// by agent_handles_campaigns: a create card, a place in the ship queue, a review card or an error.
// The offer is set by hand and posted directly, without a tool call or a run end.
TEST_F(ChatMissions, ACampaignPlanCardIsPostedAtTheRunEndOrShippedOnceWhenTheRunFinishedIt) {
  // Freshly planned: the offer becomes the conversation's card.
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-42", CampaignState::Planning,
                                        {{"m1", QuestStatus::Active}, {"m2", QuestStatus::Active}}));
  panel.session.campaign_card =
      read_campaign_plan_card("Campaign \"Search revamp\" (id cmp-42) created with 2 missions");
  post_campaign_card(panel, gui.gui(), root());
  EXPECT_FALSE(panel.session.campaign_card) << "the offer is taken";
  settle();
  ASSERT_FALSE(panel.session.transcript.empty());
  const TranscriptItem& card = panel.session.transcript.back();
  ASSERT_TRUE(card.campaign_card);
  EXPECT_EQ(card.campaign_card->id, "cmp-42");
  EXPECT_EQ(card.campaign_card->kind, "create");
  EXPECT_EQ(card.campaign_card->placement, std::optional<std::string>("Work lands on: main checkout \xC2\xB7 serial"));

  // Finished in the run with the agent handling campaigns: queued once.
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-7", CampaignState::Running, {{"m7", QuestStatus::Completed}}));
  panel.agent_handles_campaigns = true;
  // The second offer for the same campaign finds it already handled and must not queue it again,
  // so the queue still holds one entry.
  for (int i = 0; i < 2; ++i) {
    panel.session.campaign_card =
        read_campaign_plan_card("Campaign \"Seven\" (id cmp-7) created with 1 mission");
    post_campaign_card(panel, gui.gui(), root());
    settle();
  }
  ASSERT_EQ(panel.ship_queue.size(), 1u);
  EXPECT_EQ(panel.ship_queue.front(), std::make_pair(std::string("cmp-7"), true));
  // The post also moves the stored campaign on from Running.
  EXPECT_EQ(find_campaign(root(), "cmp-7")->status, CampaignState::ReadyForReview);

  // The same with the operator reviewing: the review card.
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-8", CampaignState::Running, {{"m8", QuestStatus::Completed}}));
  panel.agent_handles_campaigns = false;
  panel.session.campaign_card =
      read_campaign_plan_card("Campaign \"Eight\" (id cmp-8) created with 1 mission");
  post_campaign_card(panel, gui.gui(), root());
  settle();
  // The title is the stored "Campaign cmp-8", not the "Eight" of the offer.
  EXPECT_EQ(
      texts(TurnRole::Assistant).back(),
      "Campaign \"Campaign cmp-8\" finished in this run \xE2\x80\x94 every mission verified Done. You opted "
      "into reviewing before ship. Promote (Commit to main if isolation was off; Merge if a worktree exists) "
      "when you want.");
  ASSERT_TRUE(panel.session.transcript.back().campaign_card);
  EXPECT_EQ(panel.session.transcript.back().campaign_card->kind, "ready_for_review");

  // Saved without missions: refused.
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-0", CampaignState::Planning, {}));
  // The offer speaks of 2 missions while the store has none for "cmp-0". The store decides, and
  // the error quotes the offer's title, "Empty".
  panel.session.campaign_card =
      read_campaign_plan_card("Campaign \"Empty\" (id cmp-0) created with 2 missions");
  post_campaign_card(panel, gui.gui(), root());
  settle();
  EXPECT_EQ(
      texts(TurnRole::Error).back(),
      "Campaign \"Empty\" was saved without any missions, so it was not offered as a runnable campaign. Open "
      "Campaigns to delete it, then create the plan again.");
}

// Calls the worker function directly and gets the labels back, so no settle() is needed. A set
// approach is kept; a missing one becomes Serial here because the campaign has no integration
// worktree.
TEST_F(ChatMissions, TheShipStateKeepsASetApproachAndFixesAMissingOne) {
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-s", CampaignState::Running, {{"m1", QuestStatus::Active}}));
  ASSERT_TRUE(settle_campaign_approach(root(), "cmp-s", CampaignApproach::Serial));
  EXPECT_EQ(campaign_ship_state(root(), "cmp-s").short_label, "Commit");
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-n", CampaignState::Running, {{"m2", QuestStatus::Active}}));
  const CampaignShipLabels labels = campaign_ship_state(root(), "cmp-n");
  EXPECT_EQ(labels.summary, "Work lands on: main checkout \xC2\xB7 serial");
  // Read from the store again, which shows that the approach was saved and not just used for the
  // labels.
  EXPECT_EQ(find_campaign(root(), "cmp-n")->approach,
            std::optional<CampaignApproach>(CampaignApproach::Serial));
  // With no workspace there is no store to ask, so the labels are those of a serial campaign.
  EXPECT_EQ(campaign_ship_state(std::nullopt, "x").action_label, "Commit / finalize");
}

TEST_F(ChatMissions, LiveCampaignIdsReadTheStoreOnceWithinASecond) {
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-1", CampaignState::Running, {{"m1", QuestStatus::Active}}));
  const std::vector<std::string> missions = {"m1"};
  (void)live_campaign_ids(panel, gui.gui(), missions, root());
  settle();
  EXPECT_EQ(live_campaign_ids(panel, gui.gui(), missions, root()), std::vector<std::string>{"cmp-1"});
  // The store changes within the second: the cached answer holds.
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-2", CampaignState::Running, {{"m1", QuestStatus::Active}}));
  // settle() has already moved the clock by at least 0.64 s, so this makes about 0.84 s, still
  // inside the second. A much larger step would start a read and break the check.
  gui.clock.advance(0.2);
  EXPECT_EQ(live_campaign_ids(panel, gui.gui(), missions, root()), std::vector<std::string>{"cmp-1"});
  EXPECT_FALSE(panel.live_campaigns_cache.reading) << "no read started within the second";
  // A second later it is read again.
  gui.clock.advance(1.0);
  (void)live_campaign_ids(panel, gui.gui(), missions, root());
  settle();
  EXPECT_EQ(live_campaign_ids(panel, gui.gui(), missions, root()), std::vector<std::string>{"cmp-2"});
  // An empty mission list gives an empty answer at once, although "cmp-2" is still cached for the
  // previous list.
  EXPECT_TRUE(live_campaign_ids(panel, gui.gui(), {}, root()).empty());
}

// The constructor leaves the run going, so the first call must leave no kickoff and no transcript
// entry. The second, with the run ended, queues the prompt and claims the mission for the
// conversation.
TEST_F(ChatMissions, ResumingAMissionWhileTheConversationRunsDoesNothing) {
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-1", CampaignState::Running, {{"m1", QuestStatus::Active}}));
  const std::size_t before = panel.session.transcript.size();
  resume_mission_in_chat(panel, gui.gui(), root(), "m1");
  settle();
  EXPECT_FALSE(panel.session.pending_kickoff);
  EXPECT_EQ(panel.session.transcript.size(), before);

  panel.session.running = false;
  Quest q = *find_mission(root(), "m1");
  q.next_action = "wire the index";
  // Saved before the resume, because the prompt quotes the next action found in the store.
  ASSERT_TRUE(upsert_mission(root(), q));
  resume_mission_in_chat(panel, gui.gui(), root(), "m1");
  settle();
  ASSERT_TRUE(panel.session.pending_kickoff);
  EXPECT_EQ(panel.session.pending_kickoff->display, "Resume: Mission m1");
  EXPECT_EQ(
      panel.session.pending_kickoff->prompt,
      "Resume the mission \"Mission m1\". Pick up from the recorded next action: wire the index. Keep "
      "MissionTodos current, MissionCheckpoint as you go, and MissionComplete with evidence when done.");
  EXPECT_TRUE(find_session_claimed_mission(root(), panel.session.mission_session_id));
}

// Aborting changes the stored status and also clears what the panel remembers of the campaign: the
// active campaign, the foreground mission and the mission's entry in flight.
TEST_F(ChatMissions, AbortingTheActiveCampaignClearsThePanelsCampaignState) {
  ASSERT_NO_FATAL_FAILURE(save_campaign("cmp-1", CampaignState::Running, {{"m1", QuestStatus::Active}}));
  panel.active_campaign = "cmp-1";
  panel.foreground_mission = "m1";
  panel.inflight_missions["m1"] = 3;
  abort_campaign_from_chat(panel, gui.gui(), root(), "cmp-1");
  settle();
  EXPECT_EQ(find_campaign(root(), "cmp-1")->status, CampaignState::Aborted);
  EXPECT_FALSE(panel.active_campaign);
  EXPECT_FALSE(panel.foreground_mission);
  EXPECT_TRUE(panel.inflight_missions.empty());
  // Failures of these actions turn up as transcript entries, so an empty list means none was
  // reported.
  EXPECT_TRUE(texts(TurnRole::Error).empty());
}

}  // namespace
}  // namespace mossvane
