/*
 * Checks the Responses format in both directions: the exact bodies and headers a provider builds,
 * the repair of call and output pairs, and a table of stream events with the StreamEvent each must
 * give. Bodies are compared whole, so an added or missing field fails as well as a wrong one. The
 * last two tests use a ResponsesProvider to check behaviour of the ModelProvider base: the end
 * marker, the removal of tool fields and the choice of the tool catalogue.
 */
#include "providers/provider_responses.hpp"

#include "providers/provider_test_util.hpp"

namespace mossvane {
namespace {

using provider_test::catalogue;
using provider_test::extra_tools;
using provider_test::full_conversation;
using namespace provider_test;

// The base address ends in a slash on purpose, so the endpoint checks also cover the trimming.
ResponsesProvider make(std::optional<std::string> account, std::optional<std::string> cache_key,
                       ReasoningEffort effort, std::string model = "gpt-5.6-terra") {
  return ResponsesProvider("tok-1", std::move(model), std::move(account), std::move(cache_key), effort,
                           "https://example.test/backend-api/codex/");
}

TEST(ResponsesProvider, IdentityEndpointAndHeaders) {
  const ResponsesProvider p = make("acct-9", std::nullopt, ReasoningEffort::Auto);
  EXPECT_EQ(p.id(), "codex");
  EXPECT_EQ(p.model(), "gpt-5.6-terra");
  EXPECT_EQ(p.endpoint_url(), "https://example.test/backend-api/codex/responses");
  EXPECT_EQ(p.compact_endpoint_url(), "https://example.test/backend-api/codex/responses/compact");
  EXPECT_EQ(header_pairs(p), (std::vector<std::pair<std::string, std::string>>{
                                 {"Authorization", "Bearer tok-1"},
                                 {"OpenAI-Beta", "responses=experimental"},
                                 {"originator", "codex_cli_rs"},
                                 {"Accept", "text/event-stream"},
                                 {"chatgpt-account-id", "acct-9"},
                             }));
  // An empty account id is still sent; no account id sends no header.
  EXPECT_EQ(header_pairs(make("", std::nullopt, ReasoningEffort::Auto)).back(),
            (std::pair<std::string, std::string>{"chatgpt-account-id", ""}));
  // The four that remain are the fixed headers without the account id.
  EXPECT_EQ(header_pairs(make(std::nullopt, std::nullopt, ReasoningEffort::Auto)).size(), 4u);
  const std::string base = default_provider_endpoints().codex_base_url;
  // Only the path is compared, from "/backend-api" on, so the host of the default address is not
  // pinned here.
  EXPECT_EQ(base.substr(base.find("/backend-api")), "/backend-api/codex");
  ProviderEndpoints moved;
  moved.codex_base_url = "http://127.0.0.1:9/backend-api/codex";
  // The base address is a default argument, evaluated at each construction, so a provider built
  // after this call takes the new one while p above keeps its own.
  set_provider_endpoints(moved);
  EXPECT_EQ(ResponsesProvider("t", "m", std::nullopt, std::nullopt, ReasoningEffort::Auto).endpoint_url(),
            "http://127.0.0.1:9/backend-api/codex/responses");
  // The endpoints are shared by the whole process, so they are put back for the tests that follow.
  set_provider_endpoints(default_provider_endpoints());
}

// Pins one full body that uses every optional part: system texts, images, extra tools, a cache key
// and an effort.
TEST(ResponsesProvider, GoldenBody) {
  const ResponsesProvider p = make("acct", "conv-1", ReasoningEffort::High);
  const std::vector<ApiMessage> messages = full_conversation();
  const std::vector<std::string> images = {"data:image/png;base64,AAAA", "https://img.test/b.jpg"};
  const std::vector<Json> extra = extra_tools();
  // The image index 8 counts messages and not input items: the "Thanks" message it points to ends
  // up as item 7 of the input.
  const Json body = p.build_request_body(messages, RequestImages{images, 8}, catalogue(), extra);
  // The arguments of call_2 are unfinished JSON and must go out unchanged, because the builder
  // treats arguments as plain text. The two system texts are joined with a blank line, and the
  // tool without a schema gets explicit nulls.
  EXPECT_JSON_EQ(body, R"({
    "model": "gpt-5.6-terra",
    "stream": true,
    "store": false,
    "instructions": "You are helpful.\n\nSecond section.",
    "input": [
      {"type": "message", "role": "user", "content": [{"type": "input_text", "text": "Read the file"}]},
      {"type": "message", "role": "assistant", "content": [{"type": "output_text", "text": "Reading it."}]},
      {"type": "function_call", "call_id": "call_1", "name": "Read", "arguments": "{\"path\":\"a.txt\"}"},
      {"type": "function_call_output", "call_id": "call_1", "output": "hello"},
      {"type": "function_call", "call_id": "call_2", "name": "Glob", "arguments": "{\"pattern\":"},
      {"type": "function_call_output", "call_id": "call_2", "output": "a.txt"},
      {"type": "reasoning", "id": "rs_1", "summary": []},
      {"type": "message", "role": "user", "content": [
        {"type": "input_text", "text": "Thanks"},
        {"type": "input_image", "image_url": "data:image/png;base64,AAAA"},
        {"type": "input_image", "image_url": "https://img.test/b.jpg"}
      ]},
      {"type": "message", "role": "assistant", "content": [{"type": "output_text", "text": "Done."}]}
    ],
    "tools": [
      {"type": "function", "name": "Read", "description": "Read a file",
       "parameters": {"type": "object", "properties": {"path": {"type": "string"}}}},
      {"type": "function", "name": "NoSchema", "description": null, "parameters": null},
      {"type": "function", "name": "mcp__fs__list", "description": "List", "parameters": {"type": "object"}}
    ],
    "prompt_cache_key": "conv-1",
    "context_management": [{"type": "compaction"}],
    "reasoning": {"effort": "high"}
  })");
}

TEST(ResponsesProvider, MinimalBodyAndEffortTable) {
  // The call has no tool message after it, so the builder has to add the placeholder output that
  // ends the expected input.
  const std::vector<ApiMessage> messages = {user_msg("hi"),
                                            assistant_msg(std::string(), {call("c", "Read", "{}")})};
  const Json body = make(std::nullopt, "", ReasoningEffort::Auto, "gpt-5.5")
                        .build_request_body(messages, RequestImages{}, Json(), {});
  // No system text: empty instructions. Empty cache key: neither key. A
  // catalogue that is not an array contributes nothing. Empty assistant
  // text still gives its message item.
  EXPECT_JSON_EQ(body, R"J({
    "model": "gpt-5.5", "stream": true, "store": false, "instructions": "",
    "input": [
      {"type": "message", "role": "user", "content": [{"type": "input_text", "text": "hi"}]},
      {"type": "message", "role": "assistant", "content": [{"type": "output_text", "text": ""}]},
      {"type": "function_call", "call_id": "c", "name": "Read", "arguments": "{}"},
      {"type": "function_call_output", "call_id": "c", "output": "(no output recorded)"}
    ],
    "tools": []
  })J");

