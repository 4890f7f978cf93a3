// A misbehaving model server on loopback against the whole run loop: bodies
// past the size limits, errors and cut-offs inside the stream, bytes that
// are not text, replies retried after a cut, a turn whose waits add up, and
// the Responses format's tool calls carried into the next request.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "base/utf8.hpp"
#include "net/sse_reader.hpp"
#include "providers/provider_anthropic.hpp"
#include "providers/provider_chat.hpp"
#include "providers/provider_responses.hpp"
#include "recording_sink.hpp"
#include "run/agent_log.hpp"
#include "run/run_loop.hpp"
#include "scripted_model_server.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;
using testing::all;
using testing::AnthropicStream;
using testing::ChatStream;
using testing::ModelTurn;
using testing::ResponsesStream;
using testing::ScriptedModelServer;
namespace am = api_message;

enum class Format { Chat, Responses, Anthropic };

const char* format_name(Format f) {
  switch (f) {
    case Format::Chat:
      return "chat";
    case Format::Responses:
      return "responses";
    case Format::Anthropic:
      return "anthropic";
  }
  return "?";
}

class StreamFaults : public ::testing::Test {
 protected:
  std::shared_ptr<const ModelProvider> provider(Format f) {
    switch (f) {
      case Format::Chat:
        return std::make_shared<ChatCompletionsProvider>("custom", server.chat_base_url(), "sk-test",
                                                         "scripted-model", std::nullopt,
                                                         ReasoningEffort::Auto);
      case Format::Responses:
        return std::make_shared<ResponsesProvider>("tok", "scripted-model", std::nullopt, std::nullopt,
                                                   ReasoningEffort::Auto, server.codex_base_url());
      case Format::Anthropic:
        return std::make_shared<AnthropicProvider>("key", server.anthropic_base_url(), "claude-test");
    }
    return nullptr;
  }

  AgentRunRequest request(std::string prompt, Format f = Format::Chat) {
    AgentRunRequest r;
    r.provider = provider(f);
    r.system_prompt = "You are a test agent.";
    r.prompt = std::move(prompt);
    r.context = headless_tool_context(dir.path(), kSandboxAdvisory);
    r.context.session_id = "conversation-key";
    r.timings.tick = 20ms;
    r.timings.header_deadline = 1500ms;
    r.timings.stall_after = 500ms;
    r.timings.wait = [this](std::chrono::milliseconds d, const std::atomic<bool>& cancel) {
      std::lock_guard lock(mu);
      waits.push_back(d);
      return !cancel.load();
    };
    return r;
  }

  RunResult run(AgentRunRequest r) { return start_agent_run(std::move(r), recorder); }
  std::string log_text() const {
    std::ifstream in(agent_log_path(dir.path()));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> error_texts() {
    std::vector<std::string> out;
    for (const auto& e : recorder->all<remote_event::Error>()) out.push_back(e.text);
    return out;
  }
  std::vector<std::string> notice_texts() {
    std::vector<std::string> out;
    for (const auto& e : recorder->all<remote_event::Notice>()) out.push_back(e.text);
    return out;
  }
  // The assistant texts the conversation kept.
  static std::vector<std::string> assistant_texts(const RunResult& result) {
    std::vector<std::string> out;
    for (const ApiMessage& m : result.messages) {
      if (const auto* a = m.get_if<am::Assistant>(); a != nullptr && a->content) out.push_back(*a->content);
    }
    return out;
  }
  static std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  }

  testing::TempDir dir;
  ScriptedModelServer server;
  std::shared_ptr<testing::RecordingSink> recorder = std::make_shared<testing::RecordingSink>();
  std::mutex mu;
  std::vector<std::chrono::milliseconds> waits;
};

// A reply of `text` that stops short of its format's finish signal; the
// connection closes cleanly.
ModelTurn cut_reply(Format f, const std::string& text) {
  switch (f) {
    case Format::Chat:
      return ChatStream().text(text);
    case Format::Responses:
      return ResponsesStream().created().text(text);
    case Format::Anthropic:
      return AnthropicStream().start(3).text(text);
  }
  return {};
}

