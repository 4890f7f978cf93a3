// The waiting-run launcher: the automation rules on a clock the test sets,
// and real runs through the panel to the scripted model server (an
// automation, a background job's wake-up, phone prompts) and to a stand-in
// Copilot agent that must wait for the MCP trust answer.
#include "agent_panel/waiting_runs.hpp"

#include <gtest/gtest.h>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "base/time.hpp"
#include "config_sandbox.hpp"
#include "fake_copilot.hpp"
#include "mcp/config.hpp"
#include "mcp/trust.hpp"
#include "temp_dir.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

using testing::ChatStream;
using testing::TestGui;
using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

// The parse result is dereferenced unchecked, so the text must be a well-formed RFC 3339 time; the
// fixed literals of these tests are.
SysClock::time_point at(const std::string& text) { return *parse_rfc3339(text); }

// The title and prompt are built from `a.id`, not from `id`, which has been moved away by then.
// Two automations with different ids therefore differ in every text a test searches for: id "a1"
// gives "Nightly a1" and "check the build of a1". Leaving out `last_run` means the automation has
// never run.
Automation make_automation(std::string id, Schedule schedule, std::optional<std::string> last_run = {}) {
  Automation a;
  a.id = std::move(id);
  a.title = "Nightly " + a.id;
  a.prompt = "check the build of " + a.id;
  a.schedule = std::move(schedule);
  a.last_run = std::move(last_run);
  return a;
}
// The interval is in seconds, so 3600 is one hour; the hour, minute and time text stay empty
// because this kind does not use them.
Schedule every(std::uint64_t secs) { return Schedule{Schedule::Kind::Every, secs, 0, 0, {}}; }
// Hour and minute are passed on without a range check, which lets the table below build a schedule
// at hour 24.
Schedule daily(std::uint32_t hour, std::uint32_t minute) {
  return Schedule{Schedule::Kind::DailyAt, 0, hour, minute, {}};
}
// The time stays text and is not parsed here, so a case can also hold one that no parser accepts,
// such as "soon".
Schedule once(std::string when) { return Schedule{Schedule::Kind::Once, 0, 0, 0, std::move(when)}; }

// One row of the table: the automation as stored, the moment the panel itself last fired it (none
// if it never did), the current time and the expected answer.
struct DueCase {
  const char* what;
  Automation automation;
  std::optional<SysClock::time_point> fired_at;
  const char* now;
  bool due;
};

