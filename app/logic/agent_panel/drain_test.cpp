/*
 * Runs `agent_drain` pass by pass over a hand-built panel and checks which conversations got their
 * events, which prompts were launched and whether a frame was asked for. The tests put results
 * into the panel's queues or a conversation's event channel, call the drain, then look at the
 * state it left. Launches go to a recorder in the fixture, so `started` lists the display texts in
 * launch order. The hooks stay unset, so draft loading and the reporting of finished work take no
 * part.
 */
#include "agent_panel/drain.hpp"

#include <gtest/gtest.h>

#include "agent_panel/mentions.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "base/perf.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;
using testing::TestGui;

// Conversations are told apart by the number given to `new_live_session`: 1 is in front, 2 sits in
// the background, 3 and 4 belong to a parked project. It stays with the conversation as `seq`,
// which shows whether swaps were undone.
class Drain : public ::testing::Test {
 protected:
  Drain() {
    panel.session = new_live_session(1);
    // Stands in for the real launch: it marks the conversation as running and notes the display
    // text, so a start is visible without any agent process.
    panel.run_services.launch_override = [this](LiveSession& s, const RouteChoice&, LaunchArgs args,
                                                const LaunchServices&) {
      s.running = true;
      started.push_back(args.display_text);
    };
  }
  // The roster of `root` was read while it was the current workspace.
  void roster_kept(const std::filesystem::path& root) {
    // Indexing creates the entry when the root has none. With a fresh copy in place, prompts for
    // that root need not be held until one arrives.
    KeptRoster& kept = panel.roster_copies[root];
    kept.have = true;
    kept.fresh = true;
  }
  static QueuedPrompt prompt(std::string text) {
    QueuedPrompt p;
    // Copied before the move on the next line; the other way round, the display text would be
    // taken from a moved-from string.
    p.display = text;
    p.prompt = std::move(text);
    p.id = next_queued_prompt_id();
    return p;
  }

  AgentPanel panel;
  TestGui gui;
  std::vector<std::string> started;
};

TEST_F(Drain, AnIdlePassChangesNothingAndAsksForNoFrame) {
  // Without a workspace root, the steps tied to one, such as the roster request, are skipped.
  agent_drain(panel, gui.gui(), std::nullopt);
  EXPECT_EQ(gui.waker->repaints.load(), 0);
  EXPECT_TRUE(panel.session.transcript.empty());
  EXPECT_TRUE(started.empty());
  // The pass raises no flag of its own: which conversation is in front is
  // set where conversations change places.
  EXPECT_FALSE(panel.session.foreground->load());
}

TEST_F(Drain, FileIndexResultsForTheCurrentRootReachThePhones) {
  panel.phone_events = new_phone_event_channel();
  auto phone = panel.phone_events->subscribe();
  panel.file_index_root = "/projects/app";
  panel.file_index_loading = true;
  // The root does not match `file_index_root`, so the drain drops the result before it touches the
  // paths or the loading flag. The flag must stay up because the current root's index is still to
  // come.
  ASSERT_TRUE(panel.file_index_results.sender.send(FileIndexResult{"/projects/old", {"stale.txt"}}));
  agent_drain(panel, gui.gui(), std::filesystem::path("/projects/app"));
  EXPECT_TRUE(panel.file_index_loading);  // another root's result is discarded
  EXPECT_TRUE(panel.file_index_paths.empty());

  // The trailing slash is deliberate: roots are compared with `same_path`, not as strings, so this
  // still counts as the current root.
  ASSERT_TRUE(
      panel.file_index_results.sender.send(FileIndexResult{"/projects/app/", {"src/a.cpp", "README.md"}}));
  agent_drain(panel, gui.gui(), std::filesystem::path("/projects/app"));
  EXPECT_FALSE(panel.file_index_loading);
  EXPECT_EQ(panel.file_index_paths, (std::vector<std::string>{"src/a.cpp", "README.md"}));
  auto got = phone.try_recv();
  ASSERT_EQ(got.kind, PhoneRecv::Kind::Message);
  EXPECT_NE(got.text->find("FileIndex"), std::string::npos);
  EXPECT_NE(got.text->find("\"loading\":false"), std::string::npos) << *got.text;
  EXPECT_EQ(gui.waker->repaints.load(), 0);  // the job asked for its own frame
}

