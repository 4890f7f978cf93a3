#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/composer.hpp"
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "agent_panel/conversations.hpp"
#include "agent_panel/panel_jobs.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/run_events.hpp"
#include "agent_panel/traffic.hpp"
#include "roster/roster.hpp"
#include "temp_dir.hpp"
#include "tools/app/gui_control.hpp"
#include "tools/context.hpp"
#include "tools/edit/checkpoints.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {
namespace {

using testing::TestGui;

// A panel whose launches are recorded instead of started.
class Prompts : public ::testing::Test {
 protected:
  Prompts() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    panel.run_services.launch_override = [this](LiveSession& s, const RouteChoice&, LaunchArgs args,
                                                const LaunchServices&) {
      s.running = true;
      TranscriptItem user;
      user.role = TurnRole::User;
      user.text = args.display_text;
      s.transcript.push_back(user);
      launches.push_back(std::move(args));
    };
  }
  void send(std::string text) {
    run_operator_prompt(panel, tmp.path(), gui.gui(), text, text, "m", PermissionMode::AcceptEdits, {}, {},
                        {});
  }
  void keep_roster() { ASSERT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path())); }
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& t : panel.session.transcript) {
      if (t.role == TurnRole::Note) out.push_back(t.text);
    }
    return out;
  }

  testing::TempDir tmp;
  AgentPanel panel;
  TestGui gui;
  std::vector<LaunchArgs> launches;
};

TEST_F(Prompts, SubmitQueuesBehindARunElseBecomesTheKickoff) {
  submit_or_queue_prompt(panel, "one", "one!");
  ASSERT_TRUE(panel.session.pending_kickoff.has_value());
  submit_or_queue_prompt(panel, "two", "two!");
  EXPECT_EQ(panel.session.pending_kickoff->display, "two");  // replaced
  panel.session.running = true;
  submit_or_queue_prompt(panel, "three", "three!");
  ASSERT_EQ(panel.session.queue.size(), 1u);
  EXPECT_EQ(panel.session.queue[0].prompt, "three!");
  EXPECT_GT(panel.session.queue[0].id, 0u);
  EXPECT_EQ(panel.session.pending_kickoff->display, "two");
}

TEST_F(Prompts, ABusyLaneQueuesTheOperatorPromptWithOneTrafficNote) {
  keep_roster();
  panel.background_sessions.push_back(new_live_session(2));
  panel.background_sessions[0].running = true;  // a main-tree writer
  panel.session.queue_paused = true;
  send("fix it");
  send("fix it again");
  EXPECT_TRUE(launches.empty());
  ASSERT_EQ(panel.session.queue.size(), 2u);
  EXPECT_FALSE(panel.session.queue_paused);
  EXPECT_LT(panel.session.queue[0].id, panel.session.queue[1].id);
  ASSERT_EQ(panel.traffic_notes.size(), 1u);
  EXPECT_EQ(panel.traffic_notes[0], "operator prompt deferred: main-tree writer busy");
  EXPECT_EQ(notes().front(),
            "Queued in this chat \xE2\x80\x94 main-tree writer busy. It will start automatically when the "
            "lane is free.");
  for (const auto& t : panel.session.transcript) EXPECT_NE(t.role, TurnRole::User);

  // The lane frees: the queue starts in order.
  panel.background_sessions[0].running = false;
  EXPECT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].prompt, "fix it");
  EXPECT_FALSE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
}

