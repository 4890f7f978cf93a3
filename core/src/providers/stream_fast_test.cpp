// The quick stream readers against the ordinary ones. Data nested deeper
// than the quick parser goes is left to the ordinary reader, so adding a
// deep member that no reader looks at gives the ordinary reader's answer
// for the same event.
#include "providers/stream_fast.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/chat_chunk.hpp"
#include "providers/provider_responses.hpp"

namespace mossvane {
namespace {

// The same object with a deep member in front that no reader looks at.
std::string with_deep_member(const std::string& object) {
  EXPECT_EQ(object.front(), '{') << object;
  // Eighty nested arrays exceed the quick parser's depth limit of 64, so it refuses the data
  // although the JSON is valid.
  const std::string deep = std::string(80, '[') + std::string(80, ']');
  // For "{}" the first character after the brace is the closing one; a comma added there would
  // make the JSON invalid and spoil the comparison.
  const bool empty = object.find_first_not_of(" \t\r\n", 1) == object.find('}');
  // The opening brace is written anew and dropped from the original, so {"a":1} becomes
  // {"zz_pad":[...],"a":1} with its own members in unchanged order.
  return "{\"zz_pad\":" + deep + (empty ? "" : ",") + object.substr(1);
}

// Built once and shared by both loops of the chat test. Beside plain text, calls and usage it
// holds repeated keys, wrong kinds and index values at the edge of 32 bits, such as 4294967296.
const std::vector<std::string>& chat_cases() {
  static const std::vector<std::string> cases{
      R"({"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"Hi \"there\"\n\u00e9\ud83d\ude00"},"finish_reason":null}]})",
      R"({"choices":[{"delta":{"reasoning_content":"think","content":""}},{"delta":{"content":"b"},"finish_reason":"stop"}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"call_1","function":{"name":"Bash","arguments":"{\"a\":1}"}},{"index":0,"function":null},{"id":""}]}}]})",
      R"({"choices":[{"delta":{"content":"a","content":"b"}}]})",
      R"({"choices":[{"delta":null}]})",
      R"({"choices":[{"delta":{"content":5}}]})",
      R"({"choices":null})",
      R"({"choices":[5]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1.0}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":4294967296}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":-0,"function":{"arguments":{}}}]}}]})",
      R"({"choices":[],"usage":{"prompt_tokens":3,"completion_tokens":4,"total_tokens":7,"completion_tokens_details":{"reasoning_tokens":2}}})",
      R"({"choices":[],"usage":{"prompt_tokens":3,"prompt_tokens":3}})",
      R"({"usage":null,"model":"m","model":"n"})",
      R"({"choices":[{"finish_reason":"length","finish_reason":"stop"}]})",
      R"({"error":{"message":"overloaded"}})",
      R"({"error":null,"choices":[{"delta":{"content":"x"}}]})",
      R"({})",
  };
  return cases;
}

TEST(StreamFast, ChatChunksReadAsTheOrdinaryReaderReadsThem) {
  for (const std::string& data : chat_cases()) {
    const std::string ordinary_data = with_deep_member(data);
    EXPECT_FALSE(stream_fast::chat_chunk(ordinary_data)) << "the quick reader took the deep form of " << data;
    const bool error_chunk = data.find("\"error\":") != std::string::npos;
    // The quick reader must answer even for chunks it refuses, so only the outer optional is
    // tested. The search also matches "error":null, because the presence of the key is enough to
    // hand the chunk over.
    EXPECT_EQ(stream_fast::chat_chunk(data).has_value(), !error_chunk) << data;
    // The plain form can take the quick path while the deep form cannot, so equal results show
    // that both paths agree.
    EXPECT_EQ(parse_chat_completions_chunk(data), parse_chat_completions_chunk(ordinary_data)) << data;
  }
  // Non-object data and text that is not JSON read as nothing either way.
  for (const std::string data : {"[1]", "\"x\"", "{\"choices\":[", "{\"a\":01}", "{\"a\":\"\\ud800\"}"}) {
    // Besides an array, a string and a cut-off object, this covers a number with a leading zero
    // and an unpaired surrogate, which a lenient parser might let through.
    EXPECT_FALSE(parse_chat_completions_chunk(data)) << data;
  }
  // The ordinary cases above really cover text, calls, usage and refusals.
  std::size_t texts = 0, calls = 0, usages = 0, refused = 0;
  for (const std::string& data : chat_cases()) {
    const auto event = parse_chat_completions_chunk(data);
    if (!event) {
      ++refused;
      continue;
    }
    texts += event->text ? 1 : 0;
    calls += event->tool_calls.size();
    usages += event->usage ? 1 : 0;
  }
  // These counts keep the comparison above from passing on empty results alone. The texts come
  // from the first two cases and from the one whose error is null.
  EXPECT_GE(texts, 3u);
  // The three calls sit in one chunk; one of them has a null function and another just an empty
  // id.
  EXPECT_EQ(calls, 3u);
  // A null usage sets nothing and the one with a repeated key is refused, which leaves a single
  // case.
  EXPECT_EQ(usages, 1u);
  EXPECT_GE(refused, 8u);
}

