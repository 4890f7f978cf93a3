// The providers against a real HTTP peer: requests go out over HttpClient to
// the scripted model server, replies come back through the SSE reader and
// the provider's event parser, the way the run loop drives them.
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "net/sse_reader.hpp"
#include "providers/provider_anthropic.hpp"
#include "providers/provider_chat.hpp"
#include "providers/provider_grok.hpp"
#include "providers/provider_responses.hpp"
#include "providers/provider_test_util.hpp"
#include "providers/request_helpers.hpp"
#include "scripted_model_server.hpp"

namespace mossvane {
namespace {

using namespace provider_test;
using testing::AnthropicStream;
using testing::ChatStream;
using testing::ModelTurn;
using testing::ResponsesStream;
using testing::ScriptedModelServer;

// Each provider is driven through a full request and reply over HTTP, and this struct collects
// what came back. A test scripts its turns on the server, calls send_turn, then checks the events,
// the end marker, the status or the transport error, and often also the request the server
// recorded. Small helpers reduce the event list to joined text, the last finish reason, the last
// usage and the merged tool calls. Two later tests drop the real timing and check that the way the
// bytes are cut up does not change the events. Turns are answered in the order they were pushed,
// so the order of push and send_turn calls has to match.
struct Reply {
  int status = 0;
  std::vector<StreamEvent> events;
  std::size_t ignored = 0;  // events the provider gave nothing for
  bool done = false;        // the end marker was seen
  std::optional<std::string> error;
  std::string body;  // the body of a non-success status
};

// One request the way the run loop sends it.
Reply send_turn(const ModelProvider& provider, const std::vector<ApiMessage>& messages,
                std::stop_token stop = {}, std::size_t stop_after_events = 0) {
  // The status stays 0 if no response head arrives, which keeps a failed connection apart from an
  // HTTP refusal.
  Reply reply;
  const Json body = provider.build_request_body(messages, RequestImages{}, Json::array(), {});
  HttpRequest request = HttpRequest::post(provider.endpoint_url());
  provider.apply_headers(request);
  request.json(body);
  Result<HttpClient> client = HttpClient::create();
  EXPECT_TRUE(client.has_value());
  SseReader reader;
  HttpStreamHandlers handlers;
  // The head has to be stored before the first chunk, because on_chunk picks between error body
  // and event stream by this status.
  handlers.on_head = [&](const HttpResponseHead& head) {
    reply.status = head.status;
    return true;
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    // Any status but 200 carries a plain body rather than events, so the bytes are kept raw and
    // never reach the SSE reader.
    if (reply.status != 200) {
      reply.body.append(chunk);
      return true;
    }
    bool keep_going = true;
    reader.feed(chunk, [&](SseEvent&& e) {
      // One chunk can hold several events, and the reader goes on calling back after the end was
      // seen. This guard drops the rest of the chunk; the return value below only affects later
      // chunks.
      if (!keep_going) return;
      if (provider.is_stream_done(e.data)) {
        reply.done = true;
        keep_going = false;
        return;
      }
      if (std::optional<StreamEvent> event = provider.parse_stream_event(e.event, e.data)) {
        reply.events.push_back(std::move(*event));
        // A limit of 0 means no limit. Ignored events don't count towards it, only the ones the
        // provider turned into a StreamEvent.
        if (stop_after_events != 0 && reply.events.size() >= stop_after_events) keep_going = false;
      } else {
        ++reply.ignored;
      }
    });
    return keep_going;
  };
  // The handlers capture the reply and the reader by reference, which works because this call
  // fills them before it returns. Events received before a failure stay in the reply next to the
  // error text.
  Result<HttpResponseHead> head = client->send_streaming(request, handlers, std::move(stop));
  if (!head) reply.error = head.error().text();
  return reply;
}

std::string joined_text(const std::vector<StreamEvent>& events) {
  std::string out;
  for (const StreamEvent& e : events) out += e.text.value_or("");
  return out;
}

// The last reason in the stream wins, and a stream that gave none yields nullopt.
std::optional<std::string> last_finish(const std::vector<StreamEvent>& events) {
  std::optional<std::string> out;
  for (const StreamEvent& e : events) {
    if (e.finish_reason) out = e.finish_reason;
  }
  return out;
}

// Usage is taken whole from the last event that has it, not summed over events, so a later report
// replaces an earlier one.
std::optional<StreamUsage> last_usage(const std::vector<StreamEvent>& events) {
  std::optional<StreamUsage> out;
  for (const StreamEvent& e : events) {
    if (e.usage) out = e.usage;
  }
  return out;
}

// Argument text arrives in fragments, so no single event holds a complete call. The accumulator
// joins them in event order: "{" followed by "}" ends up as one call with arguments "{}".
std::vector<AccumulatedToolCall> calls_of(const std::vector<StreamEvent>& events) {
  ToolCallAccumulator acc;
  for (const StreamEvent& e : events) add_tool_call_deltas(acc, e);
  return finish_tool_calls(std::move(acc));
}

const std::vector<ApiMessage> kPrompt = {system_msg("Be brief."), user_msg("Read a.txt")};

TEST(ProviderStream, ChatCompletionsRoundTrip) {
  ScriptedModelServer server;
  // The tool arguments are split inside the key "path" to show that fragments are joined as text
  // before anyone reads them as JSON. The comment and text after done() must leave no trace: had
  // they been read, the joined text would be "Hellonever read".
  server.push(ChatStream()
                  .reasoning("Thinking")
                  .text("Hel")
                  .text("lo")
                  .tool_call(0, "call_1", "Read", "{\"pa")
                  .tool_arguments(0, "th\":\"a.txt\"}")
                  .finish("tool_calls")
                  .usage(120, 7, 3)
                  .done()
                  .comment("after the end")
                  .text("never read"));
  // The extra slash at the end of the base URL must not change the request path; the lookup by
  // kChatPath further down would find nothing if it did.
  const ChatCompletionsProvider provider("Local", server.chat_base_url() + "/", "sk-test", "gpt-5.2",
                                         "conv-1", ReasoningEffort::Low);
  const Reply reply = send_turn(provider, kPrompt);
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.done);
  EXPECT_EQ(joined_text(reply.events), "Hello");
  EXPECT_EQ(reply.events[0].reasoning, "Thinking");
  EXPECT_EQ(last_finish(reply.events), "tool_calls");
  // The third number is the total, 120 + 7 = 127, and the last is the 3 reasoning tokens.
  EXPECT_EQ(last_usage(reply.events), (StreamUsage{120, 7, 127, 0, 0, 3u}));
  EXPECT_EQ(calls_of(reply.events),
            (std::vector<AccumulatedToolCall>{{"call_1", "Read", "{\"path\":\"a.txt\"}", std::nullopt}}));