TEST_F(Prompts, QueueStartRules) {
  keep_roster();
  LiveSession& s = panel.session;
  s.queue.push_back(QueuedPrompt{"a", "a", {}, {}, {}, 1, std::nullopt});
  EXPECT_TRUE(can_start_queued_prompt(s));
  s.queue_paused = true;
  EXPECT_FALSE(can_start_queued_prompt(s));
  s.queue.front().cross_project_origin = CrossProjectOrigin{"/x", "key", std::nullopt};
  EXPECT_TRUE(can_start_queued_prompt(s));
  for (auto flag :
       {&LiveSession::running, &LiveSession::parked_on_background, &LiveSession::awaiting_cross_project}) {
    s.*flag = true;
    EXPECT_FALSE(can_start_queued_prompt(s));
    s.*flag = false;
  }
  s.pending_kickoff = PendingKickoff{"k", "k"};
  EXPECT_FALSE(can_start_queued_prompt(s));
  s.pending_kickoff.reset();

  // A queued prompt's origin becomes the conversation's at its start.
  EXPECT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  ASSERT_TRUE(panel.session.cross_project_origin.has_value());
  EXPECT_EQ(panel.session.cross_project_origin->mission_session_id, "key");
}

// A read-only review request runs in plan mode whether it waited as the
// next prompt or in the queue; an ordinary prompt keeps the operator's mode.
TEST_F(Prompts, APlanRequestReachesTheLaunchFromTheKickoffAndTheQueue) {
  keep_roster();
  LiveSession& s = panel.session;
  s.pending_kickoff = PendingKickoff{"Review with AI", "review only", true};
  ASSERT_TRUE(start_pending_kickoff(panel, tmp.path(), gui.gui()));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_TRUE(launches[0].plan_request);
  EXPECT_EQ(launches[0].prompt, "review only");

  s.running = false;
  QueuedPrompt queued{"Review with AI", "review again", {}, {}, {}, next_queued_prompt_id(), std::nullopt};
  queued.plan_request = true;
  s.queue.push_back(queued);
  s.queue.push_back(QueuedPrompt{"plain", "plain", {}, {}, {}, next_queued_prompt_id(), std::nullopt});
  ASSERT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  s.running = false;
  ASSERT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_TRUE(launches[1].plan_request);
  EXPECT_FALSE(launches[2].plan_request);
  EXPECT_EQ(launches[2].permission_mode, PermissionMode::AcceptEdits);
}

// A kickoff that mentions files (a phone prompt, say) starts with their
// text; they are read on a job, so the frame that first meets the kickoff
// starts nothing. A kickoff that mentions none starts at once.
TEST_F(Prompts, AKickoffCarriesTheFilesItMentionsReadOffTheFrame) {
  keep_roster();
  std::ofstream(tmp.path() / "notes.md") << "The release is on Friday.\n";
  LiveSession& s = panel.session;
  s.pending_kickoff = PendingKickoff{"Phone: sum up @notes.md and @missing.md", "sum up @notes.md and @missing.md"};
  EXPECT_FALSE(start_pending_kickoff(panel, tmp.path(), gui.gui())) << "started before the files were read";
  EXPECT_TRUE(launches.empty());
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] {
    return s.pending_kickoff && s.pending_kickoff->file_contexts.has_value();
  }));
  ASSERT_TRUE(start_pending_kickoff(panel, tmp.path(), gui.gui()));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].prompt, "sum up @notes.md and @missing.md");
  ASSERT_EQ(launches[0].file_contexts.size(), 1u) << "a missing file is no context";
  EXPECT_EQ(launches[0].file_contexts[0], (FileContext{"notes.md", "The release is on Friday.\n", false}));

  s.running = false;
  s.pending_kickoff = PendingKickoff{"no files", "no files"};
  ASSERT_TRUE(start_pending_kickoff(panel, tmp.path(), gui.gui()));
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_TRUE(launches[1].file_contexts.empty());
}

