/*
 * Exercises the start of a run from its sign-in to its end event. The first fixture gives
 * codex_session_for_run an in-memory session store, a fixed clock and a loopback token server, so
 * a refresh shows in the returned token, the saved session and the request count. The later
 * fixtures hand run_start_worker or spawn_run_start_worker a recording sink and replaceable
 * services, then check the recorded events. Copilot runs go to a lambda put in the services, while
 * runs with an account route talk to a scripted model server whose replies are queued before the
 * start.
 */
#include "run/run_start_worker.hpp"

#include "prompt/guidance_texts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "loopback_http_server.hpp"
#include "recording_sink.hpp"
#include "run/operator_channel.hpp"
#include "run/steering_queue.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "tools/app/restart.hpp"

namespace mossvane {
namespace {

namespace re = remote_event;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;

// A fixed clock reading in milliseconds, so the expiry rows can sit exactly on the boundary
// whatever the real time is.
constexpr std::uint64_t kNow = 1'800'000'000'000;

// The stored ChatGPT sign-in, in memory.
struct SessionStore {
  // Guards the load and save callbacks, which several threads call in the test of runs starting
  // together. The test bodies touch the store without it, as no run is going at that point.
  std::mutex mu;
  // Empty until a test stores one, which stands for nobody being signed in.
  std::optional<CodexSession> session;
  // Counts calls of env.save alone, so a test can show that a failed refresh wrote nothing.
  int saves = 0;
};

class CodexRunAuth : public ::testing::Test {
 protected:
  CodexRunAuth() {
    env.load = [this] {
      std::lock_guard lock(store.mu);
      return store.session;
    };
    env.save = [this](const CodexSession& s) -> Status {
      std::lock_guard lock(store.mu);
      store.session = s;
      store.saves += 1;
      return ok();
    };
    env.now_ms = [] { return kNow; };
    env.auth_base_url = server.base_url();
    env.client_id = "app-client";
    // The handler reads reply at each request and not when the route is set up, so a test may
    // change the member before its call.
    server.route("POST", "/oauth/token",
                 [this](const RecordedRequest&) { return ScriptedResponse::json(200, reply); });
  }

  // Writes the store directly and leaves saves alone. Passing nullopt for refresh gives a session
  // that cannot be renewed.
  void store_session(std::uint64_t expires_at_ms, std::optional<std::string> refresh = "rt-old") {
    CodexSession s;
    s.access_token = "at-old";
    s.refresh_token = std::move(refresh);
    s.account_id = "acct-1";
    s.expires_at_ms = expires_at_ms;
    store.session = s;
  }

