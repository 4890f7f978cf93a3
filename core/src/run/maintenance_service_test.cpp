// The run's maintenance service in whole runs: the run's model on one
// scripted server, the maintenance model on another.
#include "run/maintenance_service.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/channel.hpp"
#include "base/utf8.hpp"
#include "brain/maintenance_test_brain.hpp"
#include "catalog/defs.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/compaction.hpp"
#include "run/run_loop.hpp"
#include "tools/mod.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::brain_memory;
using testing::ChatStream;
using testing::ModelTurn;
namespace am = api_message;

// Drives runs whose own model is `run_server_`, while the inherited `reply` and `chats` script and
// read the maintenance model. The two queues are independent, so a test can queue both sides up
// front and later count what each model was asked.
class RunMaintenanceService : public testing::MaintenanceBrain {
 protected:
  AgentRunRequest request(std::string prompt) {
    AgentRunRequest r;
    r.provider =
        std::make_shared<ChatCompletionsProvider>("custom", run_server_.chat_base_url(), "sk-test",
                                                  "scripted-model", std::nullopt, ReasoningEffort::Auto);
    r.system_prompt = "You are a test agent.";
    r.prompt = std::move(prompt);
    r.context = headless_tool_context(root(), kSandboxAdvisory);
    r.context.session_id = "conversation-key";
    r.timings.tick = 20ms;
    r.timings.header_deadline = 1500ms;
    r.timings.stall_after = 500ms;
    // Answers at once where a real wait would sleep: true to go on, false when the run is
    // cancelled. Pauses inside the run therefore cost the test no time.
    r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) {
      return !cancel.load();
    };
    return r;
  }

  // Waits for a notice that starts with `prefix`.
  std::optional<std::string> notice_starting(const std::string& prefix) {
    // Polls, because a capture's notice comes from its own thread and may arrive after the run has
    // returned. When 15 seconds pass without a match the result is empty, which the caller must
    // assert on.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& n : recorder_->all<remote_event::Notice>()) {
        if (n.text.starts_with(prefix)) return n.text;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  testing::ScriptedModelServer run_server_;
  std::shared_ptr<testing::RecordingSink> recorder_ = std::make_shared<testing::RecordingSink>();
};