// A kickoff whose file read never reports (the one worker is held) waits
// for it no longer than the bound, on the frame clock: then it starts with
// the prompt alone and says in the transcript which files it went
// without. The read's answer, coming after all, starts nothing more and
// notes nothing twice.
TEST_F(Prompts, AKickoffWhoseFileReadNeverReportsStartsWithoutTheFilesAtItsBound) {
  keep_roster();
  testing::HeldWorker held;
  ASSERT_TRUE(held.hold(panel));
  std::ofstream(tmp.path() / "notes.md") << "The release is on Friday.\n";
  LiveSession& s = panel.session;
  s.pending_kickoff = PendingKickoff{"Phone: sum up @notes.md and @plan.md", "sum up @notes.md and @plan.md"};
  const double start = gui.clock.now_seconds();
  const int delayed = gui.waker->delayed.load();
  EXPECT_FALSE(start_pending_kickoff(panel, tmp.path(), gui.gui())) << "started before the files were read";
  EXPECT_GT(gui.waker->delayed.load(), delayed) << "no frame asked for at the bound, so an idle window waits on";
  for (const double waited : {0.016, 5.0, 9.9}) {
    gui.clock.set(start + waited);
    EXPECT_FALSE(start_pending_kickoff(panel, tmp.path(), gui.gui())) << "started after " << waited << " s";
  }
  EXPECT_TRUE(launches.empty());
  EXPECT_TRUE(notes().empty());

  gui.clock.set(start + kKickoffFileReadSeconds);
  ASSERT_TRUE(start_pending_kickoff(panel, tmp.path(), gui.gui()));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].prompt, "sum up @notes.md and @plan.md");
  EXPECT_TRUE(launches[0].file_contexts.empty());
  const std::vector<std::string> said = {
      "Started without the text of @notes.md and @plan.md: the files were not read within 10 seconds."};
  EXPECT_EQ(notes(), said);

  // The read comes back after all: the worker runs the jobs in turn, so the
  // one posted behind it has run once it is joined.
  held.release();
  ASSERT_TRUE(panel.runtime->spawn_with_handle([](std::stop_token) { return 0; }).join().has_value());
  (void)testing::drain_until(panel, gui, tmp.path(), [&] { return true; });
  s.running = false;
  EXPECT_FALSE(start_pending_kickoff(panel, tmp.path(), gui.gui()));
  EXPECT_EQ(launches.size(), 1u) << "the late answer started the kickoff again";
  EXPECT_EQ(notes(), said);
}

