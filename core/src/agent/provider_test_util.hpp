// Shared pieces of the provider tests: a conversation that holds every
// message kind, a small tool catalogue, and a JSON comparison that shows
// both sides pretty-printed (key order included).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/provider.hpp"
#include "base/json.hpp"

namespace mossvane::provider_test {

inline Json parse(std::string_view text) {
  Result<Json> value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.has_value() ? *value : Json();
}

// Compares texts so a failure shows key order as well as values.
#define EXPECT_JSON_EQ(actual, expected_text) \
  EXPECT_EQ(dump_json((actual), 2), dump_json(::mossvane::provider_test::parse(expected_text), 2))

inline std::vector<ApiMessage> full_conversation() {
  return {
      ApiMessage::system("You are helpful."),
      ApiMessage::user("Read the file"),
      ApiMessage::system("Second section."),
      ApiMessage::assistant("Reading it.", {{"call_1", "Read", R"({"path":"a.txt"})"}}),
      ApiMessage::tool("call_1", "hello"),
      ApiMessage::assistant(std::nullopt, {{"call_2", "Glob", "{\"pattern\":"}}),
      ApiMessage::tool("call_2", "a.txt"),
      ApiMessage::opaque(Json::parse(R"({"type":"reasoning","id":"rs_1","summary":[]})")),
      ApiMessage::user("Thanks"),
      ApiMessage::assistant("Done."),
  };
}

inline Json catalogue() {
  return Json::parse(R"([
    {"type":"function","function":{"name":"Read","description":"Read a file","parameters":{"type":"object","properties":{"path":{"type":"string"}}}}},
    {"type":"function","function":{"name":"NoSchema"}},
    {"type":"function"},
    {"type":"function","function":{"description":"no name"}}
  ])");
}

inline std::vector<Json> extra_tools() {
  return {Json::parse(
      R"({"type":"function","function":{"name":"mcp__fs__list","description":"List","parameters":{"type":"object"}}})")};
}

}  // namespace mossvane::provider_test