TEST_F(RunMaintenanceService, NoModelNoSummariserAndNoCapture) {
  const ToolContext context = headless_tool_context(root(), kSandboxAdvisory);
  BrainRunMaintenance service;
  EXPECT_FALSE(service.summariser(context));
  service.run_end_capture(context, std::string(100, 'x'), recorder_);
  // Needs no wait beforehand: a capture is counted before its thread is created, so a started one
  // would already show here unless it had finished.
  EXPECT_EQ(live_run_captures(), 0u);  // no thread was started
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(RunMaintenanceService, ACancelledRunEndsItsSummary) {
  configure_model();
  ToolContext context = headless_tool_context(root(), kSandboxAdvisory);
  context.cancel_flag = make_shared_flag();
  BrainRunMaintenance service;
  const ConversationSummariser summarise = service.summariser(context);
  ASSERT_TRUE(summarise);
  reply("Summary of the turns.");
  EXPECT_EQ(summarise("sys", "turns").value_or(""), "Summary of the turns.");

  // The reply is held back for 10 seconds and the cancel comes after 200 ms. The 5 second bound
  // below lies between the two, so it fails if the summary sits out the slow reply.
  reply("too late", 10s);
  std::thread cancel([flag = context.cancel_flag] {
    std::this_thread::sleep_for(200ms);
    flag->store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(summarise("sys", "turns").has_value());
  cancel.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(RunMaintenanceService, ACompactedRunSummarisesWithTheMaintenanceModelAndDreams) {
  configure_model();
  save({brain_memory("mem_a", "the tin cache warms lazily")});
  // Replies are used in order: the first answers the summary request during the run, the second
  // the sleep rewrite that follows the compaction.
  reply("Summary: the operator asked about the tin cache.");
  reply(R"([{"op":"rewrite","id":"mem_a","text":"Tin cache warms lazily; warm it early in main."}])");

  // Estimates the size of the tool definitions as a quarter of their character count; the reserve
  // adds a fixed 32,000 to that.
  const std::uint64_t tools = utf8_count(dump_json(build_core_tool_definitions(ToolCatalogueFlags{}))) / 4;
  const std::uint64_t reserve = tools + 32'000;
  const std::uint64_t full = compaction_budget(128'000, reserve),
                      three_quarters = compaction_budget(96'000, reserve);
  AgentRunRequest r = request("continue");
  for (int i = 0; i < 20; ++i) {
    // Four characters count as one unit, so each message is a tenth of the gap between the two
    // budgets and the twenty together are twice the gap. With a gap of 10,000 each message has
    // 4,000 characters, or 1,000 units, and the history comes to 20,000.
    r.history.emplace_back().value.emplace<am::User>(
        am::User{std::string((full - three_quarters) * 4 / 10, 'm')});
  }
  // The first request is refused as too long, which makes the run compact and ask again; the
  // second request gets the answer. That is why exactly two requests are expected below.
  run_server_.push(ModelTurn::error(400, R"({"error":{"message":"maximum context length exceeded"}})"));
  run_server_.push(ChatStream().text("Done.").finish("stop").done());
  const RunResult result = start_agent_run(std::move(r), recorder_);
  EXPECT_EQ(result.stop_reason, "EndTurn");

  // At least one, not exactly one: the sleep rewrite runs on its own thread and may or may not
  // have asked its question by now.
  ASSERT_GE(chats().size(), 1u);
  EXPECT_EQ(chats()[0].json()["messages"][0]["content"], kSummariserSystemPrompt);
  ASSERT_EQ(run_server_.requests().size(), 2u);
  // The body is raw JSON, so the line break after the heading is searched for as a backslash and
  // an "n", not as a real newline.
  EXPECT_NE(
      run_server_.requests()[1].body.find("[compact summary of earlier turns]\\nSummary: the operator asked "
                                          "about the tin cache."),
      std::string::npos);

  const auto dream = notice_starting("Sleep-time dream:");
  ASSERT_TRUE(dream);
  EXPECT_EQ(*dream,
            "Sleep-time dream: applied 1 reviewable change(s). rewrote: Tin cache warms lazily; warm it "
            "early in main.");
  // Exact now, because the dream notice shows that the rewrite has had its reply: one chat for the
  // summary, one for the rewrite.
  ASSERT_EQ(chats().size(), 2u);
  // This heading shows that the rewrite was given the run's transcript, which `compaction_capture`
  // passes on only when it is not empty.
  EXPECT_NE(chat_user(1).find("\nRECENT CONTEXT:\n"), std::string::npos);
  EXPECT_EQ(memory("mem_a").text, "Tin cache warms lazily; warm it early in main.");
  // The notice is sent from inside the pass, so the thread may still be running; it has to end
  // before the fixture's servers and brain go away.
  EXPECT_TRUE(wait_for_run_captures(15s));
}

TEST_F(RunMaintenanceService, AnEditingRunGetsTheExtractionNoticeAfterItsEnd) {
  configure_model();
  // The first reply is for the extraction, the second for the sleep rewrite after it, whose empty
  // list changes nothing.
  reply(R"([{"kind":"fact","text":"The out.txt file holds the greeting for the smoke test."}])");
  reply("[]");
  run_server_.push(ChatStream()
                       .tool_call(0, "call_1", "Write", R"({"file_path":"out.txt","content":"hello\n"})")
                       .finish("tool_calls")
                       .done());
  run_server_.push(
      ChatStream().text("Wrote out.txt with the greeting for the smoke test.").finish("stop").done());
  run_server_.push(ChatStream().text("Nothing more to add.").finish("stop").done());

  // A channel hands over the events in the order they were sent, which lets the loop below check
  // that the memory notice comes after the run's End.
  auto channel = make_channel<RemoteEvent>();
  const RunResult result = start_agent_run(request("write the greeting file for the smoke test"),
                                           std::make_shared<ChannelRunEventSink>(channel.sender));
  EXPECT_EQ(result.stop_reason, "EndTurn");

  bool ended = false;
  std::optional<std::string> notice_after_end;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!notice_after_end && std::chrono::steady_clock::now() < deadline) {
    // A short receive, so that the loop gets back to its deadline even when no event arrives.
    auto received = channel.receiver.recv(200ms);
    if (!received.has_message()) continue;
    if (received.value->get_if<remote_event::End>()) ended = true;
    if (const auto* n = received.value->get_if<remote_event::Notice>()) {
      if (n->text.starts_with("Sleep-time memory:")) {
        EXPECT_TRUE(ended) << "the notice came before the run's End";
        notice_after_end = n->text;
      }
    }
  }
  ASSERT_TRUE(notice_after_end);
  EXPECT_EQ(
      *notice_after_end,
      "Sleep-time memory: stored 1 from this run. learned: The out.txt file holds the greeting for the smoke "
      "test.");
  // The run's mission was completed too, which leaves its episode (an event
  // memory); the extraction stored one fact.
  std::vector<MemoryRecord> facts;
  // Filters by kind, since counting all memories would include the mission's episode.
  for (const MemoryRecord& m : memories())
    if (m.kind == MemoryKind::Fact) facts.push_back(m);
  ASSERT_EQ(facts.size(), 1u);
  // The sleep rewrite that follows asks its own question.
  ASSERT_TRUE(wait_for_run_captures(15s));
  EXPECT_EQ(chats().size(), 2u);
}

TEST_F(RunMaintenanceService, SendingIntoADroppedReceiverDoesNothing) {
  configure_model();
  reply(R"([{"text":"The zinc loader crashes on an empty config file; check it first."}])");
  reply("[]");
  std::shared_ptr<RunEventSink> sink;
  {
    // The sink keeps a sender, while the receiver dies with `channel` at the end of this block;
    // the capture below then sends its notice with nobody left to receive it.
    auto channel = make_channel<RemoteEvent>();
    sink = std::make_shared<ChannelRunEventSink>(channel.sender);
  }  // the conversation is gone
  BrainRunMaintenance service;
  // Called directly, without a run, so the capture thread is the only user of the sink once it has
  // been moved in.
  service.run_end_capture(headless_tool_context(root(), kSandboxAdvisory), std::string(100, 'x'),
                          std::move(sink));
  // The notice is sent before the sleep rewrite asks its question.
  ASSERT_TRUE(wait_for_run_captures(15s));
  EXPECT_EQ(live_run_captures(), 0u);
  // The extraction stored its memory and the sleep rewrite asked its question.
  EXPECT_EQ(chats().size(), 2u);
  EXPECT_EQ(memories().size(), 1u);
}

}  // namespace
}  // namespace mossvane