  // Each row gives an effort, a model and the expected wire value, where no value means that
  // "reasoning" is absent. The two Ultra rows differ only in the model: "max" for the one that
  // supports it, nothing for gpt-5.5. High is covered by GoldenBody.
  const std::vector<std::tuple<ReasoningEffort, std::string, std::optional<std::string>>> rows = {
      {ReasoningEffort::Auto, "gpt-5.6-terra", std::nullopt},
      {ReasoningEffort::None, "gpt-5.6-terra", "none"},
      {ReasoningEffort::Minimal, "gpt-5.6-terra", "minimal"},
      {ReasoningEffort::Low, "gpt-5.6-terra", "low"},
      {ReasoningEffort::Medium, "gpt-5.6-terra", "medium"},
      {ReasoningEffort::XHigh, "gpt-5.6-terra", "xhigh"},
      {ReasoningEffort::Ultra, "gpt-5.6-terra", "max"},
      {ReasoningEffort::Ultra, "gpt-5.5", std::nullopt},
  };
  for (const auto& [effort, model, expected] : rows) {
    const Json b = make(std::nullopt, std::nullopt, effort, model)
                       .build_request_body({}, RequestImages{}, Json::array(), {});
    if (expected) {
      EXPECT_EQ(b["reasoning"], Json::object({{"effort", *expected}})) << to_string(effort);
      // The key order matters here: "reasoning" has to stay the last field that build_request_body
      // writes.
      EXPECT_EQ(std::prev(b.end()).key(), "reasoning");
    } else {
      EXPECT_FALSE(b.contains("reasoning")) << to_string(effort) << " " << model;
    }
  }
}

