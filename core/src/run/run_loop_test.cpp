// Whole runs against the scripted model server: real HTTP on loopback, the
// real providers, the real tool gate, the agent log on disk. Time constants
// are shrunk and retry pauses recorded instead of slept.
#include "run/run_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_checkout.hpp"
#include "brain/missions.hpp"
#include "catalog/defs.hpp"
#include "file_contents.hpp"
#include "git/commands.hpp"
#include "providers/provider_anthropic.hpp"
#include "providers/provider_chat.hpp"
#include "providers/provider_responses.hpp"
#include "recording_sink.hpp"
#include "remote/remote_event_json.hpp"
#include "run/compaction.hpp"
#include "run/mission_harness.hpp"
#include "run/quest_run_missions.hpp"
#include "run/steering_queue.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"
#include "tools/app/app_seam.hpp"
#include "tools/budget.hpp"
#include "tools/mod.hpp"
#include "tools/offered.hpp"
#include "tools/shell/background_jobs.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::AnthropicStream;
using testing::ChatStream;
using testing::ModelTurn;
using testing::ResponsesStream;
using testing::ScriptedModelServer;
namespace am = api_message;

using Recorder = testing::RecordingSink;

using testing::all;

using testing::file_contents;

// The messages of a Chat Completions request body.
Json request_messages(const testing::ModelRequest& request) { return request.json()["messages"]; }

bool body_has_text(const testing::ModelRequest& request, std::string_view text) {
  return request.body.find(std::string(text)) != std::string::npos;
}

class RunLoop : public ::testing::Test {
 protected:
  AgentRunRequest request(std::string prompt, std::shared_ptr<const ModelProvider> provider = nullptr) {
    AgentRunRequest r;
    r.provider = provider ? provider
                          : std::make_shared<ChatCompletionsProvider>("custom", server.chat_base_url(),
                                                                      "sk-test", "scripted-model",
                                                                      std::nullopt, ReasoningEffort::Auto);
    r.system_prompt = "You are a test agent.";
    r.prompt = std::move(prompt);
    r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    r.context.session_id = "conversation-key";
    r.context.steer_queue = steering;
    r.timings.tick = 20ms;
    r.timings.header_deadline = 1500ms;
    r.timings.stall_after = 500ms;
    r.timings.wait = [this](std::chrono::milliseconds d, const std::atomic<bool>& cancel) {
      std::lock_guard lock(mu);
      waits.push_back(d);
      if (on_wait) on_wait();
      return !cancel.load();
    };
    return r;
  }

  RunResult run(AgentRunRequest r) { return start_agent_run(std::move(r), recorder); }

  // Git in the run's folder, for the tests that read changes from a checkout.
  void git(std::vector<std::string> args) {
    GitRequest request;
    request.args = std::move(args);
    request.folder = dir.path();
    const GitOutput out = system_git_runner().run(request);
    ASSERT_EQ(out.code, 0) << out.stderr;
  }

  std::string log_text() const { return file_contents(agent_log_path(dir.path())); }
  std::vector<std::int64_t> wait_ms() {
    std::lock_guard lock(mu);
    std::vector<std::int64_t> out;
    for (auto w : waits) out.push_back(w.count());
    return out;
  }
  std::string end_reason() {
    auto ends = all<remote_event::End>(recorder->events());
    return ends.empty() ? "" : ends.back().stop_reason;
  }

  testing::TempDir dir;
  ScriptedModelServer server;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<SteeringQueue> steering = std::make_shared<SteeringQueue>();
  std::mutex mu;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void()> on_wait;
};

TEST_F(RunLoop, TextOnlyReply) {
  server.push(ChatStream().text("Hel").text("lo").finish("stop").usage(10, 2).done());
  RunResult result = run(request("say hello"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "Hello");
  const auto events = recorder->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind_name(), "End");
  EXPECT_EQ(events[events.size() - 2].kind_name(), "History");
  std::string streamed;
  for (const auto& t : all<remote_event::Text>(events)) streamed += t.text;
  EXPECT_EQ(streamed, "Hello");
  ASSERT_EQ(all<remote_event::Usage>(events).size(), 1u);
  EXPECT_EQ(all<remote_event::Usage>(events)[0].prompt_tokens, 10u);
  EXPECT_EQ(all<remote_event::ContextBreakdown>(events).size(), 1u);
  // The history drops the system prompt and keeps the prompt and the answer.
  const auto history = all<remote_event::History>(events).at(0).items;
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1], ApiMessage(am::Assistant{"Hello", {}}));

  const Json sent = request_messages(server.requests().at(0));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["role"], "system");
  EXPECT_EQ(sent[1]["content"], "say hello");

  const std::string log = log_text();
  EXPECT_NE(log.find("main run-start agent=— provider=custom model=scripted-model read_only=false"),
            std::string::npos);
  EXPECT_NE(log.find("main stream-end chars=5 tool_calls=0 finish=stop"), std::string::npos);
  EXPECT_NE(log.find("main run-end stop=EndTurn"), std::string::npos);
  // Nothing of the request (the bearer key) reaches the log.
  EXPECT_EQ(log.find("sk-test"), std::string::npos);
}

TEST_F(RunLoop, ToolCallResultAnswer) {
  { std::ofstream(dir.path() / "notes.txt") << "the secret word is lantern\n"; }
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Read", R"({"file_path":"notes.txt"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("It says lantern.").finish("stop").done());
  RunResult result = run(request("what does notes.txt say?"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "It says lantern.");
  const auto events = recorder->events();
  const auto starts = all<remote_event::ToolStart>(events);
  const auto dones = all<remote_event::ToolDone>(events);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].name, "Read");
  EXPECT_EQ(starts[0].summary, "Read notes.txt");
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_TRUE(dones[0].ok);
  EXPECT_NE(dones[0].result.find("lantern"), std::string::npos);

  ASSERT_EQ(server.requests().size(), 2u);
  const Json second = request_messages(server.requests()[1]);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[2]["tool_calls"][0]["id"], "call_1");
  EXPECT_EQ(second[3]["role"], "tool");
  EXPECT_EQ(second[3]["tool_call_id"], "call_1");
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
  EXPECT_NE(log_text().find("main tool-done Read ok=true"), std::string::npos);
}