// A queued review waits through a restart: the saved chat keeps its plan
// flag, and the restored prompt still starts read-only, while the plain
// prompt behind it keeps the operator's mode.
TEST_F(Prompts, AQueuedPlanRequestSurvivesTheSavedChat) {
  LiveSession& s = panel.session;
  s.mission_session_id = "key";
  QueuedPrompt review{"Review with AI", "review only", {}, {}, {}, next_queued_prompt_id(), std::nullopt};
  review.plan_request = true;
  s.queue.push_back(review);
  s.queue.push_back(QueuedPrompt{"plain", "plain", {}, {}, {}, next_queued_prompt_id(), std::nullopt});
  ASSERT_TRUE(save_chat_session(panel, tmp.path()));
  ASSERT_TRUE(panel.session.session_id.has_value());

  AgentPanel restored;
  restored.session = new_live_session(2);
  restored.session.foreground->store(true);
  restored.run_services.launch_override = panel.run_services.launch_override;
  ASSERT_TRUE(load_chat_session(restored, gui.gui(), tmp.path(), *panel.session.session_id));
  ASSERT_EQ(restored.session.queue.size(), 2u);
  EXPECT_TRUE(restored.session.queue[0].plan_request);
  EXPECT_FALSE(restored.session.queue[1].plan_request);
  restored.session.queue_paused = false;
  ASSERT_TRUE(testing::keep_roster_copy(restored, gui, tmp.path()));
  ASSERT_TRUE(start_next_queued_prompt(restored, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  restored.session.running = false;
  ASSERT_TRUE(start_next_queued_prompt(restored, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].prompt, "review only");
  EXPECT_TRUE(launches[0].plan_request);
  EXPECT_EQ(launches[1].prompt, "plain");
  EXPECT_FALSE(launches[1].plan_request);
  EXPECT_EQ(launches[1].permission_mode, PermissionMode::AcceptEdits);
}

TEST_F(Prompts, SteeringTakesTheFrontPromptIntoTheRun) {
  LiveSession& s = panel.session;
  const std::string long_text(120, 'x');
  const std::string for_model = long_text + std::string(queued_task_suffix());
  s.queue.push_back(QueuedPrompt{long_text, for_model, {}, {}, {}, 1, std::nullopt});
  s.queue.push_back(QueuedPrompt{"e", "second", {}, {DraftImage{"a.png", "data:"}}, {}, 2, std::nullopt});
  EXPECT_FALSE(steer_next_queued_prompt(panel));  // idle
  s.running = true;
  EXPECT_TRUE(steer_next_queued_prompt(panel));
  ASSERT_EQ(s.queue.size(), 1u);
  EXPECT_EQ(s.steer_inbox->take_texts(), std::vector<std::string>{std::string(trim_unicode(for_model))});
  // The note shows the operator's words, never the text meant for the model.
  EXPECT_EQ(notes().back(), " \xE2\x86\x92 steered next queued prompt: " + ellipsize_middle(long_text, 96));
  EXPECT_EQ(notes().back().find("[queued task]"), std::string::npos);
  EXPECT_TRUE(s.dirty);

  // The run ended and closed its inbox: the prompt stays queued.
  (void)s.steer_inbox->close();
  EXPECT_FALSE(steer_next_queued_prompt(panel));
  ASSERT_EQ(s.queue.size(), 1u);
  s.steer_inbox->reopen();
  EXPECT_TRUE(steer_next_queued_prompt(panel));
  EXPECT_EQ(s.steer_inbox->take_texts(),
            std::vector<std::string>{
                "second\n\n[1 image were queued with this prompt; they are not attached to this steer]"});

  s.queue.push_back(QueuedPrompt{"f", "f", {}, {}, {}, 3, CrossProjectOrigin{"/x", "k", std::nullopt}});
  EXPECT_FALSE(steer_next_queued_prompt(panel));  // carries another project's work
}

TEST_F(Prompts, StopCancelsTheForegroundAndTheMissionRunsOnly) {
  panel.session.running = true;
  panel.inflight_missions["qst_1"] = 1;
  panel.active_campaign = "cmp";
  panel.foreground_mission = "qst_0";
  panel.background_sessions.push_back(new_live_session(2));
  panel.background_sessions[0].running = true;
  panel.background_sessions[0].mission_id = "qst_1";
  panel.background_sessions.push_back(new_live_session(3));
  panel.background_sessions[1].running = true;
  begin_control_action(control_session(), "move", "");
  stop_running_agents(panel);
  EXPECT_TRUE(panel.session.cancel->load());
  EXPECT_TRUE(panel.background_sessions[0].cancel->load());
  EXPECT_FALSE(panel.background_sessions[1].cancel->load());
  EXPECT_FALSE(panel.active_campaign.has_value());
  EXPECT_FALSE(panel.foreground_mission.has_value());
  EXPECT_TRUE(panel.inflight_missions.empty());
  EXPECT_FALSE(control_session().active.load());
}

void write_roster(const std::filesystem::path& root, int agents) {
  std::vector<Agent> roster;
  const char* names[] = {"Ada", "Brook", "Cyd"};
  for (int i = 0; i < agents; ++i) {
    Agent a;
    a.id = std::string("agt_") + names[i];
    a.display_name = names[i];
    a.agent_class = AgentClass::Engineer;
    a.color = "#336699";
    a.sigil = "x";
    a.expertise = "build systems and compilers";
    roster.push_back(a);
  }
  ASSERT_TRUE(save_agent_roster(root, roster));
}

TEST_F(Prompts, RankingPinsOnceAndNamesTheRunnerUp) {
  write_roster(tmp.path(), 3);
  keep_roster();
  send("fix the build system compilers");
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_TRUE(launches[0].agent.has_value());
  ASSERT_TRUE(panel.session.pinned_agent.has_value());
  const auto n = notes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].rfind("\xE2\x86\x92 Assigned to " + panel.session.pinned_agent->display_name +
                           " (engineer) "
                           "\xE2\x80\x94 best fit over ",
                       0),
            0u)
      << n[0];
  // The note follows the user entry.
  ASSERT_GE(panel.session.transcript.size(), 2u);
  EXPECT_EQ(panel.session.transcript[0].role, TurnRole::User);
  EXPECT_EQ(panel.session.transcript[1].role, TurnRole::Note);

  // Pinned: no second ranking, no second note.
  const Agent pinned = *panel.session.pinned_agent;
  panel.session.running = false;
  write_roster(tmp.path(), 1);
  send("again");
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].agent, pinned);
  EXPECT_EQ(notes().size(), 1u);
}