// The rows with a panel fire time show that the later of the two times counts. With lastRun 07:00
// and a fire at 09:59:50, an hourly automation is not due at 10:00, because only 10 seconds have
// passed. With a fire at 09:00 and lastRun 09:58, one that runs every 60 seconds is due, because
// 120 seconds have passed.
TEST(AutomationDue, Rules) {
  const std::vector<DueCase> cases = {
      {"every, never run", make_automation("a", every(3600)), std::nullopt, "2026-03-02T10:00:00Z", true},
      {"every, ran 59 minutes ago", make_automation("a", every(3600), "2026-03-02T09:01:00Z"), std::nullopt,
       "2026-03-02T10:00:00Z", false},
      {"daily 09:30, ran yesterday 09:31, before 09:30",
       make_automation("a", daily(9, 30), "2026-03-01T09:31:00Z"), std::nullopt, "2026-03-02T09:29:59Z", false},
      {"daily 09:30, ran yesterday 09:31, at 09:30",
       make_automation("a", daily(9, 30), "2026-03-01T09:31:00Z"), std::nullopt, "2026-03-02T09:30:00Z", true},
      {"daily 09:30, ran today 09:30:05", make_automation("a", daily(9, 30), "2026-03-02T09:30:05Z"),
       std::nullopt, "2026-03-02T23:00:00Z", false},
      {"daily at hour 24", make_automation("a", daily(24, 0)), std::nullopt, "2026-03-02T23:59:00Z", false},
      {"once, passed, never run", make_automation("a", once("2026-03-01T00:00:00Z")), std::nullopt,
       "2026-03-02T10:00:00Z", true},
      {"once, with a lastRun", make_automation("a", once("2026-03-01T00:00:00Z"), "2026-03-01T00:00:01Z"),
       std::nullopt, "2026-03-02T10:00:00Z", false},
      {"once, unparsable", make_automation("a", once("soon")), std::nullopt, "2026-03-02T10:00:00Z", false},
      // The panel fired it 10 s ago but the run never wrote lastRun.
      {"every, fired by the panel, no lastRun", make_automation("a", every(3600)),
       at("2026-03-02T09:59:50Z"), "2026-03-02T10:00:00Z", false},
      {"every, fired after an old lastRun", make_automation("a", every(3600), "2026-03-02T07:00:00Z"),
       at("2026-03-02T09:59:50Z"), "2026-03-02T10:00:00Z", false},
      {"every, lastRun later than the panel's fire", make_automation("a", every(60), "2026-03-02T09:58:00Z"),
       at("2026-03-02T09:00:00Z"), "2026-03-02T10:00:00Z", true},
      {"daily, fired today by the panel", make_automation("a", daily(9, 30), "2026-03-01T09:31:00Z"),
       at("2026-03-02T09:30:02Z"), "2026-03-02T12:00:00Z", false},
  };
  for (const DueCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and `what` names the
    // row that failed.
    EXPECT_EQ(automation_due_for_panel(c.automation, c.fired_at, at(c.now)), c.due) << c.what;
  }
}

TEST(AutomationDue, RunPromptAndShortIds) {
  Automation a = make_automation("x", every(60));
  // A title of nothing but spaces counts as missing, so the heading falls back to the word
  // "Automation".
  a.title = "  ";
  const std::string prompt = automation_run_prompt(a);
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix
  // and not just that the text occurs.
  EXPECT_EQ(prompt.rfind("[scheduled automation: Automation]\nYou are running a scheduled automation.", 0), 0u)
      << prompt;
  EXPECT_NE(prompt.find("\n\ncheck the build of x"), std::string::npos);
  // An id of 10 characters comes back whole, while the one of 21 characters below must come back
  // shorter. The exact cut is left open.
  EXPECT_EQ(short_id_label("auto-12345"), "auto-12345");
  EXPECT_EQ(short_id_label("automation-0123456789").size() < std::string("automation-0123456789").size(), true);
}

// Drives the launcher frame by frame against a scripted model server. Two clocks are at work:
// `gui.clock` moves with each frame and paces the ticks, while `utc` decides whether a schedule is
// due and stays at 10:00 unless a test changes it.
class WaitingRuns : public ::testing::Test {
 protected:
  // The conversation's work, brain and session roots all point at the temporary directory, so the
  // automations, jobs and trust answers of a test are read and written there. The roster copy must
  // be in place before the first launch, because the launcher ranks agents from that copy and
  // reads no roster file.
  WaitingRuns() {
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    panel.session.work_root = tmp.path();
    panel.session.brain_root = tmp.path();
    panel.session.session_root = tmp.path();
    testing::route_panel_to(panel, server, gui);
    EXPECT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path()));
  }
  // Shut down here, while all members still exist, so that jobs on the runtime do not outlive the
  // panel, server and directory they work with.
  ~WaitingRuns() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  // `utc_now` captures the fixture and reads `utc` at each call, so a changed `utc` would show in
  // the next frame without new inputs.
  WaitingRunsInputs inputs() {
    WaitingRunsInputs in;
    in.root = tmp.path();
    in.model_text = "scripted-model";
    in.utc_now = [this] { return utc; };
    return in;
  }
  // Frames of drain and launcher until `done` holds.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    // The limit is real time on the steady clock, since the server and the jobs run in real time;
    // the gui clock is simulated and would say nothing about how long they have had.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // The drain comes first because it makes the wake-up kickoff of an ended job, which the
      // launcher can then start in the same frame.
      agent_drain(panel, gui.gui(), tmp.path());
      // The launcher stands on the left of `||` so that it runs in every frame, even after
      // `launched` has become true. The flag stays true once any frame has started a kickoff.
      launched = launch_waiting_runs(panel, gui.gui(), inputs()) || launched;
      if (done()) return true;
      // Eight frames of 0.25 make up the 2 seconds of one automation tick.
      gui.clock.advance(0.25);
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  static std::size_t count_role(const LiveSession& s, TurnRole role) {
    return static_cast<std::size_t>(std::count_if(s.transcript.begin(), s.transcript.end(),
                                                  [&](const TranscriptItem& i) { return i.role == role; }));
  }
  // All three conditions are needed: `!running` alone would also hold before a run has begun, and
  // a run that has ended may still have end tickets to work off.
  static bool idle(const LiveSession& s) { return !s.running && s.run_ended && s.run_end_tickets.empty(); }

  // Members are destroyed in reverse order, so the gui and the panel go before the server, the
  // directory and the configuration sandbox they depend on.
  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  testing::ScriptedModelServer server;
  AgentPanel panel;
  TestGui gui;
  SysClock::time_point utc = at("2026-03-02T10:00:00Z");
  bool launched = false;
};