TEST_F(RunLoop, WindowRequestsAreForwardedAfterEachCall) {
  server.push(ChatStream()
                  .tool_call(0, "call_1", "OpenPanel", R"({"panel":" Missions "})")
                  .tool_call(1, "call_2", "StartTour", R"({"id":"memory-basics"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Done.").finish("stop").done());
  AgentRunRequest r = request("show me the board, then the memory tour");
  auto seam = std::make_shared<AppSeam>();
  r.context.app_seam = seam;
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "EndTurn");

  // Each call's request follows that call's ToolDone, so a second call in
  // the same reply does not replace the first one's.
  std::vector<std::string> order;
  for (const auto& e : recorder->events()) {
    if (const auto* done = e.get_if<remote_event::ToolDone>()) {
      order.push_back("done " + done->id + (done->ok ? " ok" : " failed"));
    } else if (const auto* control = e.get_if<remote_event::AppControl>()) {
      order.push_back("control " + std::string(control->action.variant_name()));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"done call_1 ok", "control OpenPanel", "done call_2 ok",
                                             "control StartTour"}));
  const auto controls = all<remote_event::AppControl>(recorder->events());
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0].action, AppAction(app_action::OpenPanel{"missions"}));
  EXPECT_EQ(controls[1].action, AppAction(app_action::StartTour{"memory-basics"}));
  EXPECT_EQ(seam->pending(), std::nullopt);  // taken, not left for a later call
}

TEST_F(RunLoop, HeadlessRunsSendNoWindowRequests) {
  server.push(ChatStream()
                  .tool_call(0, "call_1", "OpenPanel", R"({"panel":"missions"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Nothing to open here.").finish("stop").done());
  RunResult result = run(request("show me the board"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  const auto events = recorder->events();
  EXPECT_TRUE(all<remote_event::AppControl>(events).empty());
  const auto dones = all<remote_event::ToolDone>(events);
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_TRUE(dones[0].ok);
  EXPECT_EQ(dones[0].result,
            "(No desktop app here to open the missions panel \u2014 headless/sub-agent context.)");
}

TEST_F(RunLoop, MalformedToolJsonIsAnsweredNotRun) {
  server.push(ChatStream().tool_call(0, "call_1", "Read", R"({"file_path":)").finish("tool_calls").done());
  server.push(ChatStream().text("Sorry, retrying later.").finish("stop").done());
  RunResult result = run(request("read it"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  const auto dones = all<remote_event::ToolDone>(recorder->events());
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_FALSE(dones[0].ok);
  EXPECT_TRUE(
      dones[0].result.starts_with("[error] Read was not executed — the arguments were not valid JSON"));
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
  EXPECT_NE(log_text().find("tool-args-invalid Read :: incomplete"), std::string::npos);
}

TEST_F(RunLoop, RateLimitFollowsRetryHeaders) {
  server.push(ModelTurn::error(429, R"({"error":"slow"})").with_header("retry-after-ms", "300"));
  server.push(ModelTurn::error(429, R"({"error":"slow"})").with_header("retry-after", "120"));
  server.push(ModelTurn::error(429, R"({"error":"slow"})"));
  server.push(ChatStream().text("done").finish("stop").done());
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(wait_ms(), (std::vector<std::int64_t>{1000, 90000, 8000}));
  const auto notices = all<remote_event::Notice>(recorder->events());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].text, "Rate limited by the provider — waiting 90s before retrying (2/5).");
  EXPECT_EQ(notices[1].text, "Rate limited by the provider — waiting 8s before retrying (3/5).");
}

TEST_F(RunLoop, RateLimitWithoutHeadersGivesUpAfterFiveRetries) {
  for (int i = 0; i < 6; ++i) server.push(ModelTurn::error(429, "slow down", "text/plain"));
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "http-429");
  EXPECT_EQ(wait_ms(), (std::vector<std::int64_t>{2000, 4000, 8000, 16000, 32000}));
}

TEST_F(RunLoop, RepeatedServerErrorsEndTheRun) {
  for (int i = 0; i < 4; ++i) server.push(ModelTurn::error(503, R"({"error":"overloaded"})"));
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "http-503");
  EXPECT_EQ(wait_ms(), (std::vector<std::int64_t>{500, 1000, 2000}));
  const auto errors = all<remote_event::Error>(recorder->events());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, R"(HTTP 503: {"error":"overloaded"})");
  EXPECT_EQ(recorder->events().back().kind_name(), "End");
}

TEST_F(RunLoop, NotImplementedIsNeverRetried) {
  server.push(ModelTurn::error(501, "nope", "text/plain"));
  EXPECT_EQ(run(request("hi")).stop_reason, "http-501");
  EXPECT_TRUE(wait_ms().empty());
}

TEST_F(RunLoop, NetworkErrorsRetryThenGiveUp) {
  AgentRunRequest r = request("hi");
  // A port nothing listens on: connection refused, a transient error.
  r.provider = std::make_shared<ChatCompletionsProvider>("custom", "http://127.0.0.1:1/v1", "", "m",
                                                         std::nullopt, ReasoningEffort::Auto);
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "network-error");
  EXPECT_EQ(wait_ms(), (std::vector<std::int64_t>{2000, 5000, 10000}));
  const auto errors = all<remote_event::Error>(recorder->events());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.starts_with("network error: ")) << errors[0].text;
}

