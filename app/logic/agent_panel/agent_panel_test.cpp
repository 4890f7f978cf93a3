/*
 * Checks the panel's state functions on hand-built `AgentPanel` values, without running a frame.
 * Each session carries a sequence number, so after a swap or focus change the tests can tell which
 * one sits in front, in the background list or in a parked project. Running, cancelled and asking
 * states are set directly on the sessions, so no agent run is started.
 */
#include "agent_panel/agent_panel.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// The sequence number tells sessions apart in the checks; the dispatch id is what `focus_session`
// looks up.
LiveSession conversation(std::uint64_t seq, std::optional<std::uint64_t> dispatch = std::nullopt) {
  LiveSession s = new_live_session(seq);
  s.dispatch_id = dispatch;
  return s;
}

TEST(AgentPanelState, FocusSwapsInPlaceAndResetsUnseen) {
  AgentPanel panel;
  panel.session = conversation(1);
  panel.session.foreground->store(true);
  panel.background_sessions.push_back(conversation(2, 7));
  panel.background_sessions.push_back(conversation(3, 9));
  panel.background_sessions[1].unseen_events = 5;

  // The dispatches here are 7 and 9, so asking for 8 must fail and leave the front session, its
  // foreground flag and the unseen count of 5 untouched.
  EXPECT_FALSE(focus_session(panel, 8));
  EXPECT_EQ(panel.session.seq, 1u);
  EXPECT_TRUE(panel.session.foreground->load());
  EXPECT_EQ(panel.background_sessions[1].unseen_events, 5u);

  // Dispatch 9 is sequence 3 at index 1. The two sessions trade places, so the list keeps its size
  // and sequence 2 keeps its index.
  EXPECT_TRUE(focus_session(panel, 9));
  EXPECT_EQ(panel.session.seq, 3u);
  EXPECT_EQ(panel.session.unseen_events, 0u);
  EXPECT_TRUE(panel.session.foreground->load());
  ASSERT_EQ(panel.background_sessions.size(), 2u);
  EXPECT_EQ(panel.background_sessions[0].seq, 2u);
  EXPECT_EQ(panel.background_sessions[1].seq, 1u);  // the former front, at the focused one's place
  EXPECT_FALSE(panel.background_sessions[1].foreground->load());
}

TEST(AgentPanelState, CurrentModelId) {
  AgentPanel panel;
  panel.codex_model = "gpt-5.6-terra";
  panel.copilot_model = "gpt-5.4";
  struct Row {
    SubscriptionProvider provider;
    std::string override_model;
    std::string expected;
  };
  // An empty override gives the provider's own model, and a filled one wins: Copilot with "o3"
  // yields "o3" although `copilot_model` is set.
  for (const Row& r : std::vector<Row>{{SubscriptionProvider::Grok, "", "grok-build"},
                                       {SubscriptionProvider::Codex, "", "gpt-5.6-terra"},
                                       {SubscriptionProvider::Copilot, "", "gpt-5.4"},
                                       {SubscriptionProvider::Grok, "grok-4", "grok-4"},
                                       {SubscriptionProvider::Copilot, "o3", "o3"}}) {
    panel.provider = r.provider;
    panel.model_override = r.override_model;
    EXPECT_EQ(current_model_id(panel), r.expected);
  }
}

TEST(AgentPanelState, RunsAndMissionsInFlight) {
  AgentPanel panel;
  EXPECT_FALSE(any_agent_run_active(panel));
  // The only running session sits in a parked project's background list, so a search limited to
  // the open project would miss it.
  panel.parked_projects.push_back(ParkedProject{conversation(5), {}});
  panel.parked_projects[0].background_sessions.push_back(conversation(6));
  panel.parked_projects[0].background_sessions[0].running = true;
  EXPECT_TRUE(any_agent_run_active(panel));

  panel.inflight_missions["qst_a"] = 1;
  panel.session.running = true;
  panel.session.mission_id = "qst_fg";
  panel.background_sessions.push_back(conversation(2));
  panel.background_sessions[0].running = true;
  panel.background_sessions[0].mission_id = "qst_a";  // listed once
  panel.background_sessions.push_back(conversation(3));
  panel.background_sessions[1].running = true;
  panel.background_sessions[1].mission_id = "qst_b";
  panel.background_sessions.push_back(conversation(4));
  panel.background_sessions[2].running = true;
  panel.background_sessions[2].mission_id = "qst_c";
  // Still running but cancelled, so its mission must not be listed.
  panel.background_sessions[2].cancel->store(true);
  // The order is the in-flight map, then the foreground, then the background; "qst_a" is in both
  // the map and a background session but appears once.
  EXPECT_EQ(in_flight_mission_ids(panel), (std::vector<std::string>{"qst_a", "qst_fg", "qst_b"}));
  // Takes the place of the front session's own mission id, so "qst_fg" disappears from the list.
  panel.foreground_mission = "qst_conductor";
  EXPECT_EQ(in_flight_mission_ids(panel), (std::vector<std::string>{"qst_a", "qst_conductor", "qst_b"}));
  panel.session.cancel->store(true);  // cancelled but still running
  EXPECT_EQ(in_flight_mission_ids(panel), (std::vector<std::string>{"qst_a", "qst_b"}));
}