  SessionStore store;
  LoopbackHttpServer server;
  CodexRunAuthEnv env;
  // Holds neither a refresh token nor an account, so whatever a refreshed session shows for these
  // must come from the old one.
  Json reply = Json{{"access_token", "at-new"}, {"expires_in", 3600}};
};

TEST_F(CodexRunAuth, RefreshesOnlyWithinAMinuteOfExpiry) {
  struct Row {
    std::uint64_t expires_at;
    const char* token;
    std::size_t requests;
  };
  // The request counts are running totals, as one server serves all the rows: the third row makes
  // request 1 and the fourth request 2. With 60,000 ms left the old token is still used, with
  // 59,999 it is renewed. An expiry of 0 causes no refresh, though as a time it would lie far in
  // the past.
  const std::vector<Row> rows = {
      {0, "at-old", 0},
      {kNow + 60'000, "at-old", 0},
      {kNow + 59'999, "at-new", 1},
      {kNow - 5, "at-new", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expires_at);
    // Stored anew for each row, because a refresh replaces the stored session and the next row
    // would otherwise start from at-new.
    store_session(row.expires_at);
    auto got = codex_session_for_run(env);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->access_token, row.token);
    EXPECT_EQ(server.request_count(), row.requests);
  }
}

TEST_F(CodexRunAuth, RefreshKeepsTheOldRefreshTokenAndAccount) {
  // One second left is inside the minute, so this call has to refresh.
  store_session(kNow + 1000);
  auto got = codex_session_for_run(env);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->access_token, "at-new");
  EXPECT_EQ(got->refresh_token, std::optional<std::string>("rt-old"));
  EXPECT_EQ(got->account_id, std::optional<std::string>("acct-1"));
  // The returned session must be the saved one, or the next run would load something other than
  // what this run used.
  EXPECT_EQ(store.session, got.value());
  const auto sent = server.requests_to("/oauth/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].form(),
            (FormFields{
                {"grant_type", "refresh_token"}, {"refresh_token", "rt-old"}, {"client_id", "app-client"}}));
}

TEST_F(CodexRunAuth, FailuresCarryTheTextsTheOperatorSees) {
  // Has to come before any store_session call, while load still returns nullopt.
  EXPECT_EQ(codex_session_for_run(env).error().text(), kNotSignedInToChatGpt);

  // With 10 ms left a refresh is due, but there is no token to spend on it.
  store_session(kNow + 10, std::nullopt);
  EXPECT_EQ(codex_session_for_run(env).error().text(),
            "Session has no refresh_token; full re-auth required.");

  store_session(kNow + 10);
  // Takes over the path the constructor set up, so the refresh below meets a 400.
  server.route("POST", "/oauth/token", ScriptedResponse::json(400, Json{{"error", "invalid_grant"}}));
  EXPECT_EQ(codex_session_for_run(env).error().text(), "Refresh failed: HTTP 400");
  // A refused refresh leaves the stored session as it was. The count of 0 covers the whole test,
  // the two earlier failures included.
  EXPECT_EQ(store.session->access_token, "at-old");
  EXPECT_EQ(store.saves, 0);
}

// Four threads race for a session with 10 ms left. The first to refresh saves at-rt-old, good for
// 3600 seconds, and the others must pick up that session instead of refreshing again. A second
// request with rt-old would get the 400, and that thread's result would hold an error.
TEST_F(CodexRunAuth, TwoRunsStartingTogetherSpendTheRefreshTokenOnce) {
  store_session(kNow + 10);
  // A rotating server: each refresh token is good once.
  std::mutex mu;
  std::set<std::string> spent;
  server.route("POST", "/oauth/token", [&](const RecordedRequest& r) {
    std::string token;
    for (const auto& [k, v] : r.form()) {
      if (k == "refresh_token") token = v;
    }
    std::lock_guard lock(mu);
    // insert gives false in its second field when the token was already in the set, which means it
    // is being spent again.
    if (!spent.insert(token).second) return ScriptedResponse::json(400, Json{{"error", "invalid_grant"}});
    // The new tokens are built from the one spent: rt-old yields at-rt-old and rt-old+. The access
    // token therefore tells which refresh token paid for it.
    return ScriptedResponse::json(
        200, Json{{"access_token", "at-" + token}, {"refresh_token", token + "+"}, {"expires_in", 3600}});
  });
  // Sized up front, so each thread writes only its own element and needs no lock. A slot that no
  // thread filled would still hold the error and fail the check below.
  std::vector<Result<CodexSession>> results(4, fail_text("not run"));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads start.
    threads.emplace_back([&, i] { results[i] = codex_session_for_run(env); });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->access_token, "at-rt-old");
  }
  EXPECT_EQ(server.request_count(), 1u);
}

// ---- the restart hand-off -----------------------------------------------------

class FixedPromptBuilder final : public PromptBuilder {
 public:
  explicit FixedPromptBuilder(std::string text) : text_(std::move(text)) {}
  // Ignores its input, so a note in the project folder cannot get into the prompt this builder
  // returns.
  Result<PromptBuildOutput> build(const PromptBuildInput&) override { return PromptBuildOutput{text_, {}}; }

 private:
  std::string text_;
};