TEST_F(Prompts, ManualPickHoldsThePromptUntilConfirmed) {
  write_roster(tmp.path(), 2);
  keep_roster();
  panel.manual_agent_pick = true;
  send("fix the build system compilers");
  EXPECT_TRUE(launches.empty());
  EXPECT_TRUE(panel.session.transcript.empty());
  ASSERT_TRUE(panel.session.pending_dispatch.has_value());
  EXPECT_EQ(panel.session.pending_dispatch->candidates.size(), 2u);
  EXPECT_EQ(panel.session.pending_dispatch->roster.size(), 2u);
  // Held: the queue and non-phone work wait for the pick.
  EXPECT_EQ(admission_defer_reason(panel, run_request::OperatorPrompt{false}),
            DeferReason::DispatchConfirmationWaiting);
  const Agent choice = panel.session.pending_dispatch->candidates[1];
  EXPECT_TRUE(confirm_pending_dispatch(panel, gui.gui(), choice));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].agent, choice);
  EXPECT_FALSE(panel.session.pending_dispatch.has_value());

  // Confirmed with no agent: it starts without one instead of asking again.
  panel.session = new_live_session(2);
  send("fix the build system compilers");
  ASSERT_TRUE(panel.session.pending_dispatch.has_value());
  EXPECT_TRUE(confirm_pending_dispatch(panel, gui.gui(), std::nullopt));
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_FALSE(launches[1].agent.has_value());
  EXPECT_FALSE(panel.session.pending_dispatch.has_value());
}

TEST_F(Prompts, ASingleFittingAgentStartsWithoutANote) {
  write_roster(tmp.path(), 1);
  keep_roster();
  panel.manual_agent_pick = true;
  send("fix the build system compilers");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_TRUE(notes().empty());
}

// The roster is read by a job, never by the prompt. A prompt sent before
// the first copy is back waits for it rather than start without an agent;
// prompts sent meanwhile wait behind it and nothing else starts first. The
// copy's frame starts the first, ranked, and queues the rest in order; a
// run end has the copy read again.
TEST_F(Prompts, PromptsSentBeforeTheFirstRosterCopyWaitForIt) {
  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  write_roster(tmp.path(), 3);
  send("fix the build system compilers");
  send("and then the linker");
  EXPECT_TRUE(launches.empty());
  EXPECT_TRUE(panel.session.transcript.empty());
  ASSERT_EQ(panel.session.roster_held.size(), 2u);
  EXPECT_TRUE(panel.roster_copies.at(tmp.path()).loading);
  // Lower-priority work counts them as waiting prompts.
  EXPECT_EQ(admission_defer_reason(panel, run_request::PhonePrompt{}), DeferReason::OperatorPromptWaiting);
  // Neither an older queued prompt nor a kickoff goes in front of them.
  panel.session.queue.push_back(QueuedPrompt{"older", "older", {}, {}, {}, next_queued_prompt_id(), {}});
  EXPECT_FALSE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  panel.session.pending_kickoff = PendingKickoff{"kick", "kick"};
  EXPECT_FALSE(start_pending_kickoff(panel, tmp.path(), gui.gui()));
  panel.session.pending_kickoff.reset();

  worker.release();
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] { return !launches.empty(); }));
  EXPECT_TRUE(panel.session.roster_held.empty());
  EXPECT_EQ(panel.roster_cache.size(), 3u);
  EXPECT_EQ(panel.roster_cache_root, tmp.path());
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].prompt, "fix the build system compilers");
  ASSERT_TRUE(launches[0].agent.has_value());
  EXPECT_EQ(launches[0].agent->expertise, "build systems and compilers");
  EXPECT_EQ(panel.session.pinned_agent, launches[0].agent);
  ASSERT_EQ(panel.session.queue.size(), 2u);
  EXPECT_EQ(panel.session.queue[0].prompt, "and then the linker");
  EXPECT_EQ(panel.session.queue[1].prompt, "older");

  // The run ends: the roster is read again and the queue goes on in order.
  write_roster(tmp.path(), 1);
  auto events = testing::attach_events(panel.session);
  ASSERT_TRUE(events.send(remote_event::End{"EndTurn", {}}));
  ASSERT_TRUE(testing::drain_until(panel, gui, tmp.path(), [&] {
    return !panel.session.running && panel.roster_copies.at(tmp.path()).fresh &&
           panel.roster_cache.size() == 1u;
  }));
  EXPECT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[1].prompt, "and then the linker");
  EXPECT_EQ(launches[1].agent, launches[0].agent);
}

