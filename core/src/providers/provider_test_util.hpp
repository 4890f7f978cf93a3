// Shared pieces of the provider tests: a conversation that holds every
// message kind, a small tool catalogue, and a JSON comparison that shows
// both sides pretty-printed (key order included).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "providers/provider.hpp"

namespace mossvane::provider_test {

// Builds the inputs that provider tests share: messages, tool calls, tool lists and parsed JSON.
// The small builders wrap strings into message kinds, and full_conversation puts them together
// into one history with the awkward cases included. Bad JSON given to this parser marks the test
// as failed but lets it run on with a default Json value, so the macro above still prints a
// comparison.
inline Json parse(std::string_view text) {
  Result<Json> value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.has_value() ? *value : Json();
}

// Compares texts so a failure shows key order as well as values.
#define EXPECT_JSON_EQ(actual, expected_text) \
  EXPECT_EQ(dump_json((actual), 2), dump_json(::mossvane::provider_test::parse(expected_text), 2))

inline ApiMessage system_msg(std::string text) { return api_message::System{std::move(text)}; }
inline ApiMessage user_msg(std::string text) { return api_message::User{std::move(text)}; }
// A missing text is distinct from an empty one, which lets a turn consist of tool calls alone.
inline ApiMessage assistant_msg(std::optional<std::string> text, std::vector<ApiToolCall> calls = {}) {
  return api_message::Assistant{std::move(text), std::move(calls)};
}
inline ApiMessage tool_msg(std::string id, std::string content) {
  return api_message::Tool{std::move(id), std::move(content)};
}
inline ApiMessage opaque_msg(Json item) { return api_message::Opaque{std::move(item)}; }
inline ApiToolCall call(std::string id, std::string name, std::string arguments) {
  ApiToolCall c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.arguments = std::move(arguments);
  return c;
}

// The headers a provider adds, as (name, value) pairs in order.
inline std::vector<std::pair<std::string, std::string>> header_pairs(const ModelProvider& provider) {
  // The request is built only to be read and is never sent. Repeated names stay as separate pairs.
  HttpRequest request = HttpRequest::post(provider.endpoint_url());
  provider.apply_headers(request);
  std::vector<std::pair<std::string, std::string>> out;
  for (const HttpHeader& h : request.headers) out.emplace_back(h.name, h.value);
  return out;
}

// Each tool result follows the call whose id it names. The edge cases are a second system message
// after the user's, an assistant turn without text, call_2 with arguments that break off and are
// not valid JSON, and an opaque item between ordinary messages.
inline std::vector<ApiMessage> full_conversation() {
  return {
      system_msg("You are helpful."),
      user_msg("Read the file"),
      system_msg("Second section."),
      assistant_msg("Reading it.", {call("call_1", "Read", R"({"path":"a.txt"})")}),
      tool_msg("call_1", "hello"),
      assistant_msg(std::nullopt, {call("call_2", "Glob", "{\"pattern\":")}),
      tool_msg("call_2", "a.txt"),
      opaque_msg(Json::parse(R"({"type":"reasoning","id":"rs_1","summary":[]})")),
      user_msg("Thanks"),
      assistant_msg("Done."),
  };
}

// Only the first entry is complete. The others lack, in turn, the parameters, the whole function
// object and the name, so code that reads a tool list meets each gap.
inline Json catalogue() {
  return Json::parse(R"([
    {"type":"function","function":{"name":"Read","description":"Read a file","parameters":{"type":"object","properties":{"path":{"type":"string"}}}}},
    {"type":"function","function":{"name":"NoSchema"}},
    {"type":"function"},
    {"type":"function","function":{"description":"no name"}}
  ])");
}

// Kept apart from the catalogue but in the same shape, so a test can pass it as a separate list.
inline std::vector<Json> extra_tools() {
  return {Json::parse(
      R"({"type":"function","function":{"name":"mcp__fs__list","description":"List","parameters":{"type":"object"}}})")};
}

}  // namespace mossvane::provider_test