class RestartHandoff : public ::testing::Test {
 protected:
  void write_note(const std::string& text) {
    const auto path = restart_handoff_path(dir.path());
    // An ofstream does not create missing folders and would fail without a word, so the note's
    // folder is made first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  bool note_exists() const { return std::filesystem::exists(restart_handoff_path(dir.path())); }

  // Runs the worker on the Copilot route, whose seam ends the run at once.
  std::vector<RemoteEvent> run(std::shared_ptr<PromptBuilder> builder) {
    RunStartServices services;
    services.prompt_builder = std::move(builder);
    services.run_copilot = [this](CopilotRunRequest r) {
      const std::shared_ptr<RunEventSink> sink = r.sink;
      // Copied into the fixture so a test can search the prompt after the run. It keeps the text
      // of the latest run.
      prompt_seen = r.system_prompt;
      sink->emit(re::End{"completed"});
    };
    RunStartRequest request;
    request.project_folder = dir.path();
    request.working_folder = dir.path();
    request.provider = SubscriptionProvider::Copilot;
    // The request is moved into the worker, so the recorder is held here as well to read its
    // events afterwards.
    auto recorder = std::make_shared<testing::RecordingSink>();
    request.sink = recorder;
    run_start_worker(runtime, std::move(request), services);
    return recorder->events();
  }

  testing::TempDir dir;
  AgentRuntime runtime;
  std::string prompt_seen;
};

// The first run's prompt lacks the note, so the file must survive, or the note would be lost
// before any run had seen it. The second run uses the workspace builder, whose prompt carries the
// note, and only then does the file go.
TEST_F(RestartHandoff, ANoteIsRetiredOnlyWhenThePromptCarriesIt) {
  write_note("  Next: finish the parser.\n");
  const auto events = run(std::make_shared<FixedPromptBuilder>("a prompt for another folder"));
  // One event is the worker's Recalled, the other the End emitted by the lambda in run().
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[0].is<re::Recalled>());
  EXPECT_TRUE(note_exists());

  run(std::make_shared<WorkspacePromptBuilder>());
  // The file holds spaces and a newline around the text, yet the block is looked up with the bare
  // sentence, so the note must be trimmed before it enters the prompt.
  EXPECT_NE(prompt_seen.find(*restart_handoff_block("Next: finish the parser.")), std::string::npos);
  EXPECT_FALSE(note_exists());
}

// A note of nothing but whitespace yields no block, so the prompt carries nothing and the file is
// left in place.
TEST_F(RestartHandoff, ABlankNoteStays) {
  write_note(" \n\t ");
  run(std::make_shared<WorkspacePromptBuilder>());
  EXPECT_TRUE(note_exists());
  EXPECT_EQ(prompt_seen.find("## Last Restart"), std::string::npos);
}

