#include "run/copilot/session_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "providers/provider.hpp"
#include "recording_sink.hpp"

namespace mossvane {
namespace {

namespace am = api_message;
namespace re = remote_event;

TEST(CopilotSystemMessage, AppendsTheNoteOrIsTheNoteAlone) {
  EXPECT_EQ(copilot_system_message("Be brief."), "Be brief.\n\n" + std::string(kCopilotNote));
  EXPECT_EQ(copilot_system_message(" \n\t "), std::string(kCopilotNote));
  EXPECT_EQ(copilot_system_message(""), std::string(kCopilotNote));
  EXPECT_NE(std::string(kCopilotNote).find("no Mossvane tool bridge"), std::string::npos);
}

TEST(CopilotPromptText, EmptyHistoryHasNoContextBlockOrSeparator) {
  EXPECT_EQ(copilot_prompt_text({}, "Fix it", "", 0), "Fix it");
  EXPECT_EQ(
      copilot_prompt_text({}, "Fix it", "", 3),
      "Note: 3 image attachment(s) were dropped into Mossvane, but this experimental Copilot adapter does "
      "not forward image data yet.\n\nFix it");
  EXPECT_EQ(copilot_prompt_text({}, "Fix it", "<file path=\"a\">x</file>", 0),
            "<file path=\"a\">x</file>\n---\n\nFix it");
}

TEST(CopilotPromptText, KeepsTheLastTwelveMessagesOldestFirst) {
  std::vector<ApiMessage> history;
  for (int i = 0; i < 20; ++i) {
    if (i == 15) {
      history.emplace_back(am::System{"hidden"});
    } else if (i % 2 == 0) {
      history.emplace_back(am::User{"u" + std::to_string(i)});
    } else {
      history.emplace_back(am::Assistant{"a" + std::to_string(i), {}});
    }
  }
  const std::string text = copilot_prompt_text(history, "next", "", 0);
  // Messages 8..19; 15 is a System message and leaves no trace.
  std::string expected = "Conversation context from Mossvane:\n\n";
  for (int i = 8; i < 20; ++i) {
    if (i == 15) continue;
    expected += (i % 2 == 0 ? "User: u" : "Assistant: a") + std::to_string(i) + "\n\n";
  }
  expected += "---\n\nnext";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.find("u6"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}

TEST(CopilotPromptText, ToolResultsAndTextlessRepliesAndEveryPartInOrder) {
  std::vector<ApiMessage> history = {
      am::User{"list files"},
      am::Assistant{std::nullopt, {ApiToolCall{"c1", "Glob", "{}", std::nullopt}}},
      am::Tool{"c1", "a.txt"},
      am::Opaque{Json{{"type", "reasoning"}}},
  };
  EXPECT_EQ(
      copilot_prompt_text(history, "thanks", "FILES", 2),
      "Conversation context from Mossvane:\n\nUser: list files\n\nTool c1: a.txt\n\n---\n\n"
      "Note: 2 image attachment(s) were dropped into Mossvane, but this experimental Copilot adapter does "
      "not forward image data yet.\n\nFILES\n---\n\nthanks");
}

struct U32Case {
  Json data;
  std::uint32_t expected;
};

TEST(JsonU32Field, OnlyNonNegativeIntegersCapped) {
  const std::vector<U32Case> cases = {
      {Json{{"n", 12}}, 12}, {Json{{"n", 5000000000LL}}, 4294967295u},
      {Json{{"n", -3}}, 0},  {Json{{"n", 1.5}}, 0},
      {Json{{"n", "7"}}, 0}, {Json{{"m", 7}}, 0},
      {Json::array({7}), 0},
  };
  for (const U32Case& c : cases)
    EXPECT_EQ(json_count_u32(json_member(c.data, "n")), c.expected) << c.data.dump();
}

TEST(TranslateCopilotEvent, DeltasThenTheWholeMessageSendTheTextOnce) {
  testing::RecordingSink sink;
  std::string buffer;
  translate_copilot_event("assistant.message_delta", Json{{"deltaContent", "Hel"}}, sink, buffer);
  translate_copilot_event("assistant.message_delta", Json{{"deltaContent", "lo"}}, sink, buffer);
  translate_copilot_event("assistant.message",
                          Json{{"content", "Hello"}, {"reasoningText", "thought"}, {"model", "gpt-5.4"}},
                          sink, buffer);
  EXPECT_EQ(buffer, "Hello");
  const std::vector<RemoteEvent> expected = {re::Text{"Hel"}, re::Text{"lo"}, re::ModelSelected{"gpt-5.4"},
                                             re::Reasoning{"thought"}};
  EXPECT_EQ(sink.events(), expected);
}

TEST(TranslateCopilotEvent, WholeMessageWithoutDeltasAndEmptyDelta) {
  testing::RecordingSink sink;
  std::string buffer;
  translate_copilot_event("assistant.message", Json{{"content", "Done."}, {"model", ""}}, sink, buffer);
  translate_copilot_event("assistant.message_delta", Json{{"deltaContent", ""}}, sink, buffer);
  translate_copilot_event("assistant.message_delta", Json{{"deltaContent", 5}}, sink, buffer);
  const std::vector<RemoteEvent> expected = {re::Text{"Done."}, re::Text{""}};
  EXPECT_EQ(sink.events(), expected);
  EXPECT_EQ(buffer, "Done.");
}

struct EventCase {
  const char* name;
  const char* type;
  Json data;
  std::vector<RemoteEvent> expected;
};

class TranslateCases : public ::testing::TestWithParam<EventCase> {};

TEST_P(TranslateCases, SendsTheRunEvents) {
  testing::RecordingSink sink;
  std::string buffer;
  translate_copilot_event(GetParam().type, GetParam().data, sink, buffer);
  EXPECT_EQ(sink.events(), GetParam().expected);
}

re::Usage usage(std::uint32_t in, std::uint32_t out, std::uint32_t total,
                std::optional<std::uint32_t> reasoning) {
  re::Usage u;
  u.prompt_tokens = in;
  u.completion_tokens = out;
  u.total_tokens = total;
  u.reasoning_tokens = reasoning;
  return u;
}

const std::string kLongArgs = [] {
  // {"p":"xxx..."} of exactly 141 characters.
  std::string value(141 - 8, 'x');
  return std::string(R"({"p":")") + value + "\"}";
}();

INSTANTIATE_TEST_SUITE_P(
    Events, TranslateCases,
    ::testing::Values(
        EventCase{"session_error",
                  "session.error",
                  Json{{"message", "quota"}},
                  {re::Error{"Copilot session error: quota"}}},
        EventCase{"session_error_unknown",
                  "session.error",
                  Json(),
                  {re::Error{"Copilot session error: unknown Copilot session error"}}},
        EventCase{"usage",
                  "assistant.usage",
                  Json{{"inputTokens", 10}, {"outputTokens", 5}, {"reasoningTokens", 2}, {"model", "m1"}},
                  {re::ModelSelected{"m1"}, usage(10, 5, 15, 2)}},
        EventCase{"usage_capped_total_no_reasoning",
                  "assistant.usage",
                  Json{{"inputTokens", 4294967295u}, {"outputTokens", 9}, {"reasoningTokens", 0}},
                  {usage(4294967295u, 9, 4294967295u, std::nullopt)}},
        EventCase{"call_failure_with_status",
                  "model.call_failure",
                  Json{{"statusCode", 429}, {"errorMessage", "slow down"}},
                  {re::Error{"HTTP 429: slow down"}}},
        EventCase{"call_failure_bare",
                  "model.call_failure",
                  Json{{"statusCode", "429"}},
                  {re::Error{"Copilot model call failed"}}},
        EventCase{"tool_start",
                  "tool.execution_start",
                  Json{{"toolCallId", "t1"}, {"toolName", "bash"}, {"arguments", Json{{"command", "ls"}}}},
                  {re::ToolStart{"t1", "bash", R"(bash {"command":"ls"})"}}},
        EventCase{
            "tool_start_long_arguments",
            "tool.execution_start",
            Json{{"toolCallId", "t2"}, {"toolName", "edit"}, {"arguments", parse_json(kLongArgs).value()}},
            {re::ToolStart{"t2", "edit", "edit " + kLongArgs.substr(0, 140) + "..."}}},
        EventCase{"tool_start_null_arguments",
                  "tool.execution_start",
                  Json{{"toolName", "view"}, {"arguments", nullptr}},
                  {re::ToolStart{"copilot-tool", "view", "view"}}},
        EventCase{"tool_start_not_object",
                  "tool.execution_start",
                  Json("x"),
                  {re::ToolStart{"copilot-tool", "tool", "tool"}}},
        EventCase{"tool_done_detailed",
                  "tool.execution_complete",
                  Json{{"toolCallId", "t1"},
                       {"success", true},
                       {"result", Json{{"content", "short"}, {"detailedContent", "long"}}}},
                  {re::ToolDone{"t1", true, "long"}}},
        EventCase{"tool_done_content",
                  "tool.execution_complete",
                  Json{{"toolCallId", "t1"}, {"result", Json{{"content", "short"}}}},
                  {re::ToolDone{"t1", true, "short"}}},
        EventCase{"tool_done_error",
                  "tool.execution_complete",
                  Json{{"toolCallId", "t1"},
                       {"success", false},
                       {"result", "x"},
                       {"error", Json{{"message", "denied"}}}},
                  {re::ToolDone{"t1", false, "denied"}}},
        EventCase{"tool_done_failed_bare",
                  "tool.execution_complete",
                  Json{{"success", false}},
                  {re::ToolDone{"copilot-tool", false, "failed"}}},
        EventCase{"tool_done_not_object",
                  "tool.execution_complete",
                  Json(3),
                  {re::ToolDone{"copilot-tool", true, "done"}}},
        EventCase{"secrets_redacted",
                  "tool.execution_start",
                  Json{{"toolCallId", "t3"},
                       {"toolName", "bash"},
                       {"arguments", Json{{"command", "echo ghp_abcdefghijklmnopqrstuvwxyz0123456789"}}}},
                  {re::ToolStart{"t3", "bash", R"(bash {"command":"echo [REDACTED]"})"}}},
        EventCase{"secret_output_redacted",
                  "tool.execution_complete",
                  Json{{"toolCallId", "t3"},
                       {"result", Json{{"content", "token ghp_abcdefghijklmnopqrstuvwxyz0123456789"}}}},
                  {re::ToolDone{"t3", true, "token [REDACTED]"}}},
        EventCase{"ignored", "session.start", Json{{"model", "m"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopilotHandBack, DropsSystemMessagesAndAddsThePromptAndReply) {
  const std::vector<ApiMessage> history = {am::System{"sys"}, am::User{"hi"}, am::Assistant{"hello", {}}};
  const std::vector<ApiMessage> with_text = copilot_hand_back(history, "again", "sure");
  const std::vector<ApiMessage> expected = {am::User{"hi"}, am::Assistant{"hello", {}}, am::User{"again"},
                                            am::Assistant{"sure", {}}};
  EXPECT_EQ(with_text, expected);
  const std::vector<ApiMessage> without = copilot_hand_back({}, "again", "");
  const std::vector<ApiMessage> expected_without = {am::User{"again"}, am::Assistant{std::nullopt, {}}};
  EXPECT_EQ(without, expected_without);
}

}  // namespace
}  // namespace mossvane