// The system text goes to the instructions, so the user message is input item 0 although it is
// message 1. Index 0 points to the system message and 7 lies past the end, so both leave only the
// text part; index 1 gives the text and one image.
TEST(ResponsesProvider, ImagesOnlyOnTheUserMessageAtTheIndex) {
  const std::vector<ApiMessage> messages = {system_msg("s"), user_msg("u")};
  const std::vector<std::string> images = {"data:image/png;base64,AA"};
  const ResponsesProvider p = make(std::nullopt, std::nullopt, ReasoningEffort::Auto);
  EXPECT_EQ(p.build_request_body(messages, RequestImages{images, 0}, Json::array(), {})["input"][0]["content"]
                .size(),
            1u);
  EXPECT_EQ(p.build_request_body(messages, RequestImages{images, 7}, Json::array(), {})["input"][0]["content"]
                .size(),
            1u);
  EXPECT_EQ(p.build_request_body(messages, RequestImages{images, 1}, Json::array(), {})["input"][0]["content"]
                .size(),
            2u);
}

// One case per item: the output of "a" takes over its call's caller, "b" has no output and gets a
// placeholder with its caller at the very end, and the output of "c" keeps the caller it already
// has. The orphan output stays as it is, and the call with the number 5 as its id gets no
// placeholder.
TEST(ResponsesInput, RepairAddsMissingOutputsAndCarriesCallers) {
  Json items = Json::parse(R"([
    {"type": "function_call", "call_id": "a", "name": "X", "arguments": "{}", "caller": {"kind": "program", "id": "p1"}},
    {"type": "function_call_output", "call_id": "a", "output": "ok"},
    {"type": "function_call", "call_id": "b", "name": "Y", "arguments": "{}", "caller": {"kind": "program", "id": "p2"}},
    {"type": "function_call", "call_id": "c", "name": "Z", "arguments": "{}"},
    {"type": "function_call_output", "call_id": "c", "output": "done", "caller": {"keep": true}},
    {"type": "function_call_output", "call_id": "orphan", "output": "?"},
    {"type": "function_call", "call_id": 5}
  ])");
  repair_responses_input(items);
  EXPECT_JSON_EQ(items, R"J([
    {"type": "function_call", "call_id": "a", "name": "X", "arguments": "{}", "caller": {"kind": "program", "id": "p1"}},
    {"type": "function_call_output", "call_id": "a", "output": "ok", "caller": {"kind": "program", "id": "p1"}},
    {"type": "function_call", "call_id": "b", "name": "Y", "arguments": "{}", "caller": {"kind": "program", "id": "p2"}},
    {"type": "function_call", "call_id": "c", "name": "Z", "arguments": "{}"},
    {"type": "function_call_output", "call_id": "c", "output": "done", "caller": {"keep": true}},
    {"type": "function_call_output", "call_id": "orphan", "output": "?"},
    {"type": "function_call", "call_id": 5},
    {"type": "function_call_output", "call_id": "b", "output": "(no output recorded)", "caller": {"kind": "program", "id": "p2"}}
  ])J");
}

// The call exists only as an Opaque item, so it must go out unchanged, be seen as unanswered and
// pass its caller on to the placeholder. The system text must not show up in the compaction body.
TEST(ResponsesInput, OpaqueCallWithoutOutputAndCompactRequest) {
  const std::vector<ApiMessage> messages = {
      system_msg("ignored"),
      user_msg("go"),
      opaque_msg(Json::parse(
          R"({"type":"function_call","call_id":"p","name":"Run","arguments":"{}","caller":{"program":"x"}})")),
  };
  const Json body = build_responses_compact_request("gpt-5.5", messages);
  EXPECT_JSON_EQ(body, R"J({
    "model": "gpt-5.5",
    "input": [
      {"type": "message", "role": "user", "content": [{"type": "input_text", "text": "go"}]},
      {"type": "function_call", "call_id": "p", "name": "Run", "arguments": "{}", "caller": {"program": "x"}},
      {"type": "function_call_output", "call_id": "p", "output": "(no output recorded)", "caller": {"program": "x"}}
    ]
  })J");
  EXPECT_TRUE(is_compaction_item(Json::parse(R"({"type":"compaction","encrypted_content":"x"})")));
  EXPECT_FALSE(is_compaction_item(Json::parse(R"({"type":"message"})")));
  // A bare string with the right word is not an item, since there is no "type" member to read.
  EXPECT_FALSE(is_compaction_item(Json::parse(R"("compaction")")));
}

// An expected value of none means the event is ignored, which is not the same as an empty
// StreamEvent.
struct ResponsesEventCase {
  std::string name;
  std::string sse_type;
  std::string data;
  std::optional<StreamEvent> expected;
};

StreamEvent text_event(std::string text) {
  StreamEvent e;
  e.text = std::move(text);
  return e;
}

StreamEvent error_event(std::string text) {
  StreamEvent e;
  // Built from the same constant as the code under test, so the cases check the message that
  // follows the prefix and not the wording of the prefix.
  e.text = std::string(kCodexErrorPrefix) + text;
  e.finish_reason = "error";
  return e;
}