TEST(RunStartWorker, RestartHeadingIsTheSharedText) {
  // 702 characters (three of them em dashes).
  const std::string_view heading = prompt::texts::kRestartHeader;
  // Counts UTF-8 characters instead of bytes by skipping continuation bytes, which have the form
  // 10xxxxxx. An em dash is the three bytes E2 80 94, of which only E2 is counted, so it adds one
  // here but three to size().
  const auto characters = std::count_if(
      heading.begin(), heading.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  EXPECT_EQ(characters, 702);
  // The function that returns an optional trims the note first and gives nullopt for a blank one.
  // For " note \n" its text must equal what the prompt library makes of "note".
  EXPECT_EQ(*restart_handoff_block(" note \n"), prompt::restart_handoff_block("note"));
  EXPECT_TRUE(restart_handoff_block(" note \n")->starts_with(std::string(heading) + "\n\n"));
  EXPECT_FALSE(restart_handoff_block("   ").has_value());
}

TEST(RunStartWorker, ACopilotAgentThatCannotStartEndsTheRunWithAnError) {
  testing::TempDir dir;
  AgentRuntime runtime;
  RunStartRequest request;
  request.project_folder = dir.path();
  request.working_folder = dir.path();
  request.provider = SubscriptionProvider::Copilot;
  auto recorder = std::make_shared<testing::RecordingSink>();
  request.sink = recorder;
  RunStartServices services;
  services.run_copilot = [](CopilotRunRequest r) {
    // The path lies in the new temporary folder, where nothing has that name, so the start fails
    // whatever is installed on the machine.
    r.client.program = (std::filesystem::path(r.context.workspace_root) / "no-such-agent").string();
    (void)run_copilot_session(std::move(r));
  };
  run_start_worker(runtime, std::move(request), services);
  const auto events = recorder->events();
  // Only the first two events and the last are pinned down. Others may come between the error and
  // the end.
  ASSERT_GE(events.size(), 3u);
  EXPECT_TRUE(events[0].is<re::Recalled>());
  EXPECT_TRUE(events[1].is<re::Error>());
  EXPECT_TRUE(events.back().is<re::End>());
}

// ---- whole runs started by the worker -------------------------------------------

// A RunFinished hook during which the operator types a steering text, as
// they would while the run's last hooks are still going.
class SteerWhileFinishing final : public RunHooks {
 public:
  std::size_t count_stage_hooks(std::string_view stage) override { return stage == "RunFinished" ? 1 : 0; }
  HookStageOutcome run_stage(std::string_view stage, const ToolContext& context, std::string_view) override {
    HookStageOutcome out;
    if (stage != "RunFinished") return out;
    out.hooks_run = 1;
    // True only if the context carried a queue and that queue was still open, which the test
    // checks before it looks at the end event.
    pushed = context.steer_queue && context.steer_queue->push("also update the changelog");
    return out;
  }
  bool pushed = false;
};

// Requests made by one test share the recorder, the steering queue and the operator channel. Two
// runs in a row therefore add their events to one list, and the second finds the queue as the
// first left it.
class WorkerRun : public ::testing::Test {
 protected:
  RunStartRequest request() {
    RunStartRequest r;
    r.project_folder = dir.path();
    r.working_folder = dir.path();
    r.prompt = "Tidy the notes.";
    r.conversation_id = "conversation-key";
    // Sends the run to the scripted server. Tests of another route reset this field and set
    // provider instead.
    r.account_route = AccountRoute{"custom", server.chat_base_url(), "sk-test", "scripted-model",
                                   WireKind::ChatCompletions};
    r.sink = recorder;
    r.cancel = make_shared_flag();
    r.steering = steering;
    r.operator_channel = channel;
    return r;
  }
  std::shared_ptr<RunStartServices> services() {
    auto s = std::make_shared<RunStartServices>();
    s->prompt_builder = std::make_shared<FixedPromptBuilder>("You are a test agent.");
    s->timings.tick = std::chrono::milliseconds(20);
    return s;
  }

  testing::TempDir dir;
  testing::ScriptedModelServer server;
  std::shared_ptr<testing::RecordingSink> recorder = std::make_shared<testing::RecordingSink>();
  std::shared_ptr<SteeringQueue> steering = std::make_shared<SteeringQueue>();
  std::shared_ptr<OperatorChannel> channel = std::make_shared<OperatorChannel>();
};

TEST_F(WorkerRun, SteeringTypedWhileRunFinishedHooksRunComesBackWithTheEnd) {
  // A text reply without a tool call, so the run moves on to its RunFinished hooks after this
  // answer.
  server.push(testing::ChatStream().text("Notes tidied.").finish("stop").done());
  auto hooks = std::make_shared<SteerWhileFinishing>();
  auto s = services();
  s->run_services.hooks = hooks;
  AgentRuntime runtime;
  run_start_worker(runtime, request(), *s);

  ASSERT_TRUE(hooks->pushed);
  const auto ends = recorder->all<re::End>();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].stop_reason, "EndTurn");
  EXPECT_EQ(ends[0].unread_steering, std::vector<std::string>{"also update the changelog"});
  EXPECT_TRUE(steering->is_closed()) << "a text typed after the end is refused, not dropped";
  EXPECT_FALSE(steering->push("too late"));
}

TEST_F(WorkerRun, EveryRouteHandsUnreadSteeringBack) {
  // The Copilot route never reads the queue; a start that fails never gets
  // that far. Both still give the texts back with their end.
  auto s = services();
  // Two texts arrive while the run works, one padded and one blank. Only the first comes back,
  // trimmed, which matches how SteeringQueue::close() filters.
  s->run_copilot = [this](CopilotRunRequest r) {
    (void)steering->push("  keep the old name  ");
    (void)steering->push(" ");
    // This End names no unread texts, yet the recorded one has them, so they are added on its way
    // to the recorder.
    r.sink->emit(re::End{"completed"});
  };
  AgentRuntime runtime;
  RunStartRequest copilot = request();
  copilot.account_route.reset();
  copilot.provider = SubscriptionProvider::Copilot;
  run_start_worker(runtime, std::move(copilot), *s);

  // The first run left the queue closed. Without this the next push would be refused, its result
  // is ignored, and the second end would bring nothing back.
  steering->reopen();
  (void)steering->push("and the tests");
  RunStartRequest signed_out = request();
  signed_out.account_route.reset();
  signed_out.provider = SubscriptionProvider::Grok;
  s->fresh_grok_auth = [] { return Result<GrokAuth>(fail_text("Not signed in to xAI.")); };
  run_start_worker(runtime, std::move(signed_out), *s);

  const auto ends = recorder->all<re::End>();
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].unread_steering, std::vector<std::string>{"keep the old name"});
  EXPECT_EQ(ends[1].stop_reason, re::kStopNotSignedIn);
  EXPECT_EQ(ends[1].unread_steering, std::vector<std::string>{"and the tests"});
}

