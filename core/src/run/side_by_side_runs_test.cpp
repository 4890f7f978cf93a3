// Two chats of one project run side by side against scripted model
// servers: a reply in text never waits for the run that writes the
// project's files, and a second writer waits for the first run's end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "file_contents.hpp"
#include "providers/provider_chat.hpp"
#include "recording_sink.hpp"
#include "run/main_tree_writer.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::ChatStream;
using testing::ScriptedModelServer;
namespace fs = std::filesystem;

// The runs of a test share one folder and so compete for its entry in main_tree_writers(). Each
// run has its own model server, which keeps its scripted replies from being taken by another run.
class SideBySideRuns : public ::testing::Test {
 protected:
  AgentRunRequest request(ScriptedModelServer& server, std::string prompt) {
    AgentRunRequest r;
    r.provider = std::make_shared<ChatCompletionsProvider>("custom", server.chat_base_url(), "sk-test",
                                                           "scripted-model", std::nullopt, ReasoningEffort::Auto);
    r.system_prompt = "You are a test agent.";
    r.prompt = std::move(prompt);
    r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    r.timings.tick = 10ms;
    // Well above the longest scripted pause of 3000 ms, so a slow reply is not taken for a stalled
    // one.
    r.timings.stall_after = 20s;
    // Returns at once instead of sleeping, and gives false when the run has been cancelled.
    r.timings.wait = [](std::chrono::milliseconds, const std::atomic<bool>& cancel) { return !cancel.load(); };
    return r;
  }

  // Recognises the wait by the opening words of the notice, so a change to that wording has to be
  // made here too.
  static bool waited(const testing::RecordingSink& sink) {
    for (const auto& notice : sink.all<remote_event::Notice>()) {
      if (notice.text.starts_with("Waiting to change files")) return true;
    }
    return false;
  }

  // Queues a Write call, the closing answer and one more text for a request after it. The pause
  // comes after the write, so it keeps the run going once its file exists. The file's content is
  // its own name, which a later check relies on.
  static void write_then_answer(ScriptedModelServer& server, const std::string& file,
                                std::chrono::milliseconds pause) {
    server.push(ChatStream()
                    .tool_call(0, "call_1", "Write", Json{{"file_path", file}, {"content", file}}.dump())
                    .finish("tool_calls")
                    .done());
    server.push(ChatStream().stall(pause).text("Wrote " + file + ".").finish("stop").done());
    server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
  }

  testing::TempDir dir;
};