// The @ menu ranks the index once per query and per index, not per frame:
// a new index landing through the drain ranks again, even at the same size.
TEST_F(Drain, TheMentionMenuRanksOncePerQueryAndIndex) {
  // The trace mode and the counters are shared beyond this test, so the mode is put back at the
  // end and the counters start from a clear state.
  const PerfTraceMode mode = perf_trace_mode();
  set_perf_trace_mode(PerfTraceMode::Always);
  clear_perf_counters();
  const std::filesystem::path root = "/projects/app";
  panel.file_index_root = root;
  ASSERT_TRUE(
      panel.file_index_results.sender.send(FileIndexResult{root, {"README.md", "docs/README.md", "x"}}));
  agent_drain(panel, gui.gui(), root);
  for (int frame = 0; frame < 10; ++frame) {
    EXPECT_EQ(kept_mention_candidates(panel, "readme"),
              (std::vector<std::string>{"README.md", "docs/README.md"}));
  }
  EXPECT_EQ(perf_counter_value("mention_rank"), 1u);
  // An empty answer is kept too: three frames without a match cost one ranking, which takes the
  // counter from 1 to 2.
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(kept_mention_candidates(panel, "main").empty());
  EXPECT_EQ(perf_counter_value("mention_rank"), 2u);

  // Again three entries, so a check by size would miss the change. The drain raises
  // `file_index_generation` for each accepted result, and "main" was last answered with nothing,
  // so a stale answer would show here.
  ASSERT_TRUE(panel.file_index_results.sender.send(FileIndexResult{root, {"src/main.rs", "b", "c"}}));
  agent_drain(panel, gui.gui(), root);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(kept_mention_candidates(panel, "main"), std::vector<std::string>{"src/main.rs"});
  }
  EXPECT_EQ(perf_counter_value("mention_rank"), 3u);
  set_perf_trace_mode(mode);
}

TEST_F(Drain, BackgroundEventsApplyBehindTheForeground) {
  auto front = testing::attach_events(panel.session);
  panel.background_sessions.push_back(new_live_session(2));
  auto back = testing::attach_events(panel.background_sessions[0]);
  ASSERT_TRUE(back.send(re::Text{"hello "}));
  ASSERT_TRUE(back.send(re::Text{"there"}));
  ASSERT_TRUE(back.send(re::Notice{"note"}));
  agent_drain(panel, gui.gui(), std::nullopt);
  EXPECT_TRUE(panel.session.transcript.empty());
  EXPECT_EQ(panel.session.unseen_events, 0u);
  const LiveSession& b = panel.background_sessions[0];
  // Three events make two entries: the adjacent text pieces join into "hello there" and the notice
  // stands alone. The unseen count below is also 2, in step with the entries rather than the
  // events.
  ASSERT_EQ(b.transcript.size(), 2u);
  EXPECT_EQ(b.transcript[0].text, "hello there");
  EXPECT_EQ(b.unseen_events, 2u);
  EXPECT_EQ(b.seq, 2u);
  EXPECT_FALSE(b.foreground->load());
  EXPECT_GT(gui.waker->repaints.load(), 0);
}

TEST_F(Drain, ParkedProjectsAreServedEveryPass) {
  ParkedProject parked{new_live_session(3), {}};
  parked.session.session_root = "/projects/parked";
  parked.session.pending_kickoff =
      PendingKickoff{"waits", "waits"};  // its front cannot start a queued prompt
  parked.session.queue.push_back(prompt("parked front prompt"));
  auto parked_front = testing::attach_events(parked.session);
  parked.background_sessions.push_back(new_live_session(4));
  parked.background_sessions[0].session_root = "/projects/parked";
  parked.background_sessions[0].queue.push_back(prompt("parked background prompt"));
  // The event channel was attached before this move and goes along with the conversation, so the
  // sender still reaches it in its parked place.
  panel.parked_projects.push_back(std::move(parked));
  roster_kept("/projects/parked");
  // The current workspace's own background queue waits for its focus.
  panel.background_sessions.push_back(new_live_session(2));
  panel.background_sessions[0].queue.push_back(prompt("current background prompt"));

  ASSERT_TRUE(parked_front.send(re::Text{"parked text"}));
  agent_drain(panel, gui.gui(), std::filesystem::path("/projects/current"));
  // Three prompts are queued but one starts. The parked front is blocked by its pending kickoff,
  // and the drain's queue step walks only the parked projects, so the current workspace's
  // background prompt stays queued.
  EXPECT_EQ(started, std::vector<std::string>{"parked background prompt"});
  EXPECT_TRUE(panel.parked_projects[0].background_sessions[0].running);
  EXPECT_EQ(panel.background_sessions[0].queue.size(), 1u);
  ASSERT_FALSE(panel.parked_projects[0].session.transcript.empty());
  EXPECT_EQ(panel.parked_projects[0].session.transcript.back().text, "parked text");
  // The arrangement is as it was.
  EXPECT_EQ(panel.session.seq, 1u);
  // Each parked conversation was swapped into the front slot for its turn; the numbers prove that
  // all three are back in their own places.
  EXPECT_EQ(panel.parked_projects[0].session.seq, 3u);
  EXPECT_EQ(panel.parked_projects[0].background_sessions[0].seq, 4u);
}

