/*
 * Tests the two chat providers from the outside, by the headers, URL and JSON body they produce,
 * and then the parser that reads their reply chunks. Two golden tests compare a whole body, while
 * table tests vary one rule at a time, such as the token-limit key, the effort or the place of the
 * conversation id. The chunk tests run one table of inputs through parse_chat_completions_chunk
 * and compare complete StreamEvent values, so a field set by mistake fails as surely as a missing
 * one. The shared conversation, catalogue and extra tool come from the test utilities.
 */
#include "providers/provider_chat.hpp"

#include "providers/chat_chunk.hpp"
#include "providers/provider_grok.hpp"
#include "providers/provider_test_util.hpp"

namespace mossvane {
namespace {

using provider_test::catalogue;
using provider_test::extra_tools;
using provider_test::full_conversation;
using namespace provider_test;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Takes the base class, so the same helper serves both providers.
Headers headers_of(const ModelProvider& p) { return header_pairs(p); }

TEST(ChatCompletionsProvider, GoldenBody) {
  // The two slashes at the end of the base URL are there to show that endpoint_url drops more than
  // one.
  const ChatCompletionsProvider p("Local", "http://127.0.0.1:1234/v1//", "sk-1", "gpt-5.2", "conv-7",
                                  ReasoningEffort::XHigh);
  EXPECT_EQ(p.id(), "Local");
  EXPECT_EQ(p.model(), "gpt-5.2");
  EXPECT_EQ(p.endpoint_url(), "http://127.0.0.1:1234/v1/chat/completions");
  // The conversation id must not show up here: the base URL is not an xAI one, so the id is
  // expected in the body as "prompt_cache_key".
  EXPECT_EQ(headers_of(p), (Headers{{"Authorization", "Bearer sk-1"}}));
  const std::vector<ApiMessage> messages = full_conversation();
  const std::vector<std::string> images = {"data:image/png;base64,AAAA"};
  const std::vector<Json> extra = extra_tools();
  // Index 8 counts from 0 and names the "Thanks" message. The earlier user message, at index 1,
  // must therefore keep its plain string content.
  const Json body = p.build_request_body(messages, RequestImages{images, 8}, catalogue(), extra);
  // The catalogue's entries come first and unrepaired, even those without a name or a function,
  // and the extra tool follows them. The cut-off arguments of call_2 and the reasoning item also
  // have to come through unchanged.
  EXPECT_JSON_EQ(body, R"({
    "model": "gpt-5.2",
    "stream": true,
    "tools": [
      {"type":"function","function":{"name":"Read","description":"Read a file","parameters":{"type":"object","properties":{"path":{"type":"string"}}}}},
      {"type":"function","function":{"name":"NoSchema"}},
      {"type":"function"},
      {"type":"function","function":{"description":"no name"}},
      {"type":"function","function":{"name":"mcp__fs__list","description":"List","parameters":{"type":"object"}}}
    ],
    "messages": [
      {"role": "system", "content": "You are helpful."},
      {"role": "user", "content": "Read the file"},
      {"role": "system", "content": "Second section."},
      {"role": "assistant", "content": "Reading it.", "tool_calls": [
        {"id": "call_1", "type": "function", "function": {"name": "Read", "arguments": "{\"path\":\"a.txt\"}"}}]},
      {"role": "tool", "tool_call_id": "call_1", "content": "hello"},
      {"role": "assistant", "content": null, "tool_calls": [
        {"id": "call_2", "type": "function", "function": {"name": "Glob", "arguments": "{\"pattern\":"}}]},
      {"role": "tool", "tool_call_id": "call_2", "content": "a.txt"},
      {"type": "reasoning", "id": "rs_1", "summary": []},
      {"role": "user", "content": [
        {"type": "text", "text": "Thanks"},
        {"type": "image_url", "image_url": {"url": "data:image/png;base64,AAAA", "detail": "high"}}]},
      {"role": "assistant", "content": "Done."}
    ],
    "max_completion_tokens": 16384,
    "reasoning_effort": "xhigh",
    "prompt_cache_key": "conv-7"
  })");
}

TEST(ChatCompletionsProvider, HeadersAndConversationIdPlacement) {
  struct Row {
    std::string base_url;
    std::string key;
    std::optional<std::string> conversation;
    Headers headers;
    // Whether the body is expected to hold "prompt_cache_key".
    bool cache_key;
  };
  // The rows cover both xAI markers, an upper-case host, and keys that are empty, blank or padded.
  // With an xAI URL the id "c1" is expected as a header and not as a cache key; with the others it
  // is the reverse. The row with an empty id expects neither, just like a row with no id.
  const std::vector<Row> rows = {
      {"http://localhost:11434/v1", "", "c1", {}, true},
      {"http://localhost:11434/v1", "   ", std::nullopt, {}, false},
      {"https://API.X.AI/v1",
       " k ",
       "c1",
       {{"Authorization", "Bearer  k "}, {"x-grok-conv-id", "c1"}},
       false},
      {"http://xai-api:8080/v1", "k", "c1", {{"Authorization", "Bearer k"}, {"x-grok-conv-id", "c1"}}, false},
      {"https://api.x.ai/v1", "k", "", {{"Authorization", "Bearer k"}}, false},
      {"https://openrouter.test/api/v1", "k", "c1", {{"Authorization", "Bearer k"}}, true},
  };
  for (const Row& r : rows) {
    const ChatCompletionsProvider p("L", r.base_url, r.key, "llama3", r.conversation, ReasoningEffort::Auto);
    EXPECT_EQ(headers_of(p), r.headers) << r.base_url;
    // No messages and no tools are needed, since only the presence of the cache key is looked at.
    const Json body = p.build_request_body({}, RequestImages{}, Json::array(), {});
    EXPECT_EQ(body.contains("prompt_cache_key"), r.cache_key) << r.base_url;
  }
}

TEST(ChatCompletionsProvider, TokenLimitAndEffortRules) {
  // " O1 " checks trimming and lower-casing together. "llama-o3" checks that an o-series name
  // counts only at the start, and "openai/GPT-5-mini" that the gpt-5 name counts further in.
  const std::vector<std::tuple<std::string, std::string>> limits = {
      {"o3-mini", "max_completion_tokens"}, {" O1 ", "max_completion_tokens"},
      {"o4", "max_completion_tokens"},      {"openai/GPT-5-mini", "max_completion_tokens"},
      {"llama-o3", "max_tokens"},           {"gpt-4o", "max_tokens"},
  };
  for (const auto& [model, key] : limits) {
    const Json body = ChatCompletionsProvider("L", "http://h", "", model, std::nullopt, ReasoningEffort::Auto)
                          .build_request_body({}, RequestImages{}, Json::array(), {});
    // The fallback of 0 makes a missing key fail this check too, so it covers both presence and
    // value.
    EXPECT_EQ(body.value(key, 0), 16384) << model;
    // The other key must be absent: a body carries exactly one of the two limits.
    EXPECT_FALSE(body.contains(key == "max_tokens" ? "max_completion_tokens" : "max_tokens")) << model;
  }
  // An expected value of none means the field must be left out. The two None rows show that
  // acceptance depends on the model as well as the effort, and the last row that Auto sends
  // nothing even for a gpt-5 model.
  const std::vector<std::tuple<std::string, ReasoningEffort, std::optional<std::string>>> efforts = {
      {"gpt-5.1", ReasoningEffort::None, "none"},       {"gpt-5", ReasoningEffort::None, std::nullopt},
      {"o3", ReasoningEffort::Medium, "medium"},        {"llama3", ReasoningEffort::High, std::nullopt},
      {"gpt-5.6", ReasoningEffort::Auto, std::nullopt},
  };
  for (const auto& [model, effort, expected] : efforts) {
    const Json body = ChatCompletionsProvider("L", "http://h", "", model, std::nullopt, effort)
                          .build_request_body({}, RequestImages{}, Json::array(), {});
    if (expected) {
      EXPECT_EQ(body.value("reasoning_effort", ""), *expected) << model;
    } else {
      EXPECT_FALSE(body.contains("reasoning_effort")) << model;
    }
  }
}

TEST(ChatCompletionsProvider, EdgeMessages) {
  // An assistant message with neither content nor tool calls: its content must come out as null
  // and the "tool_calls" key must not appear.
  const std::vector<ApiMessage> messages = {assistant_msg(std::nullopt), system_msg("s")};
  const std::vector<std::string> images = {"data:image/png;base64,AA"};
  // The image index points at a system message: no image is sent.
  const Json json = chat_messages_json(messages, RequestImages{images, 1});
  EXPECT_JSON_EQ(json, R"([{"role":"assistant","content":null},{"role":"system","content":"s"}])");
  // A catalogue that is not an array goes as it came, without the extras.
  const std::vector<Json> extra = extra_tools();
  EXPECT_EQ(chat_tools_json(Json(), extra), Json());
  // An empty array is still an array, so the single extra tool is appended to it.
  EXPECT_EQ(chat_tools_json(Json::array(), extra).size(), 1u);
}

TEST(GrokProvider, HeadersFollowTheCurrentSignIn) {
  std::optional<std::string> current = "fresh";
  // The lambda captures the variable by reference, so each later assignment to it is what the
  // provider sees the next time it builds its headers.
  const GrokProvider p(
      "start-token", "grok-4.6", "conv", ReasoningEffort::Auto, [&] { return current; },
      "http://127.0.0.1:9/");
  EXPECT_EQ(p.id(), "grok");
  // This provider adds "/v1" itself, after dropping the trailing slash, unlike
  // ChatCompletionsProvider, whose base URL already holds the version.
  EXPECT_EQ(p.endpoint_url(), "http://127.0.0.1:9/v1/chat/completions");
  EXPECT_EQ(headers_of(p), (Headers{{"Authorization", "Bearer fresh"}, {"x-grok-conv-id", "conv"}}));
  current = "refreshed";
  EXPECT_EQ(headers_of(p)[0].second, "Bearer refreshed");
  // An empty token from the source counts as no token: the provider falls back to the one it was
  // constructed with instead of sending a bare "Bearer ".
  current = "";
  EXPECT_EQ(headers_of(p)[0].second, "Bearer start-token");
  current = std::nullopt;
  EXPECT_EQ(headers_of(p)[0].second, "Bearer start-token");

  // With an empty token source the constructor's token is used, an empty conversation id sends no
  // header, and leaving out the base URL selects the default endpoint.
  const GrokProvider no_conv("t", "grok-4", "", ReasoningEffort::Auto, GrokTokenSource{});
  EXPECT_EQ(headers_of(no_conv), (Headers{{"Authorization", "Bearer t"}}));
  EXPECT_EQ(no_conv.endpoint_url(), default_provider_endpoints().xai_api_base_url + "/v1/chat/completions");
}

TEST(GrokProvider, GoldenBodyWithImageSubstitution) {
  const GrokProvider p("t", "grok-composer-2.5-fast", "conv", ReasoningEffort::High, GrokTokenSource{});
  const std::vector<ApiMessage> messages = {system_msg("s"), user_msg("look")};
  const std::vector<std::string> images = {"data:image/jpeg;base64,BB"};
  const std::vector<Json> extra = extra_tools();
  // Index 1 is the user message, so this request carries an image.
  const Json body = p.build_request_body(messages, RequestImages{images, 1}, Json::array(), extra);
  // The provider goes on reporting the configured model even though the body below names
  // "grok-build".
  EXPECT_EQ(p.model(), "grok-composer-2.5-fast");
  // High was asked for and a conversation id is set, yet the expected body has neither
  // "reasoning_effort" nor "prompt_cache_key".
  EXPECT_JSON_EQ(body, R"({
    "model": "grok-build",
    "stream": true,
    "tools": [{"type":"function","function":{"name":"mcp__fs__list","description":"List","parameters":{"type":"object"}}}],
    "messages": [
      {"role": "system", "content": "s"},
      {"role": "user", "content": [{"type": "text", "text": "look"},
        {"type": "image_url", "image_url": {"url": "data:image/jpeg;base64,BB", "detail": "high"}}]}
    ],
    "max_tokens": 16384
  })");
}