// A roster that cannot be read any more (the runtime has stopped) holds
// nothing back: the prompt starts without an agent.
TEST_F(Prompts, WithNoRosterReadPossibleThePromptStartsAtOnce) {
  panel.runtime = std::make_shared<AgentRuntime>(AgentRuntime::Options{});
  panel.runtime->shutdown();
  write_roster(tmp.path(), 3);
  send("fix the build system compilers");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_FALSE(launches[0].agent.has_value());
  EXPECT_TRUE(panel.session.roster_held.empty());
}

// Each queued prompt answers to the conversation that handed it over: the
// run of each reports its end to its own origin, also when the first had to
// wait for the roster copy while the second stayed queued.
TEST_F(Prompts, EachQueuedPromptReportsToItsOwnOrigin) {
  struct Origin {
    std::string project;
    std::string key;
  };
  std::vector<Origin> origins;
  for (const std::string name : {"alpha", "beta"}) {
    LiveSession home = new_live_session(origins.size() + 2);
    std::filesystem::create_directories(tmp.path() / name);
    home.session_root = tmp.path() / name;
    origins.push_back({name == "alpha" ? "api" : "web", home.mission_session_id});
    panel.background_sessions.push_back(std::move(home));
  }
  for (std::size_t i = 0; i < origins.size(); ++i) {
    QueuedPrompt p;
    p.display = p.prompt = "task " + origins[i].project;
    p.id = next_queued_prompt_id();
    p.cross_project_origin = CrossProjectOrigin{panel.background_sessions[i].session_root.value(),
                                                origins[i].key, tmp.path() / origins[i].project};
    panel.session.queue.push_back(std::move(p));
  }
  panel.session.queue_paused = true;  // work handed over starts all the same

  testing::HeldWorker worker;
  ASSERT_TRUE(worker.hold(panel));
  EXPECT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  EXPECT_TRUE(launches.empty());  // waits for the roster copy
  EXPECT_FALSE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
  worker.release();
  ASSERT_TRUE(testing::drain_until(panel, gui, std::nullopt, [&] { return !launches.empty(); }));

  for (std::size_t i = 0; i < origins.size(); ++i) {
    SCOPED_TRACE(origins[i].project);
    if (i > 0) {
      EXPECT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), "m", PermissionMode::AcceptEdits));
    }
    ASSERT_EQ(launches.size(), i + 1);
    EXPECT_EQ(launches[i].prompt, "task " + origins[i].project);
    auto events = testing::attach_events(panel.session);
    ASSERT_TRUE(events.send(remote_event::End{"EndTurn", {}}));
    apply_run_event(panel, gui.gui(), tmp.path(), true);
    ASSERT_FALSE(panel.session.running);
    for (std::size_t j = 0; j < origins.size(); ++j) {
      const LiveSession& home = panel.background_sessions[j];
      const bool told = j <= i;
      ASSERT_EQ(home.transcript.size(), told ? 1u : 0u) << j;
      if (told) {
        EXPECT_EQ(home.transcript[0].text, "Cross-project work in " + origins[j].project + " finished.");
      }
    }
  }
  EXPECT_TRUE(panel.session.queue.empty());
}