TEST_F(RunLoop, HeaderTimeoutsRetryThenGiveUp) {
  for (int i = 0; i < 4; ++i) server.push(ModelTurn::hang_before_head());
  AgentRunRequest r = request("hi");
  r.timings.header_deadline = 150ms;
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "network-error");
  EXPECT_EQ(wait_ms(), (std::vector<std::int64_t>{2000, 5000, 10000}));
  const auto notices = all<remote_event::Notice>(recorder->events());
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2].text, "No response from the model yet — waiting 10s before retrying (3/3)…");
  EXPECT_EQ(all<remote_event::Error>(recorder->events()).at(0).text,
            "network error: timed out waiting for the model to respond");
}

TEST_F(RunLoop, ContextOverflowCompactsAtThreeQuartersThenHalf) {
  // Sizes follow the run's own budgets: the tail alone fits three quarters
  // of the window but not half, and the whole fits the full window.
  const std::uint64_t tools = utf8_count(dump_json(build_core_tool_definitions(ToolCatalogueFlags{}))) / 4;
  const std::uint64_t reserve = tools + 32'000;
  ASSERT_LT(reserve, 60'000u);
  const std::uint64_t full = compaction_budget(128'000, reserve),
                      three_quarters = compaction_budget(96'000, reserve),
                      half = compaction_budget(64'000, reserve);
  const std::uint64_t tail_tokens = (three_quarters + half) / 2;
  const std::uint64_t middle_tokens = (full + three_quarters) / 2 - tail_tokens;
  AgentRunRequest r = request("continue");
  // Messages built in place (g++ 12 misreads moving a temporary one).
  for (int i = 0; i < 20; ++i) {
    r.history.emplace_back().value.emplace<am::User>(am::User{std::string(middle_tokens * 4 / 20, 'm')});
  }
  for (int i = 0; i < 7; ++i) {
    r.history.emplace_back().value.emplace<am::User>(am::User{std::string(tail_tokens * 4 / 7, 't')});
  }
  for (int i = 0; i < 3; ++i)
    server.push(ModelTurn::error(400, R"({"error":{"message":"maximum context length exceeded"}})"));
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "http-400");
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_GT(server.requests()[0].body.size(), server.requests()[1].body.size());
  EXPECT_GT(server.requests()[1].body.size(), server.requests()[2].body.size());
  const std::string log = log_text();
  EXPECT_NE(log.find("overflow-compact code=400 forced_window=96000 elided="), std::string::npos);
  EXPECT_NE(log.find("overflow-compact code=400 forced_window=64000 elided="), std::string::npos);
  const auto notices = all<remote_event::Notice>(recorder->events());
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[0].text.starts_with("The provider rejected the request as too large — compacted "));
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
}

TEST_F(RunLoop, OverflowWithNothingToElideEndsAtOnce) {
  server.push(ModelTurn::error(413, "too large", "text/plain"));
  RunResult result = run(request("tiny"));
  EXPECT_EQ(result.stop_reason, "http-413");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_NE(log_text().find("forced_window=96000 elided=0 attempt=1"), std::string::npos);
}

TEST_F(RunLoop, SilentStreamsStallRetryThenGiveUp) {
  for (int i = 0; i < 3; ++i) server.push(ChatStream().hang());
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "network-error");
  EXPECT_EQ(wait_ms(), (std::vector<std::int64_t>{2000, 5000}));
  const auto events = recorder->events();
  const auto notices = all<remote_event::Notice>(events);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(
      notices[0].text.starts_with("Model connection interrupted — retrying request (attempt 2 of 3)"));
  EXPECT_TRUE(
      notices[1].text.starts_with("Model connection interrupted — retrying request (attempt 3 of 3)"));
  const auto errors = all<remote_event::Error>(events);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.starts_with("The model connection stalled after 3 attempts."));
  EXPECT_NE(errors[0].text.find("stream stalled: no data from the model for 0s"), std::string::npos);
}

TEST_F(RunLoop, KeepAlivesAloneStallAsMeaningless) {
  ChatStream keepalive;
  for (int i = 0; i < 40; ++i) keepalive.delay(50ms).raw("", "keep-alive");
  server.push(keepalive.text("late").finish("stop").done());
  server.push(ChatStream().text("recovered").finish("stop").done());
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "recovered");
  const std::string log = log_text();
  EXPECT_NE(log.find("stream-meaningful-stall no usable content/tool/finish events"), std::string::npos);
  EXPECT_NE(log.find("stream-ignored event=message count=1"), std::string::npos);
  EXPECT_NE(log.find("stream-ignored event=message count=5"), std::string::npos);
  EXPECT_EQ(log.find("stream-ignored event=message count=6"), std::string::npos);
  EXPECT_EQ(log.find("stream-ignored event=message count=7"), std::string::npos);
}

TEST_F(RunLoop, EndMarkerEndsTheReplyOnAnOpenConnection) {
  server.push(ChatStream().text("hi").finish("stop").done().hang());
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "hi");
}

TEST_F(RunLoop, ResponsesCompletedEventEndsTheReply) {
  auto provider = std::make_shared<ResponsesProvider>("tok", "scripted-model", std::nullopt, std::nullopt,
                                                      ReasoningEffort::Auto, server.codex_base_url());
  server.push(ResponsesStream().created().text("from responses").completed(5, 2).hang());
  RunResult result = run(request("hi", provider));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "from responses");
}

TEST_F(RunLoop, AnthropicReply) {
  auto provider = std::make_shared<AnthropicProvider>("key", server.anthropic_base_url(), "claude-test");
  server.push(AnthropicStream().start(3).text("from anthropic").stop("end_turn", 4));
  RunResult result = run(request("hi", provider));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "from anthropic");
}

