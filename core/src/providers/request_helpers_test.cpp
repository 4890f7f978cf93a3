/*
 * Pins the behaviour of the request helpers with small hand-counted inputs. The accumulator tests
 * feed events built by deltas through add_tool_call_deltas in arrival order and then compare what
 * finish_tool_calls returns. The MCP tests cover description cutting, schema rewriting, name
 * limits and the read-only filter, and count log lines through a scoped sink.
 */
#include "providers/request_helpers.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "providers/provider_test_util.hpp"

namespace mossvane {
namespace {

using namespace provider_test;

// Builds an event with the two fields the accumulator reads. The raw item is absent by default, so
// the caller step is skipped.
StreamEvent deltas(std::vector<ToolCallDelta> calls, std::optional<Json> raw = std::nullopt) {
  StreamEvent e;
  e.tool_calls = std::move(calls);
  e.raw_item = std::move(raw);
  return e;
}

TEST(RequestHelpers, CharacterCountsAndTokenEstimate) {
  EXPECT_EQ(conversation_char_count({}), 0u);
  const std::vector<ApiMessage> one_call = {
      assistant_msg(std::nullopt, {call("call_id_not_counted", "Read", "{}")})};
  // "Read" gives 4 and "{}" gives 2; the absent content adds nothing.
  EXPECT_EQ(conversation_char_count(one_call), 6u);
  const std::vector<ApiMessage> mixed = {
      system_msg("h\xC3\xA9llo"),                    // 5
      user_msg("ab"),                                // 2
      assistant_msg("xyz"),                          // 3
      tool_msg("id-not-counted", "q"),               // 1
      opaque_msg(Json::parse(R"({"a":"\u00e9"})")),  // {"a":"é"} = 9
  };
  EXPECT_EQ(conversation_char_count(mixed), 20u);
  const std::vector<Json> values = {Json::parse("[1,2]"), Json("\xC3\xA9")};
  // The second value is a JSON string, so its quotes count: 3 characters for one accented letter.
  EXPECT_EQ(json_values_char_count(values), 5u + 3u);
  EXPECT_EQ(estimate_tokens("abcdefg"), 1u);
  EXPECT_EQ(estimate_tokens("abc"), 0u);
  // Four emoji take 16 bytes but are 4 characters, so the estimate is 1 rather than 4.
  EXPECT_EQ(estimate_tokens("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 1u);
}

TEST(ToolCallAccumulator, AssemblesFragmentsByIndex) {
  ToolCallAccumulator acc;
  add_tool_call_deltas(acc, deltas({{0u, "call_a", "Read", std::nullopt}}));
  add_tool_call_deltas(acc, deltas({{0u, std::nullopt, std::nullopt, "abc"}}));
  // Empty id and name strings must not erase the values that the first fragment set.
  add_tool_call_deltas(acc, deltas({{0u, "", "", "def"}}));
  EXPECT_EQ(finish_tool_calls(std::move(acc)),
            (std::vector<AccumulatedToolCall>{{"call_a", "Read", "abcdef", std::nullopt}}));
}

TEST(ToolCallAccumulator, IdsWithoutIndices) {
  ToolCallAccumulator acc;
  add_tool_call_deltas(acc, deltas({{std::nullopt, "a", "A", "1"}}));
  add_tool_call_deltas(acc, deltas({{std::nullopt, "b", "B", "2"}}));
  // The id "a" was linked to index 0 by the first event, so "3" is appended there even though "b"
  // arrived in between.
  add_tool_call_deltas(acc, deltas({{std::nullopt, "a", std::nullopt, "3"}}));
  // Neither index nor id: entry 0.
  add_tool_call_deltas(acc, deltas({{std::nullopt, std::nullopt, std::nullopt, "4"}}));
  EXPECT_EQ(
      finish_tool_calls(std::move(acc)),
      (std::vector<AccumulatedToolCall>{{"a", "A", "134", std::nullopt}, {"b", "B", "2", std::nullopt}}));
}

TEST(ToolCallAccumulator, NewIdTakesTheSmallestFreeIndex) {
  ToolCallAccumulator acc;
  // Only index 2 is taken at first, so "y" gets 0 and "z" gets 1. The result order follows the
  // indices, which puts "x" last although it arrived first.
  add_tool_call_deltas(acc, deltas({{2u, "x", "X", ""}}));
  add_tool_call_deltas(acc, deltas({{std::nullopt, "y", "Y", ""}}));
  add_tool_call_deltas(acc, deltas({{std::nullopt, "z", "Z", ""}}));
  const std::vector<AccumulatedToolCall> calls = finish_tool_calls(std::move(acc));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].id, "y");
  EXPECT_EQ(calls[1].id, "z");
  EXPECT_EQ(calls[2].id, "x");
}

TEST(ToolCallAccumulator, CallerAttachment) {
  const Json caller = Json::parse(R"({"type":"program","id":"p1"})");
  {
    ToolCallAccumulator acc;
    add_tool_call_deltas(
        acc, deltas({{0u, "c1", "Run", "{}"}}, Json{{"type", "function_call"}, {"caller", caller}}));
    // The raw item holds neither call_id nor id, so the caller reaches "c1" through the
    // single-call rule.
    EXPECT_EQ(finish_tool_calls(std::move(acc))[0].caller, R"({"type":"program","id":"p1"})");
  }
  {
    ToolCallAccumulator acc;
    add_tool_call_deltas(acc, deltas({{0u, "c1", "A", ""}, {1u, "c2", "B", ""}}));
    // Two calls and no id leave no way to choose, so neither call receives the caller.
    add_tool_call_deltas(acc, deltas({}, Json{{"caller", caller}}));
    const auto calls = finish_tool_calls(std::move(acc));
    EXPECT_FALSE(calls[0].caller);
    EXPECT_FALSE(calls[1].caller);
  }
  {
    ToolCallAccumulator acc;
    add_tool_call_deltas(acc, deltas({{0u, "c1", "A", ""}, {1u, "c2", "B", ""}}));
    // The first item is matched through "call_id"; the next one has no such key and is matched
    // through "id".
    add_tool_call_deltas(acc, deltas({}, Json{{"call_id", "c2"}, {"caller", caller}}));
    add_tool_call_deltas(acc, deltas({}, Json{{"id", "c1"}, {"caller", Json::parse(R"({"n":1})")}}));
    const auto calls = finish_tool_calls(std::move(acc));
    EXPECT_EQ(calls[0].caller, R"({"n":1})");
    EXPECT_EQ(calls[1].caller, R"({"type":"program","id":"p1"})");
  }
  {
    ToolCallAccumulator acc;
    // A caller that is a string is ignored even though there is just one call it could belong to.
    add_tool_call_deltas(acc, deltas({{0u, "c1", "A", ""}}, Json{{"caller", "not an object"}}));
    EXPECT_FALSE(finish_tool_calls(std::move(acc))[0].caller);
  }
}

TEST(McpToolDefinition, DescriptionsAndSchemas) {
  EXPECT_EQ(mcp_tool_description(""), "");
  EXPECT_EQ(mcp_tool_description("  \n\n  "), "");
  // Trimming drops the leading blank paragraphs. The single line break inside the paragraph stays,
  // because only a double one ends it.
  EXPECT_EQ(mcp_tool_description("\n\n  \n\nFirst para.\nline two\n\nSecond"), "First para.\nline two");
  std::string long_text(479, 'a');
  long_text += ". ";
  long_text += std::string(119, 'b');
  ASSERT_EQ(long_text.size(), 600u);
  // The cut after 480 characters keeps the 479 letters and the full stop; the full stop is then
  // stripped before the ellipsis is added.
  EXPECT_EQ(mcp_tool_description(long_text), std::string(479, 'a') + "\xE2\x80\xA6");
  std::string multibyte;
  for (int i = 0; i < 500; ++i) multibyte += "\xC3\xA9";
  // The text is 500 characters in 1000 bytes. A limit applied to bytes would keep only 240 of
  // these letters instead of 480.
  EXPECT_EQ(mcp_tool_description(multibyte), std::string(utf8_cut(multibyte, 480)) + "\xE2\x80\xA6");

  // Covers three rewrites at once: the top-level "string" type is replaced, an object branch gains
  // a type, and the branches true and 3 become ones that match nothing.
  EXPECT_JSON_EQ(
      mcp_tool_parameters(Json::parse(R"({"type":"string","anyOf":[{"properties":{}},true],"oneOf":[3]})")),
      R"({"type":"object","anyOf":[{"properties":{},"type":"object"},{"type":"object","not":{}}],
                     "oneOf":[{"type":"object","not":{}}]})");
  EXPECT_JSON_EQ(mcp_tool_parameters(Json::parse(R"({"properties":{"a":{}}})")),
                 R"({"properties":{"a":{}},"type":"object"})");
  // A default-constructed Json is null, not an object, and so takes the open-schema path.
  EXPECT_JSON_EQ(mcp_tool_parameters(Json()), R"({"type":"object","additionalProperties":true})");
}

TEST(McpToolDefinition, NamesAndReadOnlyFilter) {
  const std::optional<Json> def = mcp_tool_definition("fs", false, "write_file", "Writes.\n\nDetails.",
                                                      Json::parse(R"({"type":"object"})"));
  ASSERT_TRUE(def);
  EXPECT_JSON_EQ(*def, R"({"type":"function","function":{"name":"mcp__fs__write_file","description":"Writes.",
                          "parameters":{"type":"object"}}})");
  EXPECT_FALSE(mcp_tool_definition("fs", true, "write_file", "", Json()));
  // The description is empty here, so the name alone has to satisfy the filter. In the next two
  // checks the name stays "stat" and the description decides.
  EXPECT_TRUE(mcp_tool_definition("fs", true, "list_dir", "", Json()));
  EXPECT_TRUE(mcp_tool_definition("fs", true, "stat", "A read-only lookup", Json()));
  EXPECT_FALSE(mcp_tool_definition("fs", true, "stat", "Changes things", Json()));

  std::vector<std::string> lines;
  // Installed after the read-only checks, so the count below covers just the three refusals that
  // follow.
  ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_FALSE(mcp_tool_definition("my__server", false, "list", "", Json()));
  EXPECT_FALSE(mcp_tool_definition("fs", false, "has space", "", Json()));
  // The composed name has 5 + 2 + 2 + 60 = 69 characters, above the limit of 64.
  EXPECT_FALSE(mcp_tool_definition("fs", false, std::string(60, 'x'), "", Json()));
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_TRUE(is_valid_provider_tool_name("a-b_C9"));
  EXPECT_FALSE(is_valid_provider_tool_name(""));
  EXPECT_FALSE(is_valid_provider_tool_name("a.b"));
  // The last accepted length, followed by the first refused one.
  EXPECT_TRUE(is_valid_provider_tool_name(std::string(64, 'a')));
  EXPECT_FALSE(is_valid_provider_tool_name(std::string(65, 'a')));
}

}  // namespace
}  // namespace mossvane
