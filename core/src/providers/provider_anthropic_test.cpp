#include "providers/provider_anthropic.hpp"

#include "providers/provider_test_util.hpp"

namespace mossvane {
namespace {

using provider_test::catalogue;
using provider_test::extra_tools;
using namespace provider_test;

TEST(AnthropicProvider, IdentityAndHeaders) {
  const AnthropicProvider p("key-1", "https://api.anthropic.test///", "claude-sonnet-4-5");
  EXPECT_EQ(p.id(), "anthropic");
  EXPECT_EQ(p.model(), "");
  EXPECT_EQ(p.endpoint_url(), "https://api.anthropic.test/v1/messages");
  EXPECT_EQ(
      header_pairs(p),
      (std::vector<std::pair<std::string, std::string>>{
          {"x-api-key", "key-1"}, {"anthropic-version", "2023-06-01"}, {"Accept", "text/event-stream"}}));
}

TEST(AnthropicProvider, GoldenBody) {
  const AnthropicProvider p("k", "https://a.test", "claude-sonnet-4-5", 8192);
  const std::vector<ApiMessage> messages = {
      system_msg("Be brief."),
      user_msg("Look at these"),
      system_msg("More rules."),
      assistant_msg("Calling tools.", {call("t1", "Read", R"({"path":"a"})"), call("t2", "Glob", "{broken")}),
      tool_msg("t1", "A"),
      tool_msg("t2", "B"),
      opaque_msg(Json::parse(R"({"type":"reasoning"})")),
      tool_msg("t3", "C"),
      user_msg("next"),
      tool_msg("t4", "D"),
      assistant_msg(std::string()),
  };
  const std::vector<std::string> images = {"data:image/png;base64,AAAA", "data:image/webp,BBBB",
                                           "https://not-a-data-url/x.png", "data:image/gif;base64"};
  const std::vector<Json> extra = extra_tools();
  const Json body = p.build_request_body(messages, RequestImages{images, 1}, catalogue(), extra);
  EXPECT_JSON_EQ(body, R"({
    "model": "claude-sonnet-4-5",
    "max_tokens": 8192,
    "stream": true,
    "system": [{"type": "text", "text": "Be brief.\n\nMore rules.", "cache_control": {"type": "ephemeral"}}],
    "messages": [
      {"role": "user", "content": [
        {"type": "text", "text": "Look at these"},
        {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "AAAA"}},
        {"type": "image", "source": {"type": "base64", "media_type": "image/webp", "data": "BBBB"}}
      ]},
      {"role": "assistant", "content": [
        {"type": "text", "text": "Calling tools."},
        {"type": "tool_use", "id": "t1", "name": "Read", "input": {"path": "a"}},
        {"type": "tool_use", "id": "t2", "name": "Glob", "input": {}}
      ]},
      {"role": "user", "content": [
        {"type": "tool_result", "tool_use_id": "t1", "content": "A"},
        {"type": "tool_result", "tool_use_id": "t2", "content": "B"},
        {"type": "tool_result", "tool_use_id": "t3", "content": "C"}
      ]},
      {"role": "user", "content": [{"type": "text", "text": "next"}]},
      {"role": "user", "content": [{"type": "tool_result", "tool_use_id": "t4", "content": "D"}]},
      {"role": "assistant", "content": [{"type": "text", "text": ""}]}
    ],
    "tools": [
      {"name": "Read", "description": "Read a file", "input_schema": {"type": "object", "properties": {"path": {"type": "string"}}}},
      {"name": "NoSchema", "description": null, "input_schema": null},
      {"name": null, "description": "no name", "input_schema": null},
      {"name": "mcp__fs__list", "description": "List", "input_schema": {"type": "object"}, "cache_control": {"type": "ephemeral"}}
    ]
  })");
}

TEST(AnthropicProvider, NoSystemNoTools) {
  const AnthropicProvider p("k", "https://a.test", "m", 100);
  const std::vector<ApiMessage> messages = {user_msg("hi")};
  EXPECT_JSON_EQ(p.build_request_body(messages, RequestImages{}, Json::array(), {}), R"({
    "model": "m", "max_tokens": 100, "stream": true,
    "messages": [{"role": "user", "content": [{"type": "text", "text": "hi"}]}],
    "tools": []
  })");
}

struct EventCase {
  std::string name;
  std::string sse_type;
  std::string data;
  std::optional<StreamEvent> expected;
};