TEST_F(RunLoop, ProviderErrorInTheStreamIsNotAnAnswer) {
  auto provider = std::make_shared<ResponsesProvider>("tok", "scripted-model", std::nullopt, std::nullopt,
                                                      ReasoningEffort::Auto, server.codex_base_url());
  server.push(ResponsesStream().created().text("partial ").error("upstream exploded"));
  RunResult result = run(request("hi", provider));
  EXPECT_EQ(result.stop_reason, "network-error");
  const auto errors = all<remote_event::Error>(recorder->events());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.starts_with("[codex error] ")) << errors[0].text;
  for (const ApiMessage& m : result.messages) {
    if (const auto* a = m.get_if<am::Assistant>(); a != nullptr && a->content) {
      EXPECT_EQ(a->content->find("[codex error]"), std::string::npos);
    }
  }
  EXPECT_EQ(server.requests().size(), 1u);  // no closeout or continuation turn
}

TEST_F(RunLoop, SteeringWhileWaitingForHeadersRestartsTheTurn) {
  ModelTurn slow = ModelTurn::hang_before_head();
  server.push(slow);
  server.push(ChatStream().text("ok, focusing").finish("stop").done());
  AgentRunRequest r = request("start");
  std::thread steer([&] {
    server.wait_for_requests(1);
    steering->push("focus on the tests");
  });
  RunResult result = run(std::move(r));
  steer.join();
  EXPECT_EQ(result.stop_reason, "EndTurn");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(body_has_text(server.requests()[1], "[operator steering, mid-run] focus on the tests"));
  EXPECT_NE(log_text().find("steer-interrupt operator steered before the model responded"),
            std::string::npos);
}

TEST_F(RunLoop, SteeringDuringTheStreamKeepsThePartialText) {
  server.push(ChatStream().text("first part").stall(3s).text(" never").finish("stop").done());
  server.push(ChatStream().text("steered answer").finish("stop").done());
  std::thread steer([&] {
    recorder->wait_for<remote_event::Text>();
    steering->push("change course");
  });
  RunResult result = run(request("start"));
  steer.join();
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "steered answer");
  const Json second = request_messages(server.requests().at(1));
  EXPECT_EQ(second[2]["content"], "first part");
  EXPECT_EQ(second[3]["content"], "[operator steering, mid-run] change course");
}

TEST_F(RunLoop, UnreadSteeringComesBackWithTheEnd) {
  server.push(ChatStream().text("done").finish("stop").done());
  on_wait = nullptr;
  AgentRunRequest r = request("hi");
  RunResult result = run(std::move(r));
  EXPECT_TRUE(result.unread_steering.empty());
  EXPECT_TRUE(steering->is_closed());
  EXPECT_FALSE(steering->push("too late"));
}

TEST_F(RunLoop, CancelWhileWaitingForHeaders) {
  server.push(ModelTurn::hang_before_head());
  AgentRunRequest r = request("hi");
  auto cancel = r.context.cancel_flag;
  std::thread stopper([&] {
    server.wait_for_requests(1);
    cancel->store(true);
  });
  RunResult result = run(std::move(r));
  stopper.join();
  EXPECT_EQ(result.stop_reason, "cancelled");
  EXPECT_TRUE(all<remote_event::Error>(recorder->events()).empty());
}

TEST_F(RunLoop, CancelBeforeTheModelWroteAnythingIsNotAStall) {
  server.push(ChatStream().hang());
  AgentRunRequest r = request("hi");
  auto cancel = r.context.cancel_flag;
  std::thread stopper([&] {
    server.wait_for_requests(1);
    std::this_thread::sleep_for(100ms);
    cancel->store(true);
  });
  RunResult result = run(std::move(r));
  stopper.join();
  EXPECT_EQ(result.stop_reason, "cancelled");
  EXPECT_TRUE(all<remote_event::Error>(recorder->events()).empty());
  EXPECT_TRUE(wait_ms().empty());
}

TEST_F(RunLoop, CancelDuringTheStreamAnswersTheCallsItLeaves) {
  // The call comes before the text, so the run has read it by the time the
  // text is shown and the stop arrives.
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Read", R"({"file_path":"a.txt"})")
                  .text("Let me look.")
                  .stall(3s)
                  .finish("tool_calls")
                  .done());
  AgentRunRequest r = request("hi");
  auto cancel = r.context.cancel_flag;
  std::thread stopper([&] {
    recorder->wait_for<remote_event::Text>();
    cancel->store(true);
  });
  RunResult result = run(std::move(r));
  stopper.join();
  EXPECT_EQ(result.stop_reason, "cancelled");
  EXPECT_EQ(result.final_text, "Let me look.");
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
  const auto* last = result.messages.back().get_if<am::Tool>();
  ASSERT_NE(last, nullptr);
  EXPECT_TRUE(last->content.starts_with("[cancelled] ")) << last->content;
}

// Missions as the loop sees them, without a store.
class FakeMissions : public RunMissions {
 public:
  bool session_has_claimed_mission(const ToolContext&) override { return true; }
  std::optional<MissionCard> settle_on_cancel(const ToolContext&) override {
    ++settled;
    return MissionCard{remote_event::Mission{"qst_1", "Fix the build", "Aborted"}, {}};
  }
  int settled = 0;
};