TEST(StreamFast, ResponsesDeltasReadAsTheOrdinaryReaderReadsThem) {
  struct Case {
    std::string event;
    std::string data;
  };
  // The rows cover a kind given by the event name, by the data's type and under the name
  // "message". With a repeated key the last one counts: the row ending in "response.completed" is
  // no delta, while its mirror image is.
  const std::vector<Case> cases{
      {"response.output_text.delta", R"({"type":"response.output_text.delta","delta":"a\tb \"c\" \u00e9"})"},
      {"", R"({"type":"response.output_text.delta","sequence_number":4,"delta":"plain"})"},
      {"message", R"({"type":"response.reasoning_text.delta","delta":"why"})"},
      {"response.reasoning_summary_text.delta", R"({"delta":"sum"})"},
      {"response.output_text.delta", R"({"delta":"one","delta":"two"})"},
      {"response.output_text.delta", R"({"delta":7})"},
      {"", R"({"type":"response.output_text.delta","type":"response.completed","delta":"x"})"},
      {"", R"({"type":"response.completed","type":"response.output_text.delta","delta":"x"})"},
      {"response.output_text.delta", R"({})"},
  };
  for (const Case& c : cases) {
    const std::string ordinary_data = with_deep_member(c.data);
    // Makes sure the deep form really goes to the ordinary reader; otherwise the next check would
    // compare the quick reader with itself.
    EXPECT_FALSE(stream_fast::responses_delta(c.event, ordinary_data)) << c.data;
    EXPECT_EQ(parse_responses_event(c.event, c.data), parse_responses_event(c.event, ordinary_data))
        << c.event << " " << c.data;
  }
  // A named delta whose data is JSON but no object still gives its (empty)
  // event, and text that is not JSON is left to the ordinary reader.
  EXPECT_EQ(stream_fast::responses_delta("response.output_text.delta", "5"),
            std::optional<std::optional<StreamEvent>>(StreamEvent{}));
  // The data is cut off, so the parser refuses it and the outer optional is empty.
  EXPECT_FALSE(stream_fast::responses_delta("response.output_text.delta", "{\"delta\":"));
  // The data is valid here, but the name is not a delta kind.
  EXPECT_FALSE(stream_fast::responses_delta("response.completed", R"({"type":"response.completed"})"));
  // Pins a real value, since the comparisons above would also hold if both paths returned nothing.
  EXPECT_EQ(parse_responses_event("", R"({"type":"response.output_text.delta","delta":"d"})")->text, "d");
}

TEST(StreamFast, TerminalEventsAreToldAsTheirTypeSays) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"response.completed", "not even JSON"},
      {"response.output_text.delta", R"({"type":"response.completed"})"},
      {"", R"({"type":"response.completed","response":{}})"},
      {"message", R"({"type":"response.incomplete"})"},
      {"", R"({"type":"message_stop"})"},
      {"", R"({"type":"response.output_text.delta","delta":"response.completed"})"},
      {"", R"({"type":"response.\u0066ailed"})"},
      {"", R"({"type":"message_stop","type":"content_block_delta"})"},
      {"", R"({"choices":[{"delta":{"content":"a\nb"}}]})"},
      {"", R"({"choices":[]})"},
      {"", "[DONE]"},
      {"", R"(["message_stop"])"},
  };
  for (const auto& [name, data] : cases) {
    // The expected answer comes from the ordinary reader, so this table needs no column for it.
    const std::optional<std::string> type = typed_event_type(name, parse_event_data(data));
    const bool expected = type && (*type == "response.completed" || *type == "response.failed" ||
                                   *type == "response.incomplete" || *type == "message_stop");
    const std::optional<bool> quick = stream_fast::is_terminal(name, data);
    // is_terminal may decline to answer, but not for these rows. The check must stop the test,
    // because the next line reads the value.
    ASSERT_TRUE(quick.has_value()) << name << " " << data;
    EXPECT_EQ(*quick, expected) << name << " " << data;
  }
  // The escaped and the plain forms are both told without the ordinary reader.
  EXPECT_EQ(stream_fast::is_terminal("", R"({"type":"response.\u0066ailed"})"), true);
  EXPECT_EQ(stream_fast::is_terminal("", R"({"choices":[{"delta":{"content":"a"}}]})"), false);
}

}  // namespace
}  // namespace mossvane
