// Real runs through the panel: prompts go through `run_operator_prompt` to
// the scripted model server, and the panel drains their events frame by
// frame with a frame clock and stopwatch the test moves.
#include <gtest/gtest.h>

#include <fstream>

#include "agent_panel/panel_test_support.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "agent_panel/run_events.hpp"
#include "agent_panel/traffic.hpp"
#include "config_sandbox.hpp"
#include "run/main_tree_writer.hpp"
#include "sessions/run_telemetry.hpp"
#include "temp_dir.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;
using testing::ChatStream;
using testing::ModelTurn;
using testing::TestGui;
using namespace std::chrono_literals;

std::size_t count_role(const LiveSession& s, TurnRole role) {
  return static_cast<std::size_t>(std::count_if(s.transcript.begin(), s.transcript.end(),
                                                [&](const TranscriptItem& i) { return i.role == role; }));
}

const TranscriptItem* last_of(const LiveSession& s, TurnRole role) {
  for (auto it = s.transcript.rbegin(); it != s.transcript.rend(); ++it) {
    if (it->role == role) return &*it;
  }
  return nullptr;
}

std::vector<std::string> telemetry_lines(const std::filesystem::path& root) {
  std::ifstream in(run_telemetry_path(root));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class LiveRuns : public ::testing::Test {
 protected:
  LiveRuns() {
    tmp.write("notes.txt", "the file's words\n");
    panel.session = new_live_session(1);
    panel.session.foreground->store(true);
    testing::route_panel_to(panel, server, gui);
    EXPECT_TRUE(testing::keep_roster_copy(panel, gui, tmp.path()));
  }
  ~LiveRuns() override {
    if (panel.runtime) panel.runtime->shutdown();
  }
  void send(const std::string& text, const std::filesystem::path& root) {
    run_operator_prompt(panel, root, gui.gui(), text, text, current_model_id(panel), PermissionMode::Bypass,
                        {}, {}, {});
  }
  void send(const std::string& text) { send(text, tmp.path()); }
  bool drain_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    return testing::drain_until(panel, gui, tmp.path(), done, limit);
  }
  // Its run has ended and the run end's job has been applied.
  bool ended(const LiveSession& s) const { return !s.running && s.run_ended && s.run_end_tickets.empty(); }

  testing::ConfigSandbox sandbox;
  testing::TempDir tmp;
  testing::ScriptedModelServer server;
  AgentPanel panel;
  TestGui gui;
};

TEST_F(LiveRuns, ThreeHundredFragmentsBecomeOneAnswerOverSeveralDrains) {
  ChatStream stream;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    stream.text(std::to_string(i % 10));
    expected += std::to_string(i % 10);
  }
  server.push(stream.finish("stop").usage(1000, 200).done());
  send("count for me");
  ASSERT_TRUE(panel.session.running);
  // Let the whole reply queue up before the first frame.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (panel.session.events.size() < 300 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_GE(panel.session.events.size(), 300u);

  int frames_with_text = 0;
  std::size_t last_len = 0;
  ASSERT_TRUE(drain_until([&] {
    const TranscriptItem* answer = last_of(panel.session, TurnRole::Assistant);
    if (answer && answer->text.size() > last_len) {
      ++frames_with_text;
      last_len = answer->text.size();
    }
    return ended(panel.session);
  }));
  EXPECT_GE(frames_with_text, 3);  // 128 events at most per frame
  // One answer (the launch's empty placeholder stays empty: the run's hook
  // notes came between).
  EXPECT_EQ(
      std::count_if(panel.session.transcript.begin(), panel.session.transcript.end(),
                    [](const TranscriptItem& i) { return i.role == TurnRole::Assistant && !i.text.empty(); }),
      1);
  EXPECT_EQ(last_of(panel.session, TurnRole::Assistant)->text, expected);

  // The end: status line, the run record and one telemetry line.
  const TranscriptItem* summary = last_of(panel.session, TurnRole::Summary);
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->text.rfind("completed \xC2\xB7 ", 0), 0u) << summary->text;
  EXPECT_NE(summary->text.find("Scripted \xC2\xB7 scripted-model"), std::string::npos) << summary->text;
  ASSERT_TRUE(summary->run_record.has_value());
  EXPECT_EQ(summary->run_record->stop_reason, "EndTurn");
  EXPECT_EQ(summary->run_record->tokens_out, 200u);
  const auto lines = telemetry_lines(tmp.path());
  ASSERT_EQ(lines.size(), 1u);
  const auto telemetry = parse_run_telemetry_line(lines[0]);
  ASSERT_TRUE(telemetry.has_value());
  EXPECT_EQ(telemetry->stop_reason, "EndTurn");
  EXPECT_EQ(telemetry->tokens_total, 1200u);
  // The model history holds the exchange.
  ASSERT_GE(panel.session.api_messages.size(), 2u);
}