TEST_F(RunLoop, CancelDuringTheStreamSettlesTheClaimedMission) {
  server.push(ChatStream().text("thinking").stall(3s).finish("stop").done());
  AgentRunRequest r = request("hi");
  auto missions = std::make_shared<FakeMissions>();
  r.services.missions = missions;
  auto cancel = r.context.cancel_flag;
  auto claimed = r.context.mission_claimed;
  std::thread stopper([&] {
    recorder->wait_for<remote_event::Text>();
    cancel->store(true);
  });
  RunResult result = run(std::move(r));
  stopper.join();
  EXPECT_EQ(result.stop_reason, "cancelled");
  EXPECT_TRUE(claimed->load());
  EXPECT_EQ(missions->settled, 1);
  const auto cards = all<remote_event::Mission>(recorder->events());
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].status, "Aborted");
}

// A campaign mission working in the operator's checkout, stopped after it
// changed a file: the campaign's record holds that file as its own, so the
// question before the mission runs again names only the operator's files,
// and the campaign's commit takes it.
TEST_F(RunLoop, AStoppedCampaignRunLeavesTheFilesItChangedToTheCampaign) {
  git({"init", "-q"});
  dir.write("calc.py", "def add(a, b):\n    return a - b\n");
  dir.write("test_calc.py", "from calc import add\n");
  git({"add", "-A"});
  git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "start"});
  dir.write("test_calc.py", "from calc import add  # the operator's edit\n");
  dir.write("notes.txt", "mine\n");
  Campaign campaign;
  campaign.id = "cmp_calc";
  campaign.title = "Fix calc";
  campaign.status = CampaignState::Running;
  campaign.created_at = now_rfc3339();
  ASSERT_TRUE(save_campaigns(dir.path(), {campaign}));
  Quest quest;
  quest.id = "qst_add";
  quest.name = "Fix add";
  quest.campaign_id = campaign.id;
  quest.created_at = now_rfc3339();
  ASSERT_TRUE(upsert_mission(dir.path(), quest));
  ASSERT_TRUE(claim_mission(dir.path(), quest.id, "conversation-key", "agt_1", "Ada", 3600, false));
  ASSERT_TRUE(note_operator_files(dir.path(), campaign.id, {"test_calc.py", "notes.txt"}));

  server.push(ChatStream()
                  .tool_call(0, "call_1", "Write",
                             R"({"file_path":"calc.py","content":"def add(a, b):\n    return a + b\n"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Now the tests").stall(3s).finish("stop").done());
  AgentRunRequest r = request("fix add");
  auto cancel = r.context.cancel_flag;
  std::thread stopper([&] {
    recorder->wait_for<remote_event::Text>();
    cancel->store(true);
  });
  RunResult result = run(std::move(r));
  stopper.join();
  EXPECT_EQ(result.stop_reason, "cancelled");
  EXPECT_EQ(file_contents(dir.path() / "calc.py"), "def add(a, b):\n    return a + b\n");

  const CampaignCheckout checkout = load_campaign_checkout(dir.path(), campaign.id);
  EXPECT_EQ(checkout.own_files, std::vector<std::string>{"calc.py"});
  EXPECT_EQ(checkout.operator_files, (std::vector<std::string>{"test_calc.py", "notes.txt"}));
  EXPECT_EQ(operators_uncommitted(checkout, {"calc.py", "notes.txt", "test_calc.py"}),
            (std::vector<std::string>{"notes.txt", "test_calc.py"}));
  // Noting the checkout again before the next run keeps calc.py the campaign's.
  ASSERT_TRUE(note_operator_files(dir.path(), campaign.id, {"calc.py", "notes.txt", "test_calc.py"}));
  EXPECT_EQ(load_campaign_checkout(dir.path(), campaign.id).operator_files,
            (std::vector<std::string>{"test_calc.py", "notes.txt"}));
}

TEST_F(RunLoop, CancelDuringARetryPause) {
  server.push(ModelTurn::error(503, "busy", "text/plain"));
  AgentRunRequest r = request("hi");
  auto cancel = r.context.cancel_flag;
  on_wait = [cancel] { cancel->store(true); };
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "cancelled");
  EXPECT_EQ(wait_ms().size(), 1u);
}