ModelTurn whole_reply(Format f, const std::string& text) {
  switch (f) {
    case Format::Chat:
      return ChatStream().text(text).finish("stop").done();
    case Format::Responses:
      return ResponsesStream().created().text(text).completed(5, 2);
    case Format::Anthropic:
      return AnthropicStream().start(3).text(text).stop("end_turn", 4);
  }
  return {};
}

// One event whose data is a single line of more than `size` bytes, in the
// format's own framing, after some ordinary text.
ModelTurn with_huge_line(Format f, std::size_t size) {
  const std::string data = R"({"pad":")" + std::string(size, 'x') + R"("})";
  switch (f) {
    case Format::Chat:
      return ChatStream().text("before the flood ").raw("", data).finish("stop").done();
    case Format::Responses:
      return ResponsesStream().created().text("before the flood ").raw("response.output_text.delta", data);
    case Format::Anthropic:
      return AnthropicStream().start(3).text("before the flood ").raw("content_block_delta", data);
  }
  return {};
}

TEST_F(StreamFaults, PastTheSizeLimitsTheRequestFailsAndIsNotRetried) {
  struct Row {
    Format format;
    const char* what;
    ModelTurn turn;
    const char* failure;
  };
  // A line that goes on with the connection held open, as a hostile peer
  // would send it.
  ModelTurn endless = ChatStream().text("before ").raw("", std::string(kSseLineLimit + 1024, 'y')).hang();
  ChatStream many_lines;
  const std::string third(kSseEventLimit / 3 + 16, 'z');
  many_lines.text("before ").raw("", third + "\n" + third + "\n" + third).finish("stop").done();
  std::vector<Row> rows = {
      {Format::Chat, "one long line", with_huge_line(Format::Chat, kSseLineLimit),
       "a stream line was longer than 16777216 bytes"},
      {Format::Responses, "one long line", with_huge_line(Format::Responses, kSseLineLimit),
       "a stream line was longer than 16777216 bytes"},
      {Format::Anthropic, "one long line", with_huge_line(Format::Anthropic, kSseLineLimit),
       "a stream line was longer than 16777216 bytes"},
      {Format::Chat, "a line that never ends", endless, "a stream line was longer than 16777216 bytes"},
      {Format::Chat, "an event of many lines", many_lines, "a stream event was larger than 16777216 bytes"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(std::string(format_name(row.format)) + ": " + row.what);
    const std::size_t before = server.requests().size();
    recorder = std::make_shared<testing::RecordingSink>();
    server.push(row.turn);
    AgentRunRequest r = request("hi", row.format);
    // The server takes its time to write tens of megabytes: only the limit
    // may end these replies, never the shrunk clocks of the other tests.
    r.timings.header_deadline = 60s;
    r.timings.stall_after = 60s;
    RunResult result = run(std::move(r));
    EXPECT_EQ(result.stop_reason, "network-error") << log_text();
    const auto errors = error_texts();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("stream error: the model's reply broke a size limit: ") + row.failure);
    EXPECT_EQ(server.requests().size() - before, 1u);  // never retried as a network fault
    EXPECT_EQ(server.pending_turns(), 0u);
  }
}