// The rows cover each branch of parse_responses_event, including data that is missing, of the
// wrong kind or not JSON at all.
std::vector<ResponsesEventCase> responses_event_cases() {
  std::vector<ResponsesEventCase> cases;
  cases.push_back({"text delta", "response.output_text.delta", R"({"delta":"Hel"})", text_event("Hel")});
  // "message" is the SSE name for an event without one of its own, so the type has to come from
  // the data.
  cases.push_back({"text delta by data type", "message",
                   R"({"type":"response.output_text.delta","delta":"lo"})", text_event("lo")});
  cases.push_back({"text delta by data type, no sse type", "",
                   R"({"type":"response.output_text.delta","delta":"x"})", text_event("x")});
  // The delta is a number, so the event is recognised but carries no text.
  cases.push_back({"text delta not text", "response.output_text.delta", R"({"delta":5})", StreamEvent{}});
  {
    StreamEvent e;
    e.reasoning = "think";
    cases.push_back({"reasoning", "response.reasoning_text.delta", R"({"delta":"think"})", e});
    cases.push_back(
        {"reasoning summary", "response.reasoning_summary_text.delta", R"({"delta":"think"})", e});
  }
  {
    const std::string item =
        R"({"type":"function_call","id":"fc_1","call_id":"call_9","name":"Read","arguments":"{\"p\":1}"})";
    StreamEvent e;
    // The index 3 comes from "output_index" beside the item, and the id is "call_9" because
    // "call_id" wins over "id".
    e.tool_calls.push_back({3u, "call_9", "Read", "{\"p\":1}"});
    e.raw_item = Json::parse(item);
    e.finish_reason = "tool_calls";
    cases.push_back(
        {"function call done", "response.output_item.done", R"({"output_index":3,"item":)" + item + "}", e});
  }
  {
    const std::string item = R"({"type":"function_call","id":"fc_1","name":7})";
    StreamEvent e;
    // Everything here is a fallback: no "output_index" gives 0, no "call_id" gives "fc_1", and the
    // numeric name and the missing arguments give no value.
    e.tool_calls.push_back({0u, "fc_1", std::nullopt, std::nullopt});
    e.raw_item = Json::parse(item);
    e.finish_reason = "tool_calls";
    cases.push_back(
        {"function call without call id", "response.output_item.done", R"({"item":)" + item + "}", e});
  }
  // These item types are only kept for sending back, so the event holds the raw item, extra fields
  // included, and has no finish reason.
  for (const char* type : {"reasoning", "program", "program_output", "function_call_output"}) {
    const std::string item = std::string(R"({"type":")") + type + R"(","id":"x1","extra":[1,2]})";
    StreamEvent e;
    e.raw_item = Json::parse(item);
    cases.push_back(
        {std::string("raw item ") + type, "response.output_item.done", R"({"item":)" + item + "}", e});
  }
  cases.push_back(
      {"other item", "response.output_item.done", R"({"item":{"type":"message"}})", std::nullopt});
  {
    StreamEvent e;
    e.finish_reason = "stop";
    // The fields are input, output, total, cache read, cache write and reasoning. The input is
    // 1000 minus 1200, held at 0, while the cached count stays at 1200.
    e.usage = StreamUsage{0, 50, 1050, 1200, 0, 7};
    cases.push_back(
        {"completed with cache above input", "message",
         R"({"type":"response.completed","response":{"usage":{"input_tokens":1000,"input_tokens_details":{"cached_tokens":1200},"output_tokens":50,"total_tokens":1050,"output_tokens_details":{"reasoning_tokens":7}}}})",
         e});
  }
  {
    StreamEvent e;
    e.finish_reason = "stop";
    // Counts above 32 bits are capped at 4294967295, the negative output count becomes 0, and 1.5
    // is not a count, so reasoning has no value. The "type" in the data is ignored because the SSE
    // type is set.
    e.usage = StreamUsage{4294967295u, 0, 4294967295u, 0, 0, std::nullopt};
    cases.push_back(
        {"completed counts saturate", "response.completed",
         R"({"type":"ignored","response":{"usage":{"input_tokens":99999999999,"output_tokens":-3,"total_tokens":18446744073709551615,"output_tokens_details":{"reasoning_tokens":1.5}}}})",
         e});
  }
  {
    StreamEvent e;
    e.finish_reason = "stop";
    // The SSE type alone is enough to end the reply, so unreadable data costs only the usage.
    cases.push_back({"completed without usage", "response.completed", "not json", e});
  }
  cases.push_back(
      {"error message", "error", R"({"error":{"message":"rate limited"}})", error_event("rate limited")});
  // The next rows walk through the places where the message may stand: inside the response, at the
  // top level, and lastly nowhere, where the raw data is shown instead.
  cases.push_back({"failed response error", "response.failed",
                   R"({"response":{"error":{"message":"model overloaded"}}})",
                   error_event("model overloaded")});
  cases.push_back({"error top message", "response.error", R"({"message":"bad"})", error_event("bad")});
  cases.push_back({"error not json", "error", "upstream <b>broke</b>", error_event("upstream <b>broke</b>")});
  cases.push_back({"error json without message", "error", R"({"code":1})", error_event(R"({"code":1})")});
  cases.push_back({"unknown type", "response.created", "{}", std::nullopt});
  // With the SSE type "message" and no "type" in the data nothing names the event, so the delta is
  // not taken as text.
  cases.push_back({"message without data type", "message", R"({"delta":"x"})", std::nullopt});
  cases.push_back({"not json as message", "message", "[DONE]", std::nullopt});
  return cases;
}