TEST(GrokProvider, EffortOnlyLowMediumHighOnReasoningModels) {
  // Both the effort and the model decide: "grok-4.6" takes Low but not Minimal, XHigh or Ultra,
  // and "grok-4" does not even take Low.
  const std::vector<std::tuple<std::string, ReasoningEffort, bool>> rows = {
      {"grok-4.6", ReasoningEffort::Low, true},      {"grok-4.5", ReasoningEffort::High, true},
      {"grok-4.6", ReasoningEffort::XHigh, false},   {"grok-4.6", ReasoningEffort::Ultra, false},
      {"grok-4.6", ReasoningEffort::Minimal, false}, {"grok-4", ReasoningEffort::Low, false},
      {"grok-4.6", ReasoningEffort::Auto, false},
  };
  for (const auto& [model, effort, sent] : rows) {
    const Json body = GrokProvider("t", model, std::nullopt, effort)
                          .build_request_body({}, RequestImages{}, Json::array(), {});
    EXPECT_EQ(body.contains("reasoning_effort"), sent) << model << " " << to_string(effort);
    if (sent) {
      EXPECT_EQ(body["reasoning_effort"], std::string(to_string(effort)));
    }
    EXPECT_FALSE(body.contains("prompt_cache_key"));
  }
}

// ---- chunk reading --------------------------------------------------------------