TEST_F(LiveRuns, AToolCallBecomesAFinishedToolItem) {
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Read", R"({"file_path":"notes.txt"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("It says words.").finish("stop").done());
  send("read notes.txt");
  ASSERT_TRUE(drain_until([&] { return ended(panel.session); }));
  const TranscriptItem* tool = last_of(panel.session, TurnRole::Tool);
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(tool->tool.has_value());
  EXPECT_EQ(tool->tool->name, "Read");
  EXPECT_TRUE(tool->tool->ok);
  EXPECT_TRUE(tool->tool->ms.has_value());
  EXPECT_NE(tool->tool->result.find("the file's words"), std::string::npos);
  ASSERT_TRUE(tool->tool->raw_arguments.has_value());
  EXPECT_NE(tool->tool->raw_arguments->find("notes.txt"), std::string::npos);
  EXPECT_EQ(last_of(panel.session, TurnRole::Summary)->run_record->tool_calls, 1u);
  EXPECT_NE(last_of(panel.session, TurnRole::Summary)->text.find("1 tools"), std::string::npos);
}

TEST_F(LiveRuns, ARejectedSignInOnEachRouteOffersItsRecovery) {
  struct Row {
    SubscriptionProvider provider;
    const char* body;
    AuthRecovery recovery;
  };
  const std::vector<Row> rows = {
      {SubscriptionProvider::Grok, R"({"error":"OAuth access token expired"})", AuthRecovery::Grok},
      {SubscriptionProvider::Codex, R"({"error":"ChatGPT session expired"})", AuthRecovery::Codex},
      {SubscriptionProvider::Copilot, R"({"error":"GitHub Copilot token rejected"})", AuthRecovery::Copilot},
  };
  auto worker = std::make_shared<RunStartServices>(*panel.run_services.launch.worker);
  const std::string base = server.chat_base_url();
  worker->endpoint_provider = [base](const RunStartRequest&) -> std::shared_ptr<const ModelProvider> {
    return std::make_shared<ChatCompletionsProvider>("Scripted", base, "key", "scripted-model", std::nullopt,
                                                     ReasoningEffort::Auto);
  };
  panel.run_services.launch.worker = worker;
  panel.selected_account.reset();
  for (const Row& row : rows) {
    SCOPED_TRACE(to_string(row.provider));
    panel.provider = row.provider;
    server.push(ModelTurn::error(401, row.body));
    send("hello");
    ASSERT_TRUE(drain_until([&] { return !panel.session.running; }));
    const TranscriptItem* error = last_of(panel.session, TurnRole::Error);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->text.find("HTTP 401"), std::string::npos) << error->text;
    EXPECT_EQ(error->auth_recovery, row.recovery) << error->text;
    EXPECT_TRUE(panel.session.run_ended);
    // Let the failed run's end arrive before the next prompt.
    ASSERT_TRUE(drain_until([&] { return panel.session.events.size() == 0; }));
  }
}

TEST_F(LiveRuns, AStoppedRunsLateEventsNeverReachTheNextRun) {
  server.push(ChatStream().text("first part").stall(3s).text("LATE").finish("stop").done());
  send("slow one");
  ASSERT_TRUE(drain_until([&] {
    const TranscriptItem* a = last_of(panel.session, TurnRole::Assistant);
    return a && a->text.find("first part") != std::string::npos;
  }));
  const std::uint64_t first_run = panel.session.run_id;
  stop_running_agents(panel);
  // The next run starts before the stopped one has said its last word.
  server.push(ChatStream().text("second answer").finish("stop").done());
  launch_panel_run(panel, tmp.path(), tmp.path(), "next", "next", current_model_id(panel),
                   PermissionMode::Bypass, {}, {}, {}, std::nullopt);
  ASSERT_NE(panel.session.run_id, first_run);
  ASSERT_TRUE(drain_until([&] { return ended(panel.session); }));
  std::this_thread::sleep_for(200ms);
  agent_drain(panel, gui.gui(), tmp.path());
  for (const TranscriptItem& item : panel.session.transcript) {
    EXPECT_EQ(item.text.find("LATE"), std::string::npos);
    if (item.role == TurnRole::Summary) {
      EXPECT_EQ(item.text.rfind("completed", 0), 0u) << item.text;
    }
  }
  EXPECT_EQ(count_role(panel.session, TurnRole::Summary), 1u);
  EXPECT_EQ(last_of(panel.session, TurnRole::Assistant)->text, "second answer");
}