TEST_F(Drain, ParkedQueueStartsCountThatProjectsTraffic) {
  // The current workspace has a main-tree writer; the parked project's
  // front conversation still starts (its admission sees its own project).
  panel.session.running = true;
  ParkedProject parked{new_live_session(3), {}};
  parked.session.session_root = "/projects/parked";
  parked.session.queue.push_back(prompt("parked front prompt"));
  panel.parked_projects.push_back(std::move(parked));
  roster_kept("/projects/parked");
  agent_drain(panel, gui.gui(), std::filesystem::path("/projects/current"));
  EXPECT_EQ(started, std::vector<std::string>{"parked front prompt"});
}

// Prompts held for the first roster copy start in the pass that brings the
// copy, wherever their conversation now sits.
TEST_F(Drain, HeldPromptsStartWhenTheirRosterCopyArrives) {
  const std::filesystem::path root = "/projects/current";
  // Puts the prompt straight among the held ones, bypassing the queue, together with the root
  // whose copy it waits for.
  const auto hold = [&](LiveSession& s, std::string text) {
    s.roster_held.push_back(
        RosterHeldPrompt{root, "m", PermissionMode::AcceptEdits, prompt(std::move(text))});
  };
  panel.background_sessions.push_back(new_live_session(2));
  hold(panel.background_sessions[0], "background");
  ParkedProject parked{new_live_session(3), {}};
  hold(parked.session, "parked");
  panel.parked_projects.push_back(std::move(parked));
  agent_drain(panel, gui.gui(), std::nullopt);
  EXPECT_TRUE(started.empty());

  // The copy carries nothing beyond its root: its arrival releases the prompts, not its content.
  ASSERT_TRUE(panel.roster_results.sender.send(RosterCopy{root, {}}));
  agent_drain(panel, gui.gui(), std::nullopt);
  // The order follows the walk over the conversations: the front one, then its background ones,
  // then each parked project.
  EXPECT_EQ(started, (std::vector<std::string>{"background", "parked"}));
  EXPECT_TRUE(panel.background_sessions[0].roster_held.empty());
  EXPECT_TRUE(panel.parked_projects[0].session.roster_held.empty());
}

TEST_F(Drain, ArmedKickoffsOfBackgroundConversationsStartWhenAdmitted) {
  panel.background_sessions.push_back(new_live_session(2));
  LiveSession& b = panel.background_sessions[0];
  b.work_root = "/projects/current";
  // The first text is the one shown, and so the one the recorder notes; the second is not checked
  // here.
  b.pending_kickoff = PendingKickoff{"hand-off", "continue"};
  b.kickoff_armed = true;
  panel.session.running = true;  // main-tree writer busy: the kickoff waits, without a note
  agent_drain(panel, gui.gui(), std::filesystem::path("/projects/current"));
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(panel.traffic_notes.empty());
  // Freeing the front conversation is enough: the waiting kickoff is tried again on the next pass,
  // with no new event needed.
  panel.session.running = false;
  agent_drain(panel, gui.gui(), std::filesystem::path("/projects/current"));
  EXPECT_EQ(started, std::vector<std::string>{"hand-off"});
  // Both the kickoff and its armed flag are cleared by the start, so a later pass finds nothing to
  // start a second time.
  EXPECT_FALSE(panel.background_sessions[0].pending_kickoff.has_value());
  EXPECT_FALSE(panel.background_sessions[0].kickoff_armed);
}

}  // namespace
}  // namespace mossvane