TEST(AgentPanelState, ProjectAgentState) {
  AgentPanel panel;
  panel.session.session_root = "/projects/app";
  panel.background_sessions.push_back(conversation(2));
  panel.background_sessions[0].running = true;
  panel.background_sessions.push_back(conversation(3));
  // The front session is idle; the 1 comes from the running background session.
  EXPECT_EQ(project_agent_state(panel, "/projects/app"), 1);
  // A pending ask outranks a run, and the trailing slash must not stop the path from matching.
  panel.background_sessions[1].pending_ask = PendingAsk{};
  EXPECT_EQ(project_agent_state(panel, "/projects/app/"), 2);
  // 255 means no session has this root, unlike the 0 of the idle parked project below.
  EXPECT_EQ(project_agent_state(panel, "/projects/other"), 255);
  panel.parked_projects.push_back(ParkedProject{conversation(4), {}});
  panel.parked_projects[0].session.session_root = "/projects/other";
  EXPECT_EQ(project_agent_state(panel, "/projects/other"), 0);
}

TEST(AgentPanelState, TemporarySwapsRestoreTheArrangement) {
  AgentPanel panel;
  panel.session = conversation(1);
  panel.background_sessions.push_back(conversation(2));
  panel.parked_projects.push_back(ParkedProject{conversation(3), {}});
  panel.parked_projects[0].background_sessions.push_back(conversation(4));

  std::vector<std::uint64_t> seen;
  with_swapped_background(panel, 0, [&] { seen.push_back(panel.session.seq); });
  // Swapping in a parked project brings its background list along, so both 3 and 4 are seen in the
  // open positions.
  with_swapped_parked(panel, 0, [&] {
    seen.push_back(panel.session.seq);
    seen.push_back(panel.background_sessions.at(0).seq);
  });
  with_swapped_parked_session(panel, 0, 0, [&] { seen.push_back(panel.session.seq); });
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{2, 3, 4, 4}));
  // Every session must be back where it started, or a later swap by index would reach the wrong
  // one.
  EXPECT_EQ(panel.session.seq, 1u);
  EXPECT_EQ(panel.background_sessions[0].seq, 2u);
  EXPECT_EQ(panel.parked_projects[0].session.seq, 3u);
  EXPECT_EQ(panel.parked_projects[0].background_sessions[0].seq, 4u);
}

TEST(AgentPanelState, RouteChoiceFollowsThePanelAndItsSnapshot) {
  AgentPanel panel;
  panel.provider = SubscriptionProvider::Codex;
  panel.codex_model = "gpt-5.6-terra";
  panel.selected_account = AccountSelection{"acc", "m"};
  Account a;
  a.id = "acc";
  a.enabled = true;
  panel.accounts = {a};
  ConnectionSnapshot snap;
  snap.accounts = {{a, true}};
  snap.gh_account = "octo";
  panel.connections = snap;
  // The provider and selected account come from the panel; the Copilot sign-in can only come from
  // the snapshot's `gh_account`.
  const RouteChoice choice = route_choice(panel);
  EXPECT_EQ(choice.active_provider, SubscriptionProvider::Codex);
  EXPECT_EQ(choice.selected_account, "acc");
  EXPECT_EQ(choice.account_model, "m");
  EXPECT_TRUE(choice.option_sources.copilot_signed_in);
  EXPECT_EQ(choice.option_sources.usable_accounts.size(), 1u);
}

}  // namespace
}  // namespace mossvane