TEST_F(LiveRuns, TwoConversationsStreamingWhileSwappedKeepTheirOwnEvents) {
  testing::ScriptedModelServer other;
  Account second = testing::scripted_account(other);
  second.id = "acc-other";
  panel.accounts.push_back(second);

  ChatStream a;
  ChatStream b;
  for (int i = 0; i < 40; ++i) {
    a.text("a").stall(5ms);
    b.text("b").stall(5ms);
  }
  server.push(a.finish("stop").done());
  other.push(b.finish("stop").done());

  send("conversation A");
  // A moves to the background; B comes to the front as an isolated chat
  // (its own worktree slot beside A's main-tree run).
  panel.session.foreground->store(false);
  panel.background_sessions.push_back(std::move(panel.session));
  panel.session = new_live_session(2);
  panel.session.isolated = true;
  panel.session.work_root = tmp.path() / "wt-b";
  std::filesystem::create_directories(*panel.session.work_root);
  panel.session.worktree = ConversationWorktree{*panel.session.work_root, "chat-b"};
  panel.selected_account = AccountSelection{"acc-other", "scripted-model"};
  send("conversation B");
  ASSERT_TRUE(panel.session.running) << "isolated run admitted beside the main-tree writer";

  ASSERT_TRUE(drain_until([&] { return ended(panel.session) && ended(panel.background_sessions[0]); }));
  EXPECT_EQ(last_of(panel.session, TurnRole::Assistant)->text, std::string(40, 'b'));
  EXPECT_EQ(last_of(panel.background_sessions[0], TurnRole::Assistant)->text, std::string(40, 'a'));
  EXPECT_GT(panel.background_sessions[0].unseen_events, 0u);
  EXPECT_EQ(panel.session.unseen_events, 0u);
  // Each finished run left its summary, record and telemetry line.
  EXPECT_EQ(count_role(panel.session, TurnRole::Summary), 1u);
  EXPECT_EQ(count_role(panel.background_sessions[0], TurnRole::Summary), 1u);
  EXPECT_EQ(telemetry_lines(tmp.path()).size(), 2u);
  // The isolated chat keeps its worktree for the merge-back.
  EXPECT_TRUE(panel.session.worktree.has_value());
}