struct ChunkCase {
  // Printed when the case fails, so it should tell the rows apart.
  std::string name;
  std::string data;
  // None means that the parser gives no event. That differs from StreamEvent{}, which stands for a
  // chunk that was read but held nothing of interest.
  std::optional<StreamEvent> expected;
};

// The other fields stay at their defaults, so comparing with this value also checks that the
// parser set nothing but the text.
StreamEvent with_text(std::string text) {
  StreamEvent e;
  e.text = std::move(text);
  return e;
}

std::vector<ChunkCase> chunk_cases() {
  std::vector<ChunkCase> c;
  // The end marker is accepted with white space around it. It gives the same result as an
  // unreadable chunk, so the return value alone does not tell the two apart.
  c.push_back({"done marker", "  [DONE]\n", std::nullopt});
  c.push_back({"lower-case marker", "[done]", std::nullopt});
  // Text from several choices in one chunk is joined in order with nothing between: "wo" and "rd"
  // give "word".
  c.push_back({"two halves of a word",
               R"({"choices":[{"delta":{"content":"wo"}},{"delta":{"content":"rd"}}]})", with_text("word")});
  c.push_back({"empty content gives no text", R"({"choices":[{"delta":{"content":""}}]})", StreamEvent{}});
  {
    StreamEvent e;
    e.reasoning = "because";
    e.text = "x";
    c.push_back({"reasoning and text",
                 R"({"choices":[{"delta":{"reasoning_content":"because","content":"x"}}]})", e});
  }
  {
    StreamEvent e;
    // Of "stop", "length" and null the second is kept: a later string replaces an earlier one, but
    // null does not clear it.
    e.finish_reason = "length";
    c.push_back(
        {"last finish reason wins; null keeps",
         R"({"choices":[{"finish_reason":"stop"},{"finish_reason":"length"},{"finish_reason":null}]})", e});
  }
  {
    StreamEvent e;
    // An empty finish reason is stored as an empty string, whereas empty content above counts as
    // no text.
    e.finish_reason = "";
    c.push_back({"empty finish reason replaces", R"({"choices":[{"finish_reason":""}]})", e});
  }
  {
    StreamEvent e;
    // The fields are index, id, name and arguments. An empty id or name reads as absent, but empty
    // arguments stay an empty string.
    e.tool_calls.push_back({std::nullopt, std::nullopt, std::nullopt, ""});
    c.push_back(
        {"empty id name and arguments",
         R"({"choices":[{"delta":{"tool_calls":[{"id":"","function":{"name":"","arguments":""}}]}}]})", e});
  }
  {
    StreamEvent e;
    // Fragments keep the order of arrival, index 1 before index 0, and the half-finished arguments
    // are not parsed.
    e.tool_calls.push_back({1u, std::nullopt, std::nullopt, "{\"pa"});
    e.tool_calls.push_back({0u, "call_1", "Read", std::nullopt});
    c.push_back(
        {"fragments",
         R"({"choices":[{"delta":{"tool_calls":[{"index":1,"function":{"arguments":"{\"pa"}},{"index":0,"id":"call_1","type":"function","function":{"name":"Read"}}]}}]})",
         e});
  }
  {
    StreamEvent e;
    // The 8 cached tokens in the input do not reach the event: both counts after the total stay 0.
    e.usage = StreamUsage{10, 5, 15, 0, 0, std::nullopt};
    c.push_back(
        {"usage only",
         R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15,"prompt_tokens_details":{"cached_tokens":8}}})",
         e});
  }
  {
    StreamEvent e;
    // Token counts missing from the usage object read as 0, and the last field holds the reasoning
    // tokens.
    e.usage = StreamUsage{0, 0, 0, 0, 0, 7u};
    c.push_back({"reasoning tokens", R"({"usage":{"completion_tokens_details":{"reasoning_tokens":7}}})", e});
  }
  c.push_back({"usage null", R"({"usage":null})", StreamEvent{}});
  c.push_back(
      {"tool_calls null", R"({"choices":[{"delta":{"tool_calls":null,"content":null}}]})", StreamEvent{}});
  // A call whose function is null still yields one tool-call entry, with all of its fields unset.
  c.push_back({"function null", R"({"choices":[{"delta":{"tool_calls":[{"function":null}]}}]})", [] {
                 StreamEvent e;
                 e.tool_calls.push_back({});
                 return e;
               }()});
  // An error inside the stream is the provider failing, never an empty chunk.
  const auto failed = [](std::string text) {
    StreamEvent e;
    e.text = "[provider error] " + text;
    e.finish_reason = "error";
    return e;
  };
  c.push_back({"error object", R"({"error":{"message":"boom","code":"overloaded"}})", failed("boom")});
  c.push_back({"error text", R"({"error":"overloaded"})", failed("overloaded")});
  // Without a message the error object itself is written out as JSON text, so the cause is still
  // shown.
  c.push_back({"error without a message", R"({"error":{"code":500}})", failed(R"({"code":500})")});
  // The error wins over content in the same chunk: "half" is dropped and only the error text is
  // reported.
  c.push_back({"error beside text", R"({"choices":[{"delta":{"content":"half"}}],"error":{"message":"cut"}})",
               failed("cut")});
  c.push_back({"null error is no error", R"({"error":null,"choices":[]})", StreamEvent{}});
  // A repeated key is tolerated when the parser does not read it. Repeats of "choices", "content",
  // "name" or "prompt_tokens" are refused in the list below.
  c.push_back({"unread keys may repeat", R"({"id":"a","id":"b","choices":[]})", StreamEvent{}});
  c.push_back({"white space around", " \n{\"choices\":[]}\n ", StreamEvent{}});
  // Unreadable chunks.
  for (const char* bad : {
           R"({"choices":null})",
           R"({"choices":[{"delta":null}]})",
           R"({"choices":{}})",
           R"({"choices":[1]})",
           R"({"choices":[{"delta":{"content":5}}]})",
           R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":{"a":1}}}]}}]})",
           R"({"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})",
           R"({"choices":[{"delta":{"tool_calls":[{"index":1.0}]}}]})",
           R"({"choices":[{"delta":{"tool_calls":[{"index":4294967296}]}}]})",
           R"({"usage":{"prompt_tokens":4294967296}})",
           R"({"usage":{"total_tokens":2.5}})",
           R"({"usage":"lots"})",
           R"({"choices":[],"choices":[]})",
           R"({"choices":[{"delta":{"content":"a","content":"b"}}]})",
           R"({"choices":[{"delta":{"tool_calls":[{"function":{"name":"a","name":"b"}}]}}]})",
           R"({"usage":{"prompt_tokens":1,"prompt_tokens":2}})",
           R"({"choices":[]} trailing)",
           R"([])",
           "not json",
           "",
       }) {
    // The input doubles as the case name. The numbers mark the edges: 4294967296 is 2^32, one more
    // than an unsigned 32-bit value can hold, and an index of 1.0 is refused although it equals a
    // whole number. A null "choices" or "delta" is refused too, while a null "usage" or
    // "tool_calls" was accepted above.
    c.push_back({std::string("unreadable ") + bad, bad, std::nullopt});
  }
  return c;
}

TEST(ChatChunk, Table) {
  for (const ChunkCase& c : chunk_cases()) {
    EXPECT_EQ(parse_chat_completions_chunk(c.data), c.expected) << c.name;
  }
  const ChatCompletionsProvider p("L", "http://h", "", "m", std::nullopt, ReasoningEffort::Auto);
  // The provider must give the parser's own result whatever event type it is passed.
  EXPECT_EQ(p.parse_stream_event("anything", R"({"choices":[{"delta":{"content":"x"}}]})"), with_text("x"));
}

TEST(ChatChunk, NormalizeStopReason) {
  EXPECT_EQ(normalize_stop_reason("stop"), "EndTurn");
  EXPECT_EQ(normalize_stop_reason("end_turn"), "EndTurn");
  EXPECT_EQ(normalize_stop_reason("unknown"), "EndTurn");
  // Matching is case-sensitive: "Stop" is not "stop", so it comes back unchanged, like other
  // reasons outside the known ones and the empty string.
  EXPECT_EQ(normalize_stop_reason("Stop"), "Stop");
  EXPECT_EQ(normalize_stop_reason("tool_calls"), "tool_calls");
  EXPECT_EQ(normalize_stop_reason(""), "");
}

}  // namespace
}  // namespace mossvane