TEST_F(RunLoop, ToolStartNamesEveryCallCanonicallyAndCarriesItsRawArguments) {
  server.push(ChatStream()
                  .tool_call(0, "call_bad", "read_file", R"({"file_path": "a.txt")")
                  .tool_call(1, "call_ok", "read_file", R"({"file_path":"a.txt"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("done").finish("stop").done());
  dir.write("a.txt", "alpha\n");
  (void)run(request("read"));
  const auto starts = all<remote_event::ToolStart>(recorder->events());
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].id, "call_bad");
  EXPECT_EQ(starts[0].name, "Read");  // malformed, still canonical
  EXPECT_EQ(starts[0].raw_arguments, std::optional<std::string>(R"({"file_path": "a.txt")"));
  EXPECT_EQ(starts[1].name, "Read");
  EXPECT_EQ(starts[1].raw_arguments, std::optional<std::string>(R"({"file_path":"a.txt"})"));
  // The copy stays on the desktop.
  std::string wire;
  ASSERT_TRUE(serialize_remote_event(RemoteEvent(starts[1]), wire));
  EXPECT_EQ(wire.find("raw_arguments"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("file_path"), std::string::npos) << wire;
}

TEST_F(RunLoop, TheRawArgumentsCopyIsCappedAndRedacted) {
  const std::string key = "sk-ant-api03-" + std::string(40, 'Q');
  const std::string arguments = Json{{"file_path", "a.txt"}, {"note", key + std::string(10'000, 'z')}}.dump();
  server.push(ChatStream().tool_call(0, "call_1", "Read", arguments).finish("tool_calls").done());
  server.push(ChatStream().text("done").finish("stop").done());
  dir.write("a.txt", "alpha\n");
  (void)run(request("read"));
  const auto starts = all<remote_event::ToolStart>(recorder->events());
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_TRUE(starts[0].raw_arguments.has_value());
  EXPECT_LE(utf8_count(*starts[0].raw_arguments), remote_event::kToolStartArgumentsCap);
  EXPECT_EQ(starts[0].raw_arguments->find(key), std::string::npos);
}

TEST_F(RunLoop, AFailureIsBudgetedBeforeTheOperatorSeesIt) {
  auto registry = std::make_shared<ToolRegistry>(default_tool_registry());
  const std::string huge = "[error] " + std::string(200'000, 'x');
  ASSERT_TRUE(registry->register_body(
      "Glob", [huge](const Json&, const ToolContext&) { return ToolResult::failure(huge); }));
  server.push(ChatStream().tool_call(0, "call_1", "Glob", R"({"pattern":"*"})").finish("tool_calls").done());
  server.push(ChatStream().text("done").finish("stop").done());
  AgentRunRequest r = request("look");
  r.context.tool_registry = registry;
  const RunResult result = run(std::move(r));
  const auto dones = all<remote_event::ToolDone>(recorder->events());
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_FALSE(dones[0].ok);
  EXPECT_LT(dones[0].result.size(), 100'000u);
  EXPECT_NE(dones[0].result.find(kOverflowNoticePrefix), std::string::npos);
  // The operator sees what the model got.
  bool found = false;
  for (const ApiMessage& m : result.messages) {
    if (const auto* tool = m.get_if<api_message::Tool>(); tool && tool->tool_call_id == "call_1") {
      EXPECT_EQ(tool->content, dones[0].result);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(RunLoop, AJobIsHeardOfByTheConversationThatStartedIt) {
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash", R"({"command":"echo bg-done","run_in_background":true})")
                  .finish("tool_calls")
                  .done());
  server.push(
      ChatStream().tool_call(0, "call_2", "Bash", R"({"command":"sleep 0.5"})").finish("tool_calls").done());
  server.push(ChatStream().text("done").finish("stop").done());
  // A run that used the shell gets its wrap-up prompts.
  server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
  server.push(ChatStream().text("Closed out.").finish("stop").done());
  (void)run(request("build it"));
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_TRUE(body_has_text(requests[2], "[background job")) << requests[2].body;
  EXPECT_TRUE(body_has_text(requests[2], "finished, exit 0"));
}

TEST_F(RunLoop, CancelDuringAToolCall) {
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash", R"({"command":"touch started && sleep 30"})")
                  .finish("tool_calls")
                  .done());
  AgentRunRequest r = request("hi");
  // The loop watches the flag at its everyday pace, so the killed command
  // can answer before the loop notices the stop itself.
  r.timings.tick = RunTimings{}.tick;
  auto cancel = r.context.cancel_flag;
  const std::filesystem::path marker = dir.path() / "started";
  std::thread stopper([&] {
    recorder->wait_for<remote_event::ToolStart>();
    // Stop only once the command really runs, never before it has begun.
    for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    cancel->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  RunResult result = run(std::move(r));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(result.stop_reason, "cancelled");
  const auto dones = all<remote_event::ToolDone>(recorder->events());
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_FALSE(dones[0].ok);
  // Whether the loop or the killed command answered first, the text says
  // why the call ended.
  EXPECT_NE(dones[0].result.find("the operator stopped the run."), std::string::npos) << dones[0].result;
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
}

TEST_F(RunLoop, TurnCapAndScopeNudges) {
  for (int i = 0; i < 10; ++i) {
    server.push(ChatStream()
                    .tool_call(0, "call_" + std::to_string(i), "Glob",
                               Json{{"pattern", "*." + std::to_string(i)}}.dump())
                    .finish("tool_calls")
                    .done());
  }
  AgentRunRequest r = request("explore");
  r.max_turns = 10;
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "max-turns-reached");
  EXPECT_EQ(result.final_text,
            "(The run reached the 10-turn limit after 10 tool call(s) without a written summary.)");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 10u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(body_has_text(requests[i], "[scope check] You've used 6 of 10 turns"), i >= 6) << i;
    EXPECT_EQ(body_has_text(requests[i], "[scope check] You're at 9 of 10 turns"), i >= 9) << i;
  }
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
}

TEST_F(RunLoop, EditedRunGetsOneReflection) {
  server.push(ChatStream()
                  .tool_call(0, "call_1", "Write", R"({"file_path":"out.txt","content":"hello\n"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Wrote out.txt.").finish("stop").done());
  server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
  RunResult result = run(request("write a file"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(file_contents(dir.path() / "out.txt"), "hello\n");
  ASSERT_EQ(server.requests().size(), 3u);
  // Without a memory tool to record a lesson the wrap-up asks for the closeout alone.
  EXPECT_TRUE(
      body_has_text(server.requests()[2], tool_is_offered("MemoryRemember", default_tool_registry())
                                              ? "Before we wrap up, reflect on this run."
                                              : "Before we wrap up: if you already gave the operator"));
  // The reply to the wrap-up request stands apart from the answer (as
  // reasoning), and the answer stays the run's text.
  std::string shown;
  for (const auto& text : all<remote_event::Text>(recorder->events())) shown += text.text;
  EXPECT_EQ(shown, "Wrote out.txt.");
  std::string apart;
  for (const auto& text : all<remote_event::Reasoning>(recorder->events())) apart += text.text;
  EXPECT_EQ(apart, "Nothing to remember.");
  EXPECT_EQ(result.final_text, "Wrote out.txt.");
  // The panel's history leaves the reflection prompt out; the result keeps it.
  const auto history = all<remote_event::History>(recorder->events()).at(0).items;
  for (const ApiMessage& m : history) {
    if (const auto* u = m.get_if<am::User>()) {
      EXPECT_FALSE(u->text.starts_with("Before we wrap up"));
    }
  }
}

TEST_F(RunLoop, TheEndNamesEveryFileTheRunChangedAShellCommandsToo) {
  git({"init", "-q"});
  dir.write("src/main.c", "int main(void) { return 0; }\n");
  dir.write("notes.md", "draft\n");
  dir.write("untouched.md", "draft\n");
  git({"add", "-A"});
  git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "start"});
  // Edited by the operator before the run: not the run's change.
  dir.write("untouched.md", "the operator's edit\n");

  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash",
                             R"({"command":"sed -i 's/0/1/' src/main.c && echo made > src/made.c"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream()
                  .tool_call(0, "call_2", "Bash", R"({"command":"git status --short"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream()
                  .tool_call(0, "call_3", "Write", R"({"file_path":"notes.md","content":"final\n"})")
                  .finish("tool_calls")
                  .done());
  // A command that commits what it wrote leaves the checkout clean, yet it
  // changed that file.
  server.push(ChatStream()
                  .tool_call(0, "call_4", "Bash",
                             R"({"command":"echo doc > doc.md && git add doc.md && )"
                             R"(git -c user.name=t -c user.email=t@t commit -q -m doc"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Changed four files.").finish("stop").done());
  server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
  RunResult result = run(request("fix main and note it"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(file_contents(dir.path() / "src/main.c"), "int main(void) { return 1; }\n");

  const auto ends = all<remote_event::End>(recorder->events());
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_TRUE(ends[0].changed_files.has_value());
  std::vector<std::string> changed = *ends[0].changed_files;
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"doc.md", "notes.md", "src/made.c", "src/main.c"}));
  // The phone reads the same list from the end's frame.
  std::string frame;
  ASSERT_TRUE(serialize_remote_event(ends[0], frame).has_value());
  EXPECT_NE(frame.find(R"("changed_files":[)"), std::string::npos) << frame;
}

// git quotes a name with a space, a quote or a byte past ASCII in its line
// format ("\303\251.txt"): the end's list carries the names as they are on
// disk, an untracked file the command changed again among them.
TEST_F(RunLoop, AShellCommandsChangesKeepNamesWithSpacesQuotesAndAccents) {
  git({"init", "-q"});
  dir.write("a b.txt", "one\n");
  dir.write("plain.txt", "one\n");
  git({"add", "-A"});
  git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "start"});
  dir.write("say \"hi\".txt", "untracked before the run\n");
  dir.write("caf\xc3\xa9 notes.md", "untracked and left alone\n");

  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash",
                             Json{{"command",
                                   "echo two >> 'a b.txt' && echo new > \xc3\xa9.txt && "
                                   "echo more >> 'say \"hi\".txt' && git mv plain.txt 'r\xc3\xa9named.txt'"}}
                                 .dump())
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("Changed them.").finish("stop").done());
  server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
  RunResult result = run(request("touch the odd names"));
  EXPECT_EQ(result.stop_reason, "EndTurn");

  const auto ends = all<remote_event::End>(recorder->events());
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_TRUE(ends[0].changed_files.has_value());
  std::vector<std::string> changed = *ends[0].changed_files;
  std::sort(changed.begin(), changed.end());
  // A rename is both names: the one it left and the one it made.
  EXPECT_EQ(changed, (std::vector<std::string>{"a b.txt", "plain.txt", "r\xc3\xa9named.txt", "say \"hi\".txt",
                                               "\xc3\xa9.txt"}));
}

// A command that only reads claims no changes: the unplanned mission its
// shell call opened is put away as empty, not completed "because the run
// changed files", and no wrap-up for edits is asked.
TEST_F(RunLoop, AShellCommandThatChangesNothingClaimsNoChanges) {
  git({"init", "-q"});
  dir.write("calc.py", "def add(a, b):\n    return a - b\n");
  git({"add", "-A"});
  git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "start"});
  // The operator's own uncommitted edit is not the run's change either.
  dir.write("calc.py", "def add(a, b):\n    return a - b  # wrong\n");

  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash", R"({"command":"ls -la && git status --short"})")
                  .finish("tool_calls")
                  .done());
  server.push(ChatStream().text("add() subtracts.").finish("stop").done());
  server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
  AgentRunRequest r = request("why is the sum wrong?");
  r.services.missions = std::make_shared<QuestRunMissions>();
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "EndTurn");

  EXPECT_EQ(server.requests().size(), 2u) << "no wrap-up is asked of a run that edited nothing";
  const auto ends = all<remote_event::End>(recorder->events());
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(!ends[0].changed_files || ends[0].changed_files->empty());
  std::vector<std::string> notices;
  for (const auto& n : all<remote_event::Notice>(recorder->events())) notices.push_back(n.text);
  for (const std::string& n : notices) EXPECT_FALSE(n.starts_with("Auto-completed")) << n;
  EXPECT_NE(std::find(notices.begin(), notices.end(), std::string(kAutoAbortedShellNotice)), notices.end());
}