TEST_F(LiveRuns, ConversationsQueueSteerAndStopSideBySideUnderTheTrafficRules) {
  testing::ScriptedModelServer iso_server;
  Account iso = testing::scripted_account(iso_server);
  iso.id = "acc-iso";
  panel.accounts.push_back(iso);

  // Conversation 1 (main tree): a slow first answer, then one per queued
  // prompt.
  server.push(ChatStream().text("one").stall(3s).text(" done").finish("stop").done());
  server.push(ChatStream().text("steered answer").finish("stop").done());
  server.push(ChatStream().text("queued answer").finish("stop").done());
  send("first task");
  ASSERT_TRUE(panel.session.running);
  send("second task");  // the lane is busy: queued with a note
  send("third task");
  ASSERT_EQ(panel.session.queue.size(), 2u);
  EXPECT_EQ(panel.traffic_notes.back(), "operator prompt deferred: main-tree writer busy");
  ASSERT_TRUE(drain_until([&] {
    const TranscriptItem* a = last_of(panel.session, TurnRole::Assistant);
    return a && a->text.find("one") != std::string::npos;
  }));
  EXPECT_TRUE(steer_next_queued_prompt(panel));  // "second task" goes into the run mid-reply
  ASSERT_EQ(panel.session.queue.size(), 1u);

  // Conversation 2: isolated, beside it.
  panel.session.foreground->store(false);
  panel.background_sessions.push_back(std::move(panel.session));
  panel.session = new_live_session(2);
  panel.session.foreground->store(true);
  panel.session.isolated = true;
  panel.session.work_root = tmp.path() / "wt";
  std::filesystem::create_directories(*panel.session.work_root);
  panel.session.worktree = ConversationWorktree{*panel.session.work_root, "iso"};
  panel.selected_account = AccountSelection{"acc-iso", "scripted-model"};
  iso_server.push(ChatStream().text("isolated").stall(10s).text(" never").finish("stop").done());
  send("isolated task");
  ASSERT_TRUE(panel.session.running);

  // Conversation 3: main tree. The operator's prompt starts beside
  // conversation 1's run, in text or while that run writes (its run holds
  // the checkout; a write of this one would wait for it in the run); work
  // that is not the operator's own waits for the writer before it starts.
  LiveSession third = new_live_session(3);
  std::swap(panel.session, third);
  panel.selected_account = AccountSelection{"acc-scripted", "scripted-model"};
  EXPECT_FALSE(admission_defer_reason(panel, run_request::OperatorPrompt{false}).has_value());
  const std::string first_run = std::to_string(panel.background_sessions[0].run_id);
  const std::atomic<bool> no_stop{false};
  ASSERT_TRUE(main_tree_writers().claim(tmp.path(), first_run, no_stop));
  EXPECT_FALSE(admission_defer_reason(panel, run_request::OperatorPrompt{false}).has_value());
  EXPECT_FALSE(admission_defer_reason(panel, run_request::OperatorQueue{false}).has_value());
  EXPECT_EQ(admission_defer_reason(panel, run_request::BackgroundWakeup{"s"}), DeferReason::MainTreeWriterBusy);
  EXPECT_EQ(admission_traffic(panel, run_request::BackgroundWakeup{"s"}).writers, 1u);
  main_tree_writers().release(tmp.path(), first_run);
  std::swap(panel.session, third);
  panel.background_sessions.push_back(std::move(third));
  panel.session.foreground->store(true);

  // Stop the isolated run.
  stop_running_agents(panel);
  ASSERT_TRUE(drain_until([&] { return !panel.session.running; }));
  EXPECT_NE(last_of(panel.session, TurnRole::Summary)->text.find("cancelled"), std::string::npos);

  // Conversation 1 ends; the steered text reached its run.
  ASSERT_TRUE(drain_until([&] { return ended(panel.background_sessions[0]); }));
  // Bring it to the front and work its queue off as the panel view does.
  std::swap(panel.session, panel.background_sessions[0]);
  panel.session.foreground->store(true);
  ASSERT_TRUE(start_next_queued_prompt(panel, tmp.path(), gui.gui(), current_model_id(panel),
                                       PermissionMode::Bypass));
  ASSERT_TRUE(drain_until([&] { return ended(panel.session); }));
  EXPECT_EQ(last_of(panel.session, TurnRole::Assistant)->text, "queued answer");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].body.find("[operator steering, mid-run] second task"), std::string::npos);
  EXPECT_NE(requests[2].body.find("third task"), std::string::npos);
  EXPECT_TRUE(panel.session.queue.empty());
  // Every finished run: summary line, run record and a telemetry line.
  EXPECT_EQ(count_role(panel.session, TurnRole::Summary), 2u);
  for (const auto& item : panel.session.transcript) {
    if (item.role == TurnRole::Summary) {
      EXPECT_TRUE(item.run_record.has_value());
    }
  }
  EXPECT_EQ(telemetry_lines(tmp.path()).size(), 3u);  // two of conversation 1, the stopped isolated one
}

TEST_F(LiveRuns, AFinishedBackgroundJobWakesItsConversation) {
  server.push(ChatStream().text("collected").finish("stop").done());
  // A background conversation of this workspace, idle, with a job filed
  // under its key; the foreground conversation has a job of its own.
  LiveSession background = new_live_session(2);
  background.work_root = tmp.path();
  background.brain_root = tmp.path();
  const std::string key = background.mission_session_id;
  panel.background_sessions.push_back(std::move(background));
  panel.session.work_root = tmp.path();
  panel.session.brain_root = tmp.path();
  ASSERT_TRUE(spawn_background_job(tmp.path(), tmp.path(), key, "sleep 1; echo done", std::nullopt));
  ASSERT_TRUE(spawn_background_job(tmp.path(), tmp.path(), panel.session.mission_session_id,
                                   "sleep 1; echo front", std::nullopt));

  ASSERT_TRUE(drain_until([&] { return panel.background_sessions[0].running; }, 20s));
  const LiveSession& woken = panel.background_sessions[0];
  ASSERT_FALSE(woken.transcript.empty());
  const TranscriptItem* note = last_of(woken, TurnRole::Note);
  ASSERT_NE(note, nullptr);
  EXPECT_NE(note->text.find("$ sleep 1; echo done"), std::string::npos) << note->text;
  // The foreground conversation stores its wake-up as a kickoff instead.
  ASSERT_TRUE(drain_until([&] { return panel.session.pending_kickoff.has_value(); }, 20s));
  EXPECT_TRUE(panel.session.auto_kickoff);
  EXPECT_FALSE(panel.session.running);
  EXPECT_NE(panel.session.pending_kickoff->prompt.find("[automatic wakeup]"), std::string::npos);
  EXPECT_NE(panel.session.pending_kickoff->prompt.find("echo front"), std::string::npos);

  ASSERT_TRUE(drain_until([&] { return ended(panel.background_sessions[0]); }));
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].body.find("[automatic wakeup] A background task you started finished"),
            std::string::npos);
}

}  // namespace
}  // namespace mossvane