  const std::vector<testing::ModelRequest> requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].json(), provider.build_request_body(kPrompt, RequestImages{}, Json::array(), {}));
  // The check before this one compares parsed values. Here the raw body must equal its own parsed
  // and dumped text, so a change in key order fails too.
  EXPECT_EQ(requests[0].body, dump_json(requests[0].json())) << "key order on the wire";
}

TEST(ProviderStream, ResponsesRoundTrip) {
  ScriptedModelServer server;
  server.push(ResponsesStream()
                  .reasoning_summary("Plan: read")
                  .text("On it.")
                  .function_call("call_7", "Read", R"({"path":"a.txt"})")
                  .completed(1000, 40, 900, 12));
  const ResponsesProvider provider("tok-9", "gpt-5.6-sol", "acct-1", "conv-2", ReasoningEffort::High,
                                   server.codex_base_url());
  const Reply reply = send_turn(provider, kPrompt);
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(joined_text(reply.events), "On it.");
  EXPECT_EQ(last_finish(reply.events), "stop");
  // The 1000 input tokens include 900 cached ones, and the two are reported apart: 1000 - 900 =
  // 100 uncached, 900 cached. The total still counts all input, 1000 + 40 = 1040.
  EXPECT_EQ(last_usage(reply.events), (StreamUsage{100, 40, 1040, 900, 0, 12u}));
  EXPECT_EQ(calls_of(reply.events),
            (std::vector<AccumulatedToolCall>{{"call_7", "Read", R"({"path":"a.txt"})", std::nullopt}}));
  // The reasoning and function call items are kept as raw JSON in stream order, while the text
  // message leaves no raw item.
  std::vector<std::string> raw_types;
  for (const StreamEvent& e : reply.events) {
    if (e.raw_item) raw_types.push_back(e.raw_item->value("type", ""));
  }
  EXPECT_EQ(raw_types, (std::vector<std::string>{"reasoning", "function_call"}));
  EXPECT_GT(reply.ignored, 5u) << "lifecycle events the format does not use";

  const std::vector<testing::ModelRequest> requests = server.requests_to(ScriptedModelServer::kResponsesPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(requests[0].header("chatgpt-account-id"), "acct-1");
  EXPECT_EQ(requests[0].header("OpenAI-Beta"), "responses=experimental");
  // The system message of the prompt travels in the top-level instructions field of this format.
  EXPECT_EQ(requests[0].json()["instructions"], "Be brief.");
}

TEST(ProviderStream, AnthropicRoundTrip) {
  ScriptedModelServer server;
  server.push(AnthropicStream()
                  .start(50)
                  .ping()
                  .thinking({"Let me ", "see"})
                  .text_pieces({"Sure", "."})
                  .tool_use("toolu_1", "Read", {"{\"path\":", "\"a.txt\"}"})
                  .stop("tool_use", 30, 50));
  const AnthropicProvider provider("ak-1", server.anthropic_base_url(), "claude-sonnet-4-5");
  const Reply reply = send_turn(provider, kPrompt);
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(joined_text(reply.events), "Sure.");
  std::string reasoning;
  for (const StreamEvent& e : reply.events) reasoning += e.reasoning.value_or("");
  EXPECT_EQ(reasoning, "Let me see");
  // The wire says "tool_use"; the provider maps it to "tool_calls", the same word the chat format
  // gives, so callers need not know which provider replied.
  EXPECT_EQ(last_finish(reply.events), "tool_calls");
  // The input count of 50 is given both at the start and at the stop but must be counted once: 50
  // + 30 = 80. No reasoning count is sent, so that field stays empty rather than 0.
  EXPECT_EQ(last_usage(reply.events), (StreamUsage{50, 30, 80, 0, 0, std::nullopt}));
  EXPECT_EQ(calls_of(reply.events),
            (std::vector<AccumulatedToolCall>{{"toolu_1", "Read", R"({"path":"a.txt"})", std::nullopt}}));
  const std::vector<testing::ModelRequest> requests = server.requests_to(ScriptedModelServer::kMessagesPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-api-key"), "ak-1");
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  // The key goes out in x-api-key alone, with no bearer header beside it.
  EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST(ProviderStream, GrokRoundTripAndErrorStatus) {
  ScriptedModelServer server;
  server.push(ModelTurn::error(401, R"({"error":"token expired"})"));
  server.push(ChatStream("grok-4.6").text("ok").finish("stop").done());
  std::string token = "old";
  // The callback captures the token by reference and is asked again for each request. That lets
  // one provider object send "old" first and "new" after the variable changes, and "start" shows
  // up in neither request.
  const GrokProvider provider(
      "start", "grok-4.6", "conv-3", ReasoningEffort::Medium,
      [&] { return std::optional<std::string>(token); }, server.xai_api_base());
  const Reply refused = send_turn(provider, kPrompt);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":"token expired"})");
  token = "new";
  const Reply reply = send_turn(provider, kPrompt);
  EXPECT_EQ(joined_text(reply.events), "ok");
  const std::vector<testing::ModelRequest> requests = server.requests_to(ScriptedModelServer::kChatPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer old");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer new");
  EXPECT_EQ(requests[1].header("x-grok-conv-id"), "conv-3");
  EXPECT_EQ(requests[1].json()["reasoning_effort"], "medium");
}

TEST(ProviderStream, StreamErrorsInsideTheReply) {
  ScriptedModelServer server;
  // An error inside a stream comes after a 200 status, so it can only show up as an event. Both
  // providers turn it into a last event with a marked text and the finish reason "error", after
  // the text that had already arrived.
  server.push(ResponsesStream().text("partial").failed("model overloaded"));
  server.push(AnthropicStream().text("x").error("overloaded_error", "Overloaded"));
  const ResponsesProvider codex("t", "gpt-5.5", std::nullopt, std::nullopt, ReasoningEffort::Auto,
                                server.codex_base_url());
  const Reply r1 = send_turn(codex, kPrompt);
  EXPECT_EQ(r1.events.back().text, "[codex error] model overloaded");
  EXPECT_EQ(r1.events.back().finish_reason, "error");
  const AnthropicProvider anthropic("k", server.anthropic_base_url(), "m");
  const Reply r2 = send_turn(anthropic, kPrompt);
  EXPECT_EQ(r2.events.back().text, "[anthropic error] Overloaded");
  EXPECT_EQ(r2.events.back().finish_reason, "error");
}

TEST(ProviderStream, HangsClosesAndMissingScripts) {
  ScriptedModelServer server;
  // A stream that stops sending: the reader gets what came, then cancels.
  server.push(ChatStream().text("partial").hang());
  const ChatCompletionsProvider provider("L", server.chat_base_url(), "", "m", std::nullopt,
                                         ReasoningEffort::Auto);
  std::stop_source cancel;
  // The main thread blocks in send_turn on the hanging stream, so the stop has to come from
  // another thread. Waiting for the request and then 100 ms gives "partial" time to arrive; an
  // earlier stop could leave the reply empty.
  std::thread canceller([&] {
    server.wait_for_requests(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.request_stop();
  });
  const Reply hung = send_turn(provider, kPrompt, cancel.get_token());
  // Joined ahead of the assertions, because a failed ASSERT returns from the test and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  EXPECT_EQ(joined_text(hung.events), "partial");
  ASSERT_TRUE(hung.error);
  EXPECT_FALSE(hung.done);

  // A connection closed in the middle of the body is a transport error after
  // the events that did arrive.
  server.push(ChatStream().text("half").close());
  const Reply closed = send_turn(provider, kPrompt);
  EXPECT_EQ(joined_text(closed.events), "half");
  EXPECT_TRUE(closed.error);

  // No script left: a loud 500.
  const Reply unscripted = send_turn(provider, kPrompt);
  EXPECT_EQ(unscripted.status, 500);
  EXPECT_NE(unscripted.body.find("no scripted turn"), std::string::npos);
  // The refused request is recorded as well, so the count is hung, closed and unscripted.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(ProviderStream, ScriptedModelList) {
  ScriptedModelServer server;
  server.set_models({"b-model", "a-model"});
  Result<HttpClient> client = HttpClient::create();
  ASSERT_TRUE(client.has_value());
  Result<HttpResponse> r = client->send(HttpRequest::get(server.chat_base_url() + "/models"));
  ASSERT_TRUE(r.has_value());
  const Json body = Json::parse(r->body);
  ASSERT_EQ(body["data"].size(), 2u);
  // The list keeps the order it was set in; sorting would have put "a-model" first.
  EXPECT_EQ(body["data"][1]["id"], "a-model");
}

// ---- the same stream in arbitrary pieces ---------------------------------------------

std::vector<StreamEvent> parse_in_pieces(const ModelProvider& provider, const std::string& wire,
                                         const std::vector<std::size_t>& cuts) {
  // The cuts must be ascending and no larger than the wire size, since each piece runs from the
  // previous cut to the next. Cuts {3, 3, 7} on 10 bytes feed bytes 0-2, an empty piece, 3-6 and
  // 7-9. With no cuts the whole text goes in at once.
  std::vector<StreamEvent> events;
  SseReader reader;
  std::size_t start = 0;
  const auto feed = [&](std::string_view piece) {
    reader.feed(piece, [&](SseEvent&& e) {
      if (provider.is_stream_done(e.data)) return;
      if (auto event = provider.parse_stream_event(e.event, e.data)) events.push_back(std::move(*event));
    });
  };
  for (const std::size_t cut : cuts) {
    feed(std::string_view(wire).substr(start, cut - start));
    start = cut;
  }
  feed(std::string_view(wire).substr(start));
  reader.finish();
  return events;
}

TEST(ProviderStream, RandomSplitsGiveTheSameEvents) {
  // The host is never contacted: these providers only parse here.
  const ChatCompletionsProvider chat("L", "http://h", "", "m", std::nullopt, ReasoningEffort::Auto);
  const ResponsesProvider codex("t", "m", std::nullopt, std::nullopt, ReasoningEffort::Auto, "http://h");
  const AnthropicProvider anthropic("k", "http://h", "m");
  // The texts hold two-byte and four-byte UTF-8 characters so that a cut can fall inside one. The
  // pointers refer to the providers above, which must outlive this vector.
  std::vector<std::pair<const ModelProvider*, ModelTurn>> streams = {
      {&chat, ChatStream()
                  .text("h\xC3\xA9llo ")
                  .text("w\xF0\x9F\x98\x80rld")
                  .tool_call(0, "c1", "Read", "{")
                  .tool_arguments(0, "}")
                  .finish("tool_calls")
                  .usage(1, 2)
                  .done()},
      {&codex, ResponsesStream()
                   .reasoning_summary("r\xC3\xA9")
                   .text("multi\nline")
                   .function_call("c", "X", "{}")
                   .completed(5, 6)},
      {&anthropic, AnthropicStream()
                       .thinking({"a", "b"})
                       .text("t\xC3\xA9xt")
                       .tool_use("u", "X", {"{", "}"})
                       .stop("end_turn", 3)},
  };
  // A fixed seed gives the same cuts on every run, so a reported round can be repeated.
  std::mt19937 rng(7);
  for (auto& [provider, turn] : streams) {
    // SSE allows all three line ends. "\r\n" is the delicate one: a cut between its two bytes must
    // not be read as two line ends, which would finish an event early.
    for (const char* le : {"\n", "\r\n", "\r"}) {
      turn.line_end = le;
      const std::string wire = turn.stream_text();
      const std::vector<StreamEvent> whole = parse_in_pieces(*provider, wire, {});
      // Without this, two empty lists would compare equal and the rounds would prove nothing.
      ASSERT_GT(whole.size(), 4u);
      for (int round = 0; round < 100; ++round) {
        std::vector<std::size_t> cuts;
        const std::size_t n = 1 + rng() % 30;
        // The modulus is size + 1, so a cut may sit at either end of the text or repeat another,
        // and the reader also gets empty pieces.
        for (std::size_t k = 0; k < n; ++k) cuts.push_back(rng() % (wire.size() + 1));
        std::sort(cuts.begin(), cuts.end());
        ASSERT_EQ(parse_in_pieces(*provider, wire, cuts), whole) << provider->id() << " round " << round;
      }
    }
  }
}

TEST(ProviderStream, ServerPiecesAndCrlfGiveTheSameEvents) {
  ScriptedModelServer server;
  const ModelTurn turn = ResponsesStream().text("one").text("two").completed(3, 4);
  // Only the copy is changed, so both turns carry the same content and differ just in line ends
  // and in how the server cuts the body.
  ModelTurn pieces = turn;
  pieces.crlf().in_pieces(7);
  server.push(turn);
  server.push(pieces);
  const ResponsesProvider provider("t", "m", std::nullopt, std::nullopt, ReasoningEffort::Auto,
                                   server.codex_base_url());
  const Reply whole = send_turn(provider, kPrompt);
  const Reply split = send_turn(provider, kPrompt);
  EXPECT_EQ(joined_text(whole.events), "onetwo");
  EXPECT_EQ(split.events, whole.events);
}

}  // namespace
}  // namespace mossvane