// A background job's writes come after the call that started it returned:
// the run that collects the finished job counts them.
TEST_F(RunLoop, AFileABackgroundJobWritesCountsForTheRunThatCollectsIt) {
  git({"init", "-q"});
  dir.write("README.md", "start\n");
  git({"add", "-A"});
  git({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "start"});
  // Job ids count up across the process: the run's job takes the next one.
  const Result<std::uint64_t> probe = spawn_background_job(dir.path(), dir.path(), "", "true", std::nullopt);
  ASSERT_TRUE(probe.has_value());
  (void)kill_background_job(*probe, JobScope{std::nullopt, dir.path()});
  const std::uint64_t job = *probe + 1;

  server.push(ChatStream()
                  .tool_call(0, "call_1", "Bash",
                             R"({"command":"sleep 0.3; echo built > built.txt","run_in_background":true})")
                  .finish("tool_calls")
                  .done());
  server.push(
      ChatStream()
          .tool_call(0, "call_2", "BashOutput", fmt::format(R"({{"job_id":{},"wait_seconds":20}})", job))
          .finish("tool_calls")
          .done());
  server.push(ChatStream().text("Built it.").finish("stop").done());
  server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
  RunResult result = run(request("build it in the background"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(file_contents(dir.path() / "built.txt"), "built\n");
  const auto ends = all<remote_event::End>(recorder->events());
  ASSERT_EQ(ends.size(), 1u);
  ASSERT_TRUE(ends[0].changed_files.has_value());
  EXPECT_EQ(*ends[0].changed_files, std::vector<std::string>{"built.txt"});
}

TEST_F(RunLoop, EmptyReplyAfterToolsGetsCloseoutThenSummary) {
  server.push(
      ChatStream().tool_call(0, "call_1", "Glob", R"({"pattern":"*.md"})").finish("tool_calls").done());
  server.push(ChatStream().finish("stop").done());
  server.push(ChatStream().finish("stop").done());
  RunResult result = run(request("look around"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_TRUE(body_has_text(server.requests().at(2), "Before we wrap up, write the closeout"));
  EXPECT_EQ(result.final_text,
            "(The run ended without a written summary after 1 tool call(s); stop reason: EndTurn.)");
}

TEST_F(RunLoop, LengthCapGetsOneWrapUp) {
  server.push(ChatStream().text("long answer").finish("length").done());
  server.push(ChatStream()
                  .text("wrap-up")
                  .tool_call(0, "call_1", "Glob", R"({"pattern":"*"})")
                  .finish("tool_calls")
                  .done());
  RunResult result = run(request("explain"));
  EXPECT_EQ(result.stop_reason, "length");
  EXPECT_TRUE(body_has_text(server.requests().at(1), "Your previous reply hit the output-token cap"));
  EXPECT_TRUE(all<remote_event::ToolStart>(recorder->events()).empty());
  EXPECT_TRUE(conversation_is_well_formed(result.messages));
}

TEST_F(RunLoop, PromptImagesTravelWithThePrompt) {
  server.push(ChatStream().text("I see it").finish("stop").done());
  AgentRunRequest r = request("look");
  r.images = {"data:image/png;base64,AAAA"};
  RunResult result = run(std::move(r));
  const Json sent = request_messages(server.requests().at(0));
  ASSERT_TRUE(sent[1]["content"].is_array());
  EXPECT_NE(sent[1]["content"].dump().find("data:image/png;base64,AAAA"), std::string::npos);
}

TEST(RunLoopHelpers, TurnCapsAndNudges) {
  EXPECT_EQ(default_turn_cap(true, true, true), 18u);
  EXPECT_EQ(default_turn_cap(false, false, true), 200u);
  EXPECT_EQ(default_turn_cap(false, false, false), 30u);
  EXPECT_TRUE(scope_nudge(20, 30, false)->starts_with("[scope check] You've used 20 of 30 turns"));
  EXPECT_TRUE(scope_nudge(27, 30, false)->starts_with("[scope check] You're at 27 of 30 turns"));
  EXPECT_TRUE(scope_nudge(133, 200, false).has_value());
  EXPECT_TRUE(scope_nudge(180, 200, false).has_value());
  EXPECT_FALSE(scope_nudge(6, 9, false).has_value());
  EXPECT_FALSE(scope_nudge(20, 30, true).has_value());
}

TEST(RunLoopHelpers, WaitUnlessCancelledSlicesTheWait) {
  std::atomic<bool> cancel{false};
  std::vector<std::int64_t> slept;
  Sleeper sleeper = [&](std::chrono::milliseconds d) {
    slept.push_back(d.count());
    if (slept.size() == 3) cancel.store(true);
    std::this_thread::sleep_for(d);
  };
  EXPECT_FALSE(wait_unless_cancelled(5s, cancel, 20ms, sleeper));
  EXPECT_EQ(slept.size(), 3u);
  for (auto s : slept) EXPECT_LE(s, 20);
  std::atomic<bool> idle{false};
  EXPECT_TRUE(wait_unless_cancelled(0ms, idle, 20ms, sleeper));
}

TEST(RunLoopHelpers, PreloadPhrases) {
  ToolContext ctx;
  ctx.deferred_unlocked = make_shared_flag();
  RunMissions none;
  preload_all_tools_for_prompt(ctx, "please OPEN A PR for this", none, true);
  EXPECT_TRUE(ctx.deferred_unlocked->load());
  ctx.deferred_unlocked->store(false);
  preload_all_tools_for_prompt(ctx, "open a pull-request", none, true);
  EXPECT_FALSE(ctx.deferred_unlocked->load());
  preload_all_tools_for_prompt(ctx, "shipping it", none, true);
  EXPECT_FALSE(ctx.deferred_unlocked->load());
  preload_all_tools_for_prompt(ctx, "the campaigns", none, false);
  EXPECT_FALSE(ctx.deferred_unlocked->load());
  preload_all_tools_for_prompt(ctx, "the campaigns", none, true);
  EXPECT_TRUE(ctx.deferred_unlocked->load());
}

TEST(RunLoopHelpers, HistoryLeavesOutHarnessPrompts) {
  const std::vector<ApiMessage> messages{am::System{"s"}, am::User{"  Before we wrap up, x"},
                                         am::User{"You are running the mission y"}, am::User{"keep"},
                                         am::Opaque{Json{{"type", "compaction"}}}};
  const auto kept = collect_history(messages);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], ApiMessage(am::User{"keep"}));
}

}  // namespace
}  // namespace mossvane