// The rewind watermark of a prompt is the conversation's checkpoint counter:
// seeded once from the index by a job, raised by the runs' tools.
TEST_F(Prompts, TheCheckpointWatermarkComesFromTheCounter) {
  const std::string key = panel.session.mission_session_id;
  ASSERT_TRUE(save_checkpoint(tmp.path(), key, "a.txt", "one"));
  ASSERT_TRUE(save_checkpoint(tmp.path(), key, "a.txt", "two"));
  // Before the seed is back the prompt records no watermark: a too-low one
  // would have a rewind undo earlier turns' edits.
  EXPECT_FALSE(new_user_turn(panel, tmp.path(), "x", {}, {}).checkpoint_watermark.has_value());
  ASSERT_TRUE(
      testing::drain_until(panel, gui, tmp.path(), [&] { return panel.session.checkpoint_known->load(); }));
  EXPECT_EQ(panel.session.latest_checkpoint->load(), 2u);
  EXPECT_TRUE(panel.session.checkpoint_seeded);
  // The frames above also asked for the roster, which may still be on its
  // way: without it the prompt would wait for it instead of starting.
  keep_roster();
  send("go");
  ASSERT_EQ(panel.session.transcript.size(), 1u);
  EXPECT_EQ(panel.session.transcript[0].checkpoint_watermark, 2u);
  // A tool's save raises the counter the conversation shares with its run.
  ToolContext context;
  context.brain_root = tmp.path();
  context.workspace_root = tmp.path();
  context.session_id = key;
  context.checkpoint_seq = panel.session.latest_checkpoint;
  { std::ofstream(tmp.path() / "a.txt") << "three"; }
  checkpoint_before_write(context, "a.txt", tmp.path() / "a.txt");
  EXPECT_EQ(panel.session.latest_checkpoint->load(), 3u);
  EXPECT_EQ(new_user_turn(panel, tmp.path(), "y", {}, {}).checkpoint_watermark, 3u);
  // Restore checkpoints the content it replaces: the counter follows.
  ASSERT_TRUE(restore_checkpoint(tmp.path(), tmp.path(), key, 1, panel.session.latest_checkpoint.get()));
  EXPECT_EQ(panel.session.latest_checkpoint->load(), 4u);
  EXPECT_EQ(new_user_turn(panel, tmp.path(), "z", {}, {}).checkpoint_watermark, 4u);
}

TEST_F(Prompts, AnIsolatedConversationUsesItsWorktreeAndSlots) {
  keep_roster();
  panel.session.isolated = true;
  panel.session.work_root = tmp.path() / "wt";
  panel.background_sessions.push_back(new_live_session(2));
  panel.background_sessions[0].running = true;  // main-tree writer: no matter
  send("work");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].working_folder, tmp.path() / "wt");
  EXPECT_EQ(launches[0].project_folder, tmp.path());
}

TEST_F(Prompts, DocumentsTakeTheirFileContextsText) {
  std::vector<DocumentRecord> docs = {{"a", "src/a.txt", DocumentSource::Workspace, 0, 0, std::nullopt},
                                      {"b", "b.txt", DocumentSource::Paste, 3, 1, std::string("own")}};
  const auto filled = fill_document_texts(docs, {{"src/a.txt", "one\ntwo", false}, {"b.txt", "x", false}});
  EXPECT_EQ(filled[0].text, std::optional<std::string>("one\ntwo"));
  EXPECT_EQ(filled[0].char_count, 7u);
  EXPECT_EQ(filled[0].line_count, 2u);
  EXPECT_EQ(filled[1].text, std::optional<std::string>("own"));
}

}  // namespace
}  // namespace mossvane