TEST(ResponsesProvider, StreamEvents) {
  const ResponsesProvider p = make(std::nullopt, std::nullopt, ReasoningEffort::Auto);
  for (const ResponsesEventCase& c : responses_event_cases()) {
    // Goes through the provider and not the free function, so the forwarding is covered too; the
    // name tells which row failed.
    EXPECT_EQ(p.parse_stream_event(c.sse_type, c.data), c.expected) << c.name;
  }
}

TEST(ResponsesProvider, SseTypeWinsOverDataType) {
  // The SSE type decides; the data's own "type" is only a fallback.
  const auto e =
      parse_responses_event("response.completed", R"({"type":"response.output_text.delta","delta":"x"})");
  // Stops here if there is no event, since the next lines read through it.
  ASSERT_TRUE(e);
  EXPECT_EQ(e->finish_reason, "stop");
  EXPECT_FALSE(e->text);
}

// The end marker may have blanks around it, Unicode ones such as U+00A0 and U+3000 included, but
// case and further text count. strip_tool_fields removes the three tool fields and leaves the
// others; a body without them, or one that is not an object, stays unchanged.
TEST(ModelProvider, StreamDoneMarkerAndStripToolFields) {
  const ResponsesProvider p = make(std::nullopt, std::nullopt, ReasoningEffort::Auto);
  EXPECT_TRUE(p.is_stream_done("[DONE]"));
  EXPECT_TRUE(p.is_stream_done("  [DONE]\r\n"));
  EXPECT_TRUE(p.is_stream_done("\u00A0[DONE]\u3000"));
  EXPECT_FALSE(p.is_stream_done("[done]"));
  EXPECT_FALSE(p.is_stream_done("[DONE]x"));
  EXPECT_FALSE(p.is_stream_done(""));

  Json body = Json::parse(
      R"({"model":"m","tools":[],"tool_choice":"auto","parallel_tool_calls":true,"stream":true})");
  strip_tool_fields(body);
  EXPECT_EQ(dump_json(body), R"({"model":"m","stream":true})");
  Json untouched = Json::parse(R"({"model":"m"})");
  strip_tool_fields(untouched);
  EXPECT_EQ(dump_json(untouched), R"({"model":"m"})");
  // The "tools" inside the array element must survive, which shows that only the top level is
  // looked at.
  Json array = Json::parse(R"([{"tools":1}])");
  strip_tool_fields(array);
  EXPECT_EQ(dump_json(array), R"([{"tools":1}])");
}

// For several sets of flags, build_request must give the same body as build_request_body called
// with the catalogue for those flags.
TEST(ModelProvider, BuildRequestUsesTheCatalogueForTheRunsFlags) {
  const ResponsesProvider p = make(std::nullopt, std::nullopt, ReasoningEffort::Auto);
  const std::vector<ApiMessage> messages = {user_msg("x")};
  const std::vector<Json> extra = extra_tools();
  for (const ToolCatalogueFlags flags : {ToolCatalogueFlags{}, ToolCatalogueFlags{true, false, false},
                                         ToolCatalogueFlags{false, true, true}}) {
    const Json expected =
        p.build_request_body(messages, RequestImages{}, build_core_tool_definitions(flags), extra);
    const Json built = p.build_request(messages, RequestImages{}, extra, flags);
    EXPECT_EQ(built, expected);
    // More than one tool shows that the catalogue was really added, and the last name shows that
    // the extra tools come after it.
    EXPECT_GT(built["tools"].size(), 1u);
    EXPECT_EQ(built["tools"].back()["name"], "mcp__fs__list");
  }
}

}  // namespace
}  // namespace mossvane