TEST_F(SideBySideRuns, TextRepliesNeverWaitAndASecondWriterWaitsForTheFirstRunsEnd) {
  ScriptedModelServer writer_server;
  ScriptedModelServer talker_server;
  ScriptedModelServer second_server;
  // These 1500 ms are the window in which the first file exists but its run has not ended. The
  // talker's whole run and the second writer's notice must both fit in it, as writer_done is
  // checked after each.
  write_then_answer(writer_server, "first.txt", 1500ms);
  talker_server.push(ChatStream().text("hello").finish("stop").done());
  write_then_answer(second_server, "second.txt", 0ms);

  auto writer_events = std::make_shared<testing::RecordingSink>();
  // Atomic because the test polls it while the thread runs. writer_result is a plain object and is
  // read only after the join.
  std::atomic<bool> writer_done{false};
  RunResult writer_result;
  std::thread writer([&] {
    writer_result = start_agent_run(request(writer_server, "write the first file"), writer_events);
    writer_done = true;
  });
  // One deadline serves both polling loops, so a run that never gets that far fails a check
  // instead of keeping the test polling for ever.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(dir.path() / "first.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(dir.path() / "first.txt"));
  // The Write is done but the run is not, so the claim must last beyond the tool call itself.
  EXPECT_TRUE(main_tree_writers().holder(dir.path()).has_value());

  // A plain "hello" beside it answers at once.
  auto talker_events = std::make_shared<testing::RecordingSink>();
  // Called on the test's own thread, so it returns only when the talker's run is over.
  const RunResult talked = start_agent_run(request(talker_server, "hello"), talker_events);
  EXPECT_EQ(talked.stop_reason, "EndTurn");
  EXPECT_EQ(talked.final_text, "hello");
  EXPECT_FALSE(waited(*talker_events));
  EXPECT_FALSE(writer_done.load()) << "the writer's reply is still on its way";

  // A second writer waits for the first run to end, and says so.
  auto second_events = std::make_shared<testing::RecordingSink>();
  RunResult second_result;
  std::thread second([&] { second_result = start_agent_run(request(second_server, "write another"), second_events); });
  while (!waited(*second_events) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Taken together, these checks show that the second run announced its wait before writing
  // anything and while the first was still going.
  EXPECT_TRUE(waited(*second_events));
  EXPECT_FALSE(writer_done.load());
  EXPECT_FALSE(fs::exists(dir.path() / "second.txt"));

  writer.join();
  second.join();
  EXPECT_EQ(writer_result.stop_reason, "EndTurn");
  EXPECT_EQ(second_result.stop_reason, "EndTurn");
  // The delayed write was carried out in the end and not dropped.
  EXPECT_EQ(testing::file_contents(dir.path() / "second.txt"), "second.txt");
  // Both let go at their ends.
  EXPECT_FALSE(main_tree_writers().holder(dir.path()).has_value());
}

TEST_F(SideBySideRuns, AStopEndsTheWaitForTheCheckout) {
  ScriptedModelServer writer_server;
  ScriptedModelServer second_server;
  // The long pause keeps the checkout taken until the stop arrives. If the first run ended sooner,
  // the second could get its turn and write its file.
  write_then_answer(writer_server, "first.txt", 3000ms);
  write_then_answer(second_server, "second.txt", 0ms);
  std::thread writer([&] {
    (void)start_agent_run(request(writer_server, "write"), std::make_shared<testing::RecordingSink>());
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(dir.path() / "first.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);

  AgentRunRequest r = request(second_server, "write another");
  // The same flag goes into the context and stays here, because the request is moved into the
  // thread.
  auto cancel = r.context.cancel_flag = make_shared_flag();
  auto events = std::make_shared<testing::RecordingSink>();
  RunResult result;
  std::thread second([&] { result = start_agent_run(std::move(r), events); });
  while (!waited(*events) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(waited(*events));
  cancel->store(true);
  second.join();
  EXPECT_EQ(result.stop_reason, "cancelled");
  // The waiting write was given up, not made late.
  EXPECT_FALSE(fs::exists(dir.path() / "second.txt"));
  writer.join();
}

// A call to an MCP server may change the checkout's files as well: one
// that does not read as a look-up waits for the checkout like a write, one
// that does goes straight on.
TEST_F(SideBySideRuns, AnMcpToolThatMayWriteWaitsForTheCheckoutAndALookUpDoesNot) {
  struct Case {
    const char* tool;
    bool waits;
  };
  // Both cases send the same arguments, so the tool's name is all that can make the difference.
  for (const Case& c : {Case{"mcp__files__write_file", true}, Case{"mcp__files__list_directory", false}}) {
    SCOPED_TRACE(c.tool);
    ScriptedModelServer server;
    server.push(ChatStream().tool_call(0, "call_1", c.tool, R"({"path":"notes.txt"})").finish("tool_calls").done());
    server.push(ChatStream().text("Done.").finish("stop").done());
    server.push(ChatStream().text("Nothing to remember.").finish("stop").done());
    const std::atomic<bool> no_stop{false};
    // The test takes the checkout itself, under another holder's name, and so decides when it
    // comes free. Nothing sets no_stop. The claim needs a free folder, which the last check of the
    // case before confirms.
    ASSERT_TRUE(main_tree_writers().claim(dir.path(), "another chat's run", no_stop));

    auto events = std::make_shared<testing::RecordingSink>();
    std::atomic<bool> done{false};
    RunResult result;
    std::thread run([&] {
      result = start_agent_run(request(server, "use the files server"), events);
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Also ends when the run is done, since the look-up case gives no notice to wait for.
    while (!waited(*events) && !done.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(waited(*events), c.waits);
    if (c.waits) {
      // Gives a run that wrongly went on the time to show it. One request means that only the
      // reply with the tool call has been fetched and no result was sent back.
      std::this_thread::sleep_for(200ms);
      EXPECT_FALSE(done.load()) << "the call went on while another run held the checkout";
      EXPECT_EQ(server.requests().size(), 1u);
    }
    // Has to come before the join: in the waiting case the run cannot go on until the checkout is
    // free.
    main_tree_writers().release(dir.path(), "another chat's run");
    run.join();
    EXPECT_EQ(result.stop_reason, "EndTurn");
    EXPECT_FALSE(main_tree_writers().holder(dir.path()).has_value());
  }
}

}  // namespace
}  // namespace mossvane