std::vector<EventCase> anthropic_cases() {
  std::vector<EventCase> c;
  {
    StreamEvent e;
    e.tool_calls.push_back({2u, "toolu_1", "Read", ""});
    c.push_back(
        {"tool use start", "content_block_start",
         R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_1","name":"Read","input":{}}})",
         e});
  }
  {
    StreamEvent e;
    e.tool_calls.push_back({0u, std::nullopt, std::nullopt, ""});
    c.push_back({"tool use start, odd fields", "message",
                 R"({"type":"content_block_start","content_block":{"type":"tool_use","id":5}})", e});
  }
  c.push_back({"text block start", "content_block_start",
               R"({"index":0,"content_block":{"type":"text","text":""}})", std::nullopt});
  {
    StreamEvent e;
    e.text = "Hi";
    c.push_back(
        {"text delta", "content_block_delta", R"({"index":0,"delta":{"type":"text_delta","text":"Hi"}})", e});
  }
  {
    StreamEvent e;
    e.reasoning = "hmm";
    c.push_back({"thinking delta", "content_block_delta",
                 R"({"index":0,"delta":{"type":"thinking_delta","thinking":"hmm"}})", e});
  }
  {
    StreamEvent e;
    e.tool_calls.push_back({1u, std::nullopt, std::nullopt, "{\"pa"});
    c.push_back({"json delta", "content_block_delta",
                 R"({"index":1,"delta":{"type":"input_json_delta","partial_json":"{\"pa"}})", e});
  }
  c.push_back(
      {"signature delta", "content_block_delta", R"({"delta":{"type":"signature_delta"}})", std::nullopt});
  const std::vector<std::pair<std::string, std::string>> reasons = {{R"("end_turn")", "stop"},
                                                                    {R"("stop_sequence")", "stop"},
                                                                    {R"("tool_use")", "tool_calls"},
                                                                    {R"("max_tokens")", "length"},
                                                                    {R"("refusal")", "refusal"},
                                                                    {"null", "stop"},
                                                                    {"3", "stop"}};
  for (const auto& [raw, mapped] : reasons) {
    StreamEvent e;
    e.finish_reason = mapped;
    c.push_back({"stop reason " + raw, "message_delta", R"({"delta":{"stop_reason":)" + raw + "}}", e});
  }
  {
    StreamEvent e;
    e.finish_reason = "stop";
    c.push_back({"message delta without stop reason", "message_delta", R"({"delta":{}})", e});
    c.push_back({"message delta not json", "message_delta", "garbage", e});
  }
  {
    StreamEvent e;
    e.finish_reason = "tool_calls";
    e.usage = StreamUsage{100, 20, 4294967295u, 4294967295u, 0, std::nullopt};
    c.push_back(
        {"usage saturates", "message_delta",
         R"({"delta":{"stop_reason":"tool_use"},"usage":{"input_tokens":100,"output_tokens":20,"cache_read_input_tokens":4294967295,"cache_creation_input_tokens":-1}})",
         e});
  }
  {
    StreamEvent e;
    e.finish_reason = "stop";
    e.usage = StreamUsage{3, 4, 12, 2, 3, std::nullopt};
    c.push_back(
        {"usage sum", "message_delta",
         R"({"delta":{"stop_reason":"end_turn"},"usage":{"input_tokens":3,"output_tokens":4,"cache_read_input_tokens":2,"cache_creation_input_tokens":3}})",
         e});
  }
  {
    StreamEvent e;
    e.text = "[anthropic error] Overloaded";
    e.finish_reason = "error";
    c.push_back({"error", "error",
                 R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", e});
  }
  {
    StreamEvent e;
    e.text = R"([anthropic error] {"type":"error","error":{}})";
    e.finish_reason = "error";
    c.push_back({"error without message", "message", R"({"type":"error","error":{}})", e});
  }
  {
    StreamEvent e;
    e.text = "[anthropic error] not json at all";
    e.finish_reason = "error";
    c.push_back({"error not json", "error", "not json at all", e});
  }
  c.push_back({"ping", "ping", R"({"type":"ping"})", std::nullopt});
  c.push_back({"message start", "message_start", R"({"type":"message_start","message":{}})", std::nullopt});
  c.push_back({"message without type", "message", "{}", std::nullopt});
  return c;
}

TEST(AnthropicProvider, StreamEvents) {
  const AnthropicProvider p("k", "https://a.test", "m");
  for (const EventCase& c : anthropic_cases()) {
    EXPECT_EQ(p.parse_stream_event(c.sse_type, c.data), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace mossvane
