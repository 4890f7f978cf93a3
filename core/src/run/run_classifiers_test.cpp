/*
 * Checks the run loop's classifiers on literal inputs, with no store, network or fixture state.
 * Most cases pair an input that must match with a near one that must not. The delay headers are
 * tested from a table of rows, one test for each row; the tool call cases compare the answer
 * texts, whole or in part, because the model reads them.
 */
#include "run/run_classifiers.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(RunClassifiers, ToolSets) {
  EXPECT_TRUE(is_file_writing_tool("EditSymbol"));
  EXPECT_TRUE(is_file_writing_tool("Bash"));
  EXPECT_FALSE(is_file_writing_tool("Restore"));
  EXPECT_FALSE(is_progress_tool("MissionCheckpoint"));
  EXPECT_TRUE(is_progress_tool("Read"));
  EXPECT_TRUE(is_progress_tool("Delegate"));
  // A tool outside both the file-writing set and the progress table does not count, even though it
  // fetches something.
  EXPECT_FALSE(is_progress_tool("WebFetch"));
  EXPECT_FALSE(starts_mission_work("MissionTodos", Json{{"missionId", "m1"}}));
  EXPECT_TRUE(starts_mission_work("MissionTodos", Json{{"todos", Json::array()}}));
  EXPECT_FALSE(starts_mission_work("Read", Json::object()));
}

TEST(RunClassifiers, ErrorTexts) {
  EXPECT_TRUE(is_context_overflow_text(R"({"error":"Prompt is too long: 200000 tokens"})"));
  EXPECT_TRUE(is_context_overflow_text("This model's maximum context length is 128000 tokens"));
  EXPECT_FALSE(is_context_overflow_text("invalid api key"));
  EXPECT_TRUE(is_transient_network_error("Connection reset by peer (os error 104)"));
  // Matches only because the text is lower-cased first: the phrase in the table is "timeout".
  EXPECT_TRUE(is_transient_network_error("error sending request for http://x/: Timeout was reached"));
  EXPECT_FALSE(is_transient_network_error("invalid api key"));
}

TEST(RunClassifiers, StreamEventLabel) {
  EXPECT_EQ(stream_event_label("message", R"({"type":"ping"})"), "ping");
  EXPECT_EQ(stream_event_label("", R"({"object":"chat.completion.chunk"})"), "chat.completion.chunk");
  // The name is trimmed and used as it is; the empty data object is not consulted.
  EXPECT_EQ(stream_event_label(" keepalive ", "{}"), "keepalive");
  // Data that does not parse must end in the fallback label, not in a failure.
  EXPECT_EQ(stream_event_label("message", "not json"), "message");
  EXPECT_EQ(stream_event_label(std::string(100, 'x'), ""), std::string(80, 'x'));
}

struct RetryAfterRow {
  HttpHeaders headers;
  // An empty value means that the headers must give no delay.
  std::optional<std::int64_t> ms;
};

class RetryAfter : public ::testing::TestWithParam<RetryAfterRow> {};

TEST_P(RetryAfter, ReadsTheHeaders) {
  const auto got = retry_after_delay(GetParam().headers);
  if (!GetParam().ms) {
    EXPECT_FALSE(got.has_value());
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->count(), *GetParam().ms);
  }
}