// The program closes while a run waits for the operator's answer (no
// time-out): the runtime's stop reaches the run, the question is resolved,
// the run ends and the shutdown returns.
TEST_F(WorkerRun, ShutdownStopsARunWaitingOnAQuestion) {
  server.push(
      testing::ChatStream()
          .tool_call(0, "call_ask", "AskUser", R"({"question":"Which colour?","options":["Blue","Green"]})")
          .finish("tool_calls")
          .done());
  auto runtime = std::make_unique<AgentRuntime>();
  RunStartRequest r = request();
  // Kept before the request is moved away, as the fallback below needs it to release a stuck run.
  const SharedFlag cancel = r.cancel;
  // The run goes on in the background here, so the services are passed as a shared pointer that
  // can outlive this statement.
  ASSERT_TRUE(spawn_run_start_worker(*runtime, std::move(r), services()));
  // Shutting down before the question is up would test a run that is not waiting yet.
  const std::optional<re::AskUser> asked = recorder->wait_for<re::AskUser>(std::chrono::seconds(20));
  ASSERT_TRUE(asked.has_value());
  EXPECT_TRUE(asked->id.starts_with("call_ask-")) << asked->id;

  // On its own thread, so a shutdown that hangs can be noticed. The future from std::async also
  // waits for its thread when destroyed, so a stuck run has to be released before the test can
  // leave.
  auto shutdown = std::async(std::launch::async, [&] { return runtime->shutdown(); });
  if (shutdown.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "shutdown did not return while the run waited on its question";
    cancel->store(true);  // release it so the test can end
  }
  EXPECT_TRUE(shutdown.get()) << "the run did not end within the shutdown's grace";

  const auto events = recorder->events();
  const auto resolved = testing::all<re::AskResolved>(events);
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].id, asked->id);
  const auto ends = testing::all<re::End>(events);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].stop_reason, "cancelled");
  EXPECT_FALSE(channel->open_question().has_value());
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// The tool gate reviews a run's first edit exactly when the conversation's
// first-edit flag is armed, and every edit in every-edit mode.
TEST(RunStartWorker, TheRunsContextReviewsTheEditsTheConversationAsksFor) {
  struct Row {
    bool first;
    bool every;
    bool pending;
    bool reviewed;
  };
  // The second row is first-edit mode with the first edit already settled, so nothing is reviewed.
  // In the fourth the flag is armed but neither mode is on, and it has no effect alone.
  for (const Row& row : std::vector<Row>{{true, false, true, true},
                                         {true, false, false, false},
                                         {false, true, false, true},
                                         {false, false, true, false}}) {
    RunStartRequest request;
    request.first_edit_review = row.first;
    request.every_edit_review = row.every;
    request.first_edit_pending = make_shared_flag(row.pending);
    const AgentRunRequest run = build_run_config(request, "", nullptr, RunStartServices{});
    EXPECT_EQ(edit_review_required(run.context, "Write"), row.reviewed)
        << row.first << row.every << row.pending;
    EXPECT_FALSE(edit_review_required(run.context, "Read"));
    if (row.first && row.pending) {
      // Approving the first edit (the gate clears the switch) settles the
      // conversation's flag too.
      run.context.edit_review_switch->store(false);
      // The store above must show through the request's own flag. With a separate copy, the next
      // run built from that flag would ask for the review again.
      EXPECT_FALSE(request.first_edit_pending->load());
    }
  }
}

}  // namespace
}  // namespace mossvane