TEST_F(StreamFaults, ChatErrorAfterTextIsAProviderError) {
  server.push(ChatStream()
                  .text("The answer is")
                  .chunk(Json::parse(R"({"error":{"message":"upstream overloaded","code":"overloaded"}})"))
                  .done());
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "network-error");
  EXPECT_EQ(error_texts(), std::vector<std::string>{"[provider error] upstream overloaded"});
  EXPECT_EQ(result.final_text, "");
  EXPECT_TRUE(assistant_texts(result).empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(StreamFaults, ACleanEndWithoutTheFinishSignalIsRetriedThenAnError) {
  for (Format f : {Format::Chat, Format::Responses, Format::Anthropic}) {
    SCOPED_TRACE(format_name(f));
    // Cut once, then whole: the retry's answer stands alone.
    std::size_t before = server.requests().size();
    recorder = std::make_shared<testing::RecordingSink>();
    server.push(cut_reply(f, "Half of the ans"));
    server.push(whole_reply(f, "The whole answer."));
    RunResult result = run(request("hi", f));
    EXPECT_EQ(result.stop_reason, "EndTurn");
    EXPECT_EQ(result.final_text, "The whole answer.");
    EXPECT_EQ(assistant_texts(result), std::vector<std::string>{"The whole answer."});
    ASSERT_EQ(server.requests().size() - before, 2u);
    EXPECT_EQ(server.requests()[before + 1].body.find("Half of the ans"), std::string::npos);
    ASSERT_EQ(notice_texts().size(), 1u);
    EXPECT_TRUE(
        notice_texts()[0].starts_with("Model connection interrupted — retrying request (attempt 2 of 3)"));

    // Cut every time: an error, never a silent success.
    before = server.requests().size();
    recorder = std::make_shared<testing::RecordingSink>();
    for (int i = 0; i < 3; ++i) server.push(cut_reply(f, "Half of the ans"));
    result = run(request("hi", f));
    EXPECT_EQ(result.stop_reason, "network-error");
    ASSERT_EQ(error_texts().size(), 1u);
    EXPECT_TRUE(error_texts()[0].starts_with("The model connection stalled after 3 attempts."))
        << error_texts()[0];
    EXPECT_NE(error_texts()[0].find("without the provider's finish signal"), std::string::npos);
    EXPECT_EQ(server.requests().size() - before, 3u);
    // The cut text is kept once, as the Part's give-up keeps partial text.
    EXPECT_EQ(assistant_texts(result), std::vector<std::string>{"Half of the ans"});
  }
}

TEST_F(StreamFaults, RetriedTurnsReplaceTheirPartialReply) {
  // Cut in the middle of the body twice, as a flaky proxy would.
  server.push(ChatStream().text("Once upon a ").close());
  server.push(ChatStream().text("Once upon a time").close());
  server.push(ChatStream().text("Once upon a time, the end.").finish("stop").done());
  RunResult result = run(request("tell a story"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "Once upon a time, the end.");
  EXPECT_EQ(assistant_texts(result), std::vector<std::string>{"Once upon a time, the end."});
  ASSERT_EQ(server.requests().size(), 3u);
  // Each retry re-sends the first request: no cut reply rides along.
  EXPECT_EQ(server.requests()[1].json()["messages"], server.requests()[0].json()["messages"]);
  EXPECT_EQ(server.requests()[2].json()["messages"], server.requests()[0].json()["messages"]);
}

TEST_F(StreamFaults, BadBytesAreReplacedAndUnreadableEventsAreNoticed) {
  ChatStream s;
  s.text("ok ")
      .raw("", std::string(R"({"choices":[{"delta":{"content":"caf)") + "\xC3 au lait \xFF\xFE" + R"("}}]})")
      .raw("", "this is not json")
      .text(" done")
      .finish("stop")
      .done();
  server.push(s);
  RunResult result = run(request("hi"));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  EXPECT_EQ(result.final_text, "ok caf\uFFFD au lait \uFFFD\uFFFD done");
  std::string streamed;
  for (const auto& t : recorder->all<remote_event::Text>()) streamed += t.text;
  EXPECT_EQ(streamed, result.final_text);
  const auto notices = notice_texts();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "Part of the model's reply could not be read (a stream event that is not JSON) and was skipped.");
}

TEST_F(StreamFaults, AnUnexpectedGzipBodyIsUnreadableNotAStall) {
  const std::string gzip_bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00", 17);
  ModelTurn labelled = ModelTurn::error(200, gzip_bytes, "text/event-stream");
  labelled.with_header("Content-Encoding", "gzip");
  const ModelTurn unlabelled = ModelTurn::error(200, gzip_bytes, "text/event-stream");
  const std::vector<std::pair<ModelTurn, std::string>> rows = {
      {labelled,
       "stream error: the model's reply body is unreadable: it came compressed (gzip), which was "
       "not asked for"},
      {unlabelled,
       "stream error: the model's reply body is unreadable: it is gzip-compressed data, not an event stream"},
  };
  for (const auto& [turn, text] : rows) {
    const std::size_t before = server.requests().size();
    recorder = std::make_shared<testing::RecordingSink>();
    server.push(turn);
    RunResult result = run(request("hi"));
    EXPECT_EQ(result.stop_reason, "network-error");
    EXPECT_EQ(error_texts(), std::vector<std::string>{text});
    EXPECT_EQ(server.requests().size() - before, 1u);
    EXPECT_TRUE(notice_texts().empty());  // no stall, no retry
  }
}

TEST_F(StreamFaults, AnErrorBodyThatNeverEndsIsReadOnlyInPart) {
  // A 400 whose body keeps the connection open after 200 KiB: only the
  // start is needed for the error text, so the run ends without waiting.
  ModelTurn turn = ChatStream().status(400).raw("", std::string(200 * 1024, 'e')).hang();
  server.push(turn);
  AgentRunRequest r = request("hi");
  r.timings.header_deadline = 60s;
  std::mutex done_mu;
  std::condition_variable done_cv;
  std::optional<RunResult> result;
  std::thread runner([&] {
    RunResult got = run(std::move(r));
    std::lock_guard lock(done_mu);
    result = std::move(got);
    done_cv.notify_all();
  });
  {
    std::unique_lock lock(done_mu);
    done_cv.wait_for(lock, 20s, [&] { return result.has_value(); });
  }
  const bool ended = result.has_value();
  if (!ended) server.stop();  // releases the hanging body so the thread can end
  runner.join();
  ASSERT_TRUE(ended) << "the run waited for an error body that never ends";
  EXPECT_EQ(result->stop_reason, "http-400");
  ASSERT_EQ(error_texts().size(), 1u);
  EXPECT_TRUE(error_texts()[0].starts_with("HTTP 400: data: eeee"));
}

TEST_F(StreamFaults, OneTurnsWaitIsBoundedAcrossRetries) {
  // Each attempt of the turn first times out waiting for headers three
  // times, then gets headers and nothing more. Retried stream by stream this
  // would wait three times as long as any one rule allows.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) server.push(ModelTurn::hang_before_head());
    server.push(ChatStream().hang());
  }
  AgentRunRequest r = request("hi");
  r.timings.header_deadline = 100ms;
  r.timings.stall_after = 300ms;
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "network-error");
  // 4 x 0.1 s + 2 + 5 + 10 s of pauses (virtual) + 1 s: the limit is 18.4 s.
  ASSERT_EQ(error_texts().size(), 1u);
  EXPECT_EQ(error_texts()[0],
            "The model connection stalled after 1 attempts. Partial assistant text was kept; no partial tool "
            "calls were run. Check your connection and retry. Last issue: no usable model output for 18s in "
            "this turn, retries included");
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(StreamFaults, ResponsesToolCallIsCarriedOnce) {
  { std::ofstream(dir.path() / "notes.txt") << "lantern\n"; }
  const std::string marker = "MARK" + std::string(512 * 1024, 'q');
  const std::string arguments = Json({{"file_path", "notes.txt"}, {"note", marker}}).dump();
  server.push(ResponsesStream().created().function_call("call_big", "Read", arguments).completed(5, 2));
  server.push(ResponsesStream().created().text("read it").completed(5, 2));
  AgentRunRequest r = request("read notes", Format::Responses);
  // Half a megabyte of arguments can take longer than the fixture's short
  // stall limit on a busy machine; a stall retry would drop the call and
  // test nothing.
  r.timings.stall_after = 10s;
  RunResult result = run(std::move(r));
  EXPECT_EQ(result.stop_reason, "EndTurn");
  ASSERT_EQ(server.requests().size(), 2u);
  const Json input = server.requests()[1].json()["input"];
  std::size_t calls = 0;
  for (const Json& item : input) {
    if (item.value("type", "") == "function_call" && item.value("call_id", "") == "call_big") ++calls;
  }
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(occurrences(server.requests()[1].body, "MARK"), 1u);
}

}  // namespace
}  // namespace mossvane