// The rows cover each way through the parser: plain and signed digits, header names in other
// letter case, the fall from an unusable "retry-after-ms" to "retry-after", fractions, and values
// that must be refused. With "-5" and "2" the minus sign rules out the first header and the second
// gives 2 * 1000 = 2000.
INSTANTIATE_TEST_SUITE_P(
    Headers, RetryAfter,
    ::testing::Values(RetryAfterRow{{{"retry-after-ms", "1500"}}, 1500},
                      RetryAfterRow{{{"Retry-After-Ms", " +300 "}}, 300},
                      RetryAfterRow{{{"retry-after-ms", "+"}}, std::nullopt},
                      RetryAfterRow{{{"retry-after-ms", "-5"}, {"retry-after", "2"}}, 2000},
                      RetryAfterRow{{{"retry-after", "0.2"}}, 200},
                      RetryAfterRow{{{"retry-after", "120"}}, 120000},
                      RetryAfterRow{{{"retry-after", "-1"}}, std::nullopt},
                      RetryAfterRow{{{"retry-after", "inf"}}, std::nullopt},
                      RetryAfterRow{{{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, std::nullopt},
                      RetryAfterRow{{}, std::nullopt}));

TEST(RunClassifiers, ToolArguments) {
  EXPECT_EQ(*parse_tool_arguments("  "), Json::object());
  Result<Json> bad = parse_tool_arguments("{\"path\":");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("the arguments were not valid JSON ("));
  // Ending on the raw text also shows that a short input gets no dots.
  EXPECT_TRUE(bad.error().message.ends_with("Raw arguments (truncated): {\"path\":"));
  // One brace and 200 letters make 201 characters, over the limit of 160, so the quoted text must
  // end in dots.
  const std::string long_raw = "{" + std::string(200, 'a');
  EXPECT_TRUE(parse_tool_arguments(long_raw).error().message.ends_with("..."));

  // The caller arrives as JSON text and must come back as a parsed member beside "path".
  ApiToolCall with_caller{"c1", "Read", R"({"path":"a"})", R"({"type":"program"})"};
  EXPECT_EQ((*tool_call_arguments(with_caller))["caller"]["type"], "program");

  EXPECT_EQ(
      invalid_tool_call_text({"", "Read", "{}", std::nullopt}),
      "[error] tool call was not executed — missing id or name (id='', name='Read'). Re-send a complete "
      "tool call.");
  EXPECT_TRUE(invalid_tool_call_text({"c", "Read", "{", std::nullopt})
                  .starts_with("[error] Read was not executed — the arguments were not valid JSON"));
}

TEST(RunClassifiers, IncompleteStreams) {
  const std::vector<ApiToolCall> none;
  const std::vector<ApiToolCall> partial = {{"c1", "Read", "{\"path\":", std::nullopt}};
  EXPECT_TRUE(stream_ended_incomplete(std::nullopt, "  ", none));
  // The same empty reply as an ended one: the finish reason alone makes it complete.
  EXPECT_FALSE(stream_ended_incomplete(std::string("stop"), "", none));
  EXPECT_FALSE(stream_ended_incomplete(std::nullopt, "some text", none));
  // Text does not make up for a call whose arguments broke off.
  EXPECT_TRUE(stream_ended_incomplete(std::nullopt, "text", partial));
}

TEST(RunClassifiers, DescribeToolCallRedactsAndCuts) {
  EXPECT_EQ(describe_tool_call("Read", Json{{"path", "src/main.rs"}}), "Read src/main.rs");
  const std::string text =
      describe_tool_call("Bash", Json{{"command", "export API_KEY=sk-abcdefghijklmnopqrstuvwxyz123456\nls"}});
  // The key must be gone, yet the start of the command has to survive so that the label stays
  // useful.
  EXPECT_EQ(text.find("sk-abcdefghij"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Bash export API_KEY=", 0), 0u) << text;
  // With no argument to show, the label keeps its separating space.
  EXPECT_EQ(describe_tool_call("Glob", Json::object()), "Glob ");
}

TEST(RunClassifiers, TerminalEvents) {
  EXPECT_TRUE(is_terminal_stream_event("response.completed", R"({"type":"response.completed"})"));
  EXPECT_TRUE(is_terminal_stream_event("message_stop", R"({"type":"message_stop"})"));
  // Data without a "type", under the general name "message", must not end the stream.
  EXPECT_FALSE(is_terminal_stream_event("message", R"({"choices":[]})"));
}

}  // namespace
}  // namespace mossvane