TEST_F(WaitingRuns, DueAutomationsRunOneAtATimeAndAFailedOneIsNotFiredAgain) {
  server.push(ChatStream().text("first checked").finish("stop").done());
  server.push(ChatStream().text("second checked").finish("stop").done());
  // Both are hourly and have never run, so both are due at the first tick; only the rule of one at
  // a time keeps the second back.
  ASSERT_TRUE(save_automations(tmp.path(), {make_automation("a1", every(3600)), make_automation("a2", every(3600))})
                  .has_value());

  ASSERT_TRUE(frames_until([&] { return panel.background_sessions.size() == 1; }));
  // The reference is used only until more frames run. After that the checks index the list again,
  // since a frame may change it.
  LiveSession& first = panel.background_sessions[0];
  EXPECT_EQ(first.automation_key, std::optional<std::string>("a1"));
  EXPECT_TRUE(panel.automation_fires.contains("a1"));
  ASSERT_FALSE(panel.session.transcript.empty());
  EXPECT_EQ(panel.session.transcript.back().text,
            "Automation \"Nightly a1\" is due \xE2\x80\x94 starting a background run (a1).");
  ASSERT_TRUE(frames_until([&] { return idle(panel.background_sessions[0]); }));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_NE(server.requests()[0].body.find("[scheduled automation: Nightly a1]"), std::string::npos);

  // The run never wrote lastRun. While its conversation stays open nothing
  // else fires, however many ticks pass.
  for (int i = 0; i < 12; ++i) ASSERT_FALSE(frames_until([] { return false; }, 30ms));
  // Ten seconds on the gui clock are worth several ticks, so a missing tick cannot be why nothing
  // fires in the frames that follow.
  gui.clock.advance(10);
  ASSERT_FALSE(frames_until([&] { return panel.background_sessions.size() > 1; }, 1500ms));
  EXPECT_EQ(server.requests().size(), 1u);

  // Closed: the second fires next; the first, fired a moment ago, does not.
  panel.background_sessions.clear();
  ASSERT_TRUE(frames_until([&] { return panel.background_sessions.size() == 1; }));
  EXPECT_EQ(panel.background_sessions[0].automation_key, std::optional<std::string>("a2"));
  ASSERT_TRUE(frames_until([&] { return idle(panel.background_sessions[0]); }));
  panel.background_sessions.clear();
  gui.clock.advance(10);
  // Both automations have now been fired and `utc` still reads 10:00. Counting the panel's fire as
  // the last run, no part of their hour has passed, so an empty background list alone must not
  // start them again.
  ASSERT_FALSE(frames_until([&] { return !panel.background_sessions.empty(); }, 1500ms));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(WaitingRuns, AnEndedBackgroundJobWakesTheIdleChatWithANote) {
  server.push(ChatStream().text("the job is done").finish("stop").done());
  // The job is registered under the foreground conversation's session id, which ties its end to
  // this chat and not to another one.
  ASSERT_TRUE(spawn_background_job(tmp.path(), tmp.path(), panel.session.mission_session_id,
                                   "sleep 0.2; echo built", std::nullopt));
  ASSERT_TRUE(frames_until([&] { return panel.session.running; }, 20s));
  EXPECT_TRUE(launched);
  // A wake-up is not something the operator said, so it must not show as a user turn; the chat
  // shows a note with the job's command instead.
  EXPECT_EQ(count_role(panel.session, TurnRole::User), 0u);
  const auto note = std::find_if(panel.session.transcript.begin(), panel.session.transcript.end(),
                                 [](const TranscriptItem& i) { return i.role == TurnRole::Note; });
  ASSERT_NE(note, panel.session.transcript.end());
  EXPECT_NE(note->text.find("$ sleep 0.2; echo built"), std::string::npos) << note->text;
  ASSERT_TRUE(frames_until([&] { return idle(panel.session); }));
  EXPECT_EQ(count_role(panel.session, TurnRole::User), 0u);
  ASSERT_EQ(server.requests().size(), 1u);
  // The model does get the wake-up text in its request, although the transcript shows only the
  // note.
  EXPECT_NE(server.requests()[0].body.find("[automatic wakeup]"), std::string::npos);
}

TEST_F(WaitingRuns, APhoneDispatchRunsAsACommandAndTheNextPromptBecomesTheKickoff) {
  server.push(ChatStream().text("readme written").finish("stop").done());
  panel.remote_hub = std::make_shared<RemoteHub>();
  // The blank prompt must leave no trace: of the four recorded here, one becomes a dispatch, one a
  // run and one keeps waiting.
  ASSERT_TRUE(record_phone_request(*panel.remote_hub, ClientFrame(client_frame::Prompt{"   ", {}})));
  ASSERT_TRUE(
      record_phone_request(*panel.remote_hub, ClientFrame(client_frame::Prompt{"/dispatch Engineer: add tests", {}})));
  ASSERT_TRUE(record_phone_request(*panel.remote_hub, ClientFrame(client_frame::Prompt{"write the readme", {}})));
  ASSERT_TRUE(record_phone_request(*panel.remote_hub, ClientFrame(client_frame::Prompt{"then the changelog", {}})));

  // A single launcher call without a drain, so everything checked below happened within one frame.
  // The slash command does not use up that frame's one kickoff.
  launched = launch_waiting_runs(panel, gui.gui(), inputs());
  EXPECT_TRUE(launched);
  ASSERT_EQ(panel.dispatch_queue.size(), 1u);
  EXPECT_EQ(panel.dispatch_queue.front().specialist, "Engineer");
  EXPECT_EQ(panel.dispatch_queue.front().task, "add tests");
  EXPECT_TRUE(panel.session.running);
  ASSERT_EQ(count_role(panel.session, TurnRole::User), 1u);
  const auto user = std::find_if(panel.session.transcript.begin(), panel.session.transcript.end(),
                                 [](const TranscriptItem& i) { return i.role == TurnRole::User; });
  // The transcript marks where the prompt came from with "Phone: ".
  EXPECT_EQ(user->text, "Phone: write the readme");
  // The last one waits its turn, in order.
  ASSERT_EQ(panel.phone_prompt_queue.size(), 1u);
  EXPECT_EQ(panel.phone_prompt_queue.front().text, "then the changelog");
  ASSERT_TRUE(frames_until([&] { return idle(panel.session) && !server.requests().empty(); }));
  EXPECT_NE(server.requests()[0].body.find("write the readme"), std::string::npos);
  // The dispatch is only queued at this point, so its task must not leak into the request of the
  // conversation's own run.
  EXPECT_EQ(server.requests()[0].body.find("add tests"), std::string::npos);
}

TEST_F(WaitingRuns, ACopilotRunWaitsForTheMcpTrustAnswer) {
  testing::FakeCopilot copilot;
  // The script holds one turn, a piece of text followed by the idle event that ends it.
  copilot.set_scenario(Json{{"turns", Json::array({Json::array({testing::FakeCopilot::delta("copilot here"),
                                                                testing::FakeCopilot::idle()})})}});
  // With the account cleared and the provider set, the run takes the Copilot route to the fake
  // program instead of the scripted server.
  panel.selected_account.reset();
  panel.provider = SubscriptionProvider::Copilot;
  panel.run_services.launch.pass_through.copilot_client.program = copilot.program().string();
  McpServerConfig server_config;
  server_config.name = "files";
  server_config.command = "npx";
  server_config.args = {"-y", "files-server"};
  // The server is saved in the project but not yet trusted, which is what raises the question.
  ASSERT_TRUE(save_mcp_config(tmp.path(), {server_config}).has_value());

  panel.session.pending_kickoff = PendingKickoff{"look around", "look around"};
  (void)launch_waiting_runs(panel, gui.gui(), inputs());
  // Held: marked running, nothing sent to the agent, the question asked.
  EXPECT_TRUE(panel.session.running);
  ASSERT_TRUE(frames_until([&] { return panel.mcp_trust.open; }));
  ASSERT_EQ(panel.mcp_trust.rows.size(), 1u);
  EXPECT_EQ(panel.mcp_trust.rows[0].server.name, "files");
  // Further drains with the question still open must not let the prompt through.
  for (int i = 0; i < 5; ++i) agent_drain(panel, gui.gui(), tmp.path());
  EXPECT_TRUE(copilot.received_of("session.send").empty());
  EXPECT_EQ(panel.held_copilot_launches.size(), 1u);

  AgentRuntime& runtime = ensure_agent_runtime(panel);
  // `trust_and_run` hands over a plain job, while the runtime starts callables that take a stop
  // token; the wrapper joins the two and ignores the token.
  trust_and_run(panel.mcp_trust, [&runtime](std::function<void()> job) {
    return runtime.spawn([job = std::move(job)](std::stop_token) { job(); });
  });
  ASSERT_TRUE(frames_until([&] { return panel.held_copilot_launches.empty(); }));
  // The answer is also stored for the project, not just used to release this one launch.
  EXPECT_TRUE(mcp_server_is_trusted(tmp.path(), server_config));
  ASSERT_TRUE(frames_until([&] { return idle(panel.session); }, 30s));
  EXPECT_FALSE(copilot.received_of("session.send").empty());
  const auto reply = std::find_if(panel.session.transcript.begin(), panel.session.transcript.end(),
                                  [](const TranscriptItem& i) { return i.role == TurnRole::Assistant; });
  ASSERT_NE(reply, panel.session.transcript.end());
  EXPECT_NE(reply->text.find("copilot here"), std::string::npos);
}

// The same kind of untrusted server is configured as in the Copilot test, but the run goes to the
// scripted server. It must start in the first launcher call, without even beginning a trust check.
TEST_F(WaitingRuns, OtherRoutesNeverWaitForTheTrustAnswer) {
  server.push(ChatStream().text("ok").finish("stop").done());
  McpServerConfig server_config;
  server_config.name = "files";
  server_config.command = "npx";
  ASSERT_TRUE(save_mcp_config(tmp.path(), {server_config}).has_value());
  panel.session.pending_kickoff = PendingKickoff{"go", "go"};
  ASSERT_TRUE(launch_waiting_runs(panel, gui.gui(), inputs()));
  EXPECT_TRUE(panel.held_copilot_launches.empty());
  EXPECT_FALSE(panel.mcp_trust.checking);
  ASSERT_TRUE(frames_until([&] { return idle(panel.session); }));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace mossvane
