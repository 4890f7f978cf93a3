// Every reader of a run's stop reason, fed what the real producers end runs
// with: the run loop against the scripted model server and the run start's
// failed starts. The readers are the conversation's event sink (the phone
// notification of the end), the run performance records and the headless
// runner's exit status.
#include "run/stop_reasons.hpp"

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/run_event_sink.hpp"
#include "run/run_start_worker.hpp"
#include "scripted_model_server.hpp"
#include "sessions/run_perf.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;
using testing::ModelTurn;
namespace re = remote_event;

class StopReasons : public ::testing::Test {
 protected:
  // The base URL is a parameter so that a row can aim the run at an address other than the
  // scripted server's, as the "no server" row does.
  AgentRunRequest request(std::string base_url) {
    AgentRunRequest r;
    r.provider = std::make_shared<ChatCompletionsProvider>(
        "custom", std::move(base_url), "sk-test", "scripted-model", std::nullopt, ReasoningEffort::Auto);
    r.system_prompt = "You are a test agent.";
    r.prompt = "go";
    r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    r.timings.tick = 20ms;
    r.timings.header_deadline = 1500ms;
    r.timings.stall_after = 500ms;
    // Returns at once instead of sleeping, so pauses taken through this hook cost the test no
    // time; false reports a cancelled run.
    r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    return r;
  }

  // The events are copied right after the start call, so this counts on the run having ended by
  // then. The recorder is shared with the run and stays readable here.
  std::vector<RemoteEvent> run_loop(AgentRunRequest r) {
    auto recorder = std::make_shared<testing::RecordingSink>();
    (void)start_agent_run(std::move(r), recorder);
    return recorder->events();
  }

  std::vector<RemoteEvent> run_start(SubscriptionProvider provider, std::shared_ptr<PromptBuilder> builder) {
    auto recorder = std::make_shared<testing::RecordingSink>();
    RunStartRequest r;
    r.project_folder = dir.path();
    r.working_folder = dir.path();
    r.prompt = "go";
    r.provider = provider;
    r.sink = recorder;
    RunStartServices services;
    // A null builder leaves the services' own default in place; the "not signed in" row relies on
    // that.
    if (builder) services.prompt_builder = std::move(builder);
    AgentRuntime runtime;
    run_start_worker(runtime, std::move(r), services);
    // Shut down before the recorder is read: an event arriving after the copy would be missing
    // from the list, whose last element the test takes as the run's end.
    runtime.shutdown();
    return recorder->events();
  }

  // Members are built in this order and destroyed in reverse, so the sandbox is in place before
  // the directory and the server exist and outlasts both.
  testing::ConfigSandbox sandbox;
  testing::TempDir dir;
  testing::ScriptedModelServer server;
};

// Fails whatever its input, which makes a run start end with `context-prep-failed`.
class BrokenPromptBuilder final : public PromptBuilder {
 public:
  Result<PromptBuildOutput> build(const PromptBuildInput&) override { return fail_text("index broken"); }
};

// The kind of the phone notification the conversation's sink sends for the
// run's end; none when it sends none.
std::optional<PhoneNotificationKind> end_notification(const std::vector<RemoteEvent>& events) {
  auto channel = make_channel<RemoteEvent>();
  RunEventSinkParts parts;
  parts.label = "proj";
  parts.events = std::move(channel.sender);
  std::optional<PhoneNotificationKind> kind;
  // Set before `parts` is moved into the sink. The callback writes to `kind` by reference, and
  // `kind` is declared before the sink, so it outlives it.
  parts.notify.push->set([&](PhoneNotificationKind k, const std::string& title, const std::string&, bool) {
    // Other notifications leave `kind` untouched; if several titles match, the last one wins.
    if (title.find("run finished") != std::string::npos) kind = k;
  });
  SessionRunEventSink sink(std::move(parts));
  for (const RemoteEvent& e : events) sink.emit(e);
  return kind;
}

TEST_F(StopReasons, EveryReaderTakesWhatTheProducersWrite) {
  struct Row {
    const char* name;
    std::function<std::vector<RemoteEvent>()> produce;
    std::string stop;
    std::optional<PhoneNotificationKind> notification;
    std::string outcome;
    int exit_status;
  };
  using K = PhoneNotificationKind;
  // Each row's producer is called inside the loop below, not here, so a scripted reply is pushed
  // just before the run that uses it. The rows share the fixture's one server.
  const std::vector<Row> rows = {
      {"a finished answer",
       [&] {
         server.push(ChatStream().text("Done.").finish("stop").done());
         return run_loop(request(server.chat_base_url()));
       },
       "EndTurn", K::Completion, "success", 0},
      {"an HTTP error status",
       [&] {
         server.push(ModelTurn::error(401, R"({"error":"bad key"})"));
         return run_loop(request(server.chat_base_url()));
       },
       "http-401", K::Failure, "failure", 5},
      {"no server", [&] { return run_loop(request("http://127.0.0.1:9/v1")); }, "network-error", K::Failure,
       "failure", 4},
      {"stopped by the operator",
       [&] {
         AgentRunRequest r = request(server.chat_base_url());
         // Raised before the run starts, so the outcome depends on no timing and no reply is
         // scripted.
         r.context.cancel_flag->store(true);
         return run_loop(std::move(r));
       },
       "cancelled", K::Completion, "cancelled", 3},
      {"the turn cap",
       [&] {
         server.push(ChatStream()
                         .tool_call(0, "call_1", "Write", R"({"file_path":"capped.txt","content":"x\n"})")
                         .finish("tool_calls")
                         .done());
         AgentRunRequest r = request(server.chat_base_url());
         // The one allowed turn ends in a tool call, so the run stops before any final answer. The
         // readers differ here: a Completion notification, but a "failure" outcome and status 6.
         r.max_turns = 1;
         return run_loop(std::move(r));
       },
       "max-turns-reached", K::Completion, "failure", 6},
      {"not signed in", [&] { return run_start(SubscriptionProvider::Codex, nullptr); }, "not-signed-in",
       K::Failure, "failure", 1},
      {"the prompt could not be built",
       [&] { return run_start(SubscriptionProvider::Codex, std::make_shared<BrokenPromptBuilder>()); },
       "context-prep-failed", K::Failure, "failure", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<RemoteEvent> events = row.produce();
    // Fatal, because `back()` on an empty vector is undefined; a failure here also skips the
    // remaining rows.
    ASSERT_FALSE(events.empty());
    const auto* end = events.back().get_if<re::End>();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->stop_reason, row.stop);
    EXPECT_EQ(end_notification(events), row.notification);
    EXPECT_FALSE(run_perf_keeps_capture(end->stop_reason));
    EXPECT_EQ(run_perf_outcome(end->stop_reason), row.outcome);
    EXPECT_EQ(run_exit_status(end->stop_reason), row.exit_status);
  }
}

// The stops that only pause a conversation: no record, no "run finished"
// notification, and a headless run that ends there still succeeded.
TEST_F(StopReasons, APausedRunIsNeitherRecordedNorReportedAsFinished) {
  for (std::string_view stop : {re::kStopParkedOnBackground, re::kStopHandedOff}) {
    SCOPED_TRACE(stop);
    EXPECT_TRUE(run_perf_keeps_capture(stop));
    // A lone End event is enough: the sink is fed nothing else, so an empty result means that the
    // stop reason itself raised no "run finished" title.
    EXPECT_EQ(end_notification({RemoteEvent(re::End{std::string(stop)})}), std::nullopt);
    EXPECT_EQ(run_exit_status(stop), 0);
  }
}

}  // namespace
}  // namespace mossvane
