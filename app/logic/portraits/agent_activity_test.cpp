// The focused agent's activity as a portrait expression, and its short name.
#include "portraits/agent_activity.hpp"

#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace mossvane {
namespace {

// The smallest entry that counts as a tool call: `tool` must be set, since the activity looks at
// that and not at the role.
TranscriptItem tool_item(std::string name) {
  TranscriptItem item;
  item.role = TurnRole::Tool;
  item.tool = TurnTool{};
  item.tool->name = std::move(name);
  return item;
}

// The steps build on one session, so their order matters: each later one changes the state the
// earlier ones left.
TEST(AgentActivity, ErrorsWinThenIdleThenTheLatestToolCall) {
  LiveSession session;
  session.running = true;
  // Running with an empty transcript, so there is no call to read.
  EXPECT_EQ(current_agent_activity(session), AvatarExpression::Learn);
  struct Case {
    std::string tool;
    AvatarExpression expected;
  };
  // "grep" shows that case matters, and the empty name that a call without a known tool is still
  // learning.
  const Case cases[] = {{"Grep", AvatarExpression::Discovery}, {"grep", AvatarExpression::Learn},
                        {"Read", AvatarExpression::Recall},    {"Write", AvatarExpression::Modify},
                        {"Bash", AvatarExpression::Execute},   {"ComputerControl", AvatarExpression::Execute},
                        {"", AvatarExpression::Learn}};
  for (const Case& c : cases) {
    session.transcript = {tool_item(c.tool)};
    TranscriptItem reply;
    reply.role = TurnRole::Assistant;
    session.transcript.push_back(reply);  // a later reply does not hide the call
    EXPECT_EQ(current_agent_activity(session), c.expected) << c.tool;
  }
  // The transcript still ends in a Bash call and a reply from the loop's last two cases' setup,
  // yet the open question makes it idle.
  session.pending_ask = PendingAsk{};
  EXPECT_EQ(current_agent_activity(session), AvatarExpression::Idle);
  TranscriptItem error;
  error.role = TurnRole::Error;
  session.transcript.push_back(error);
  // The number pins the place of Error in the enum: reordering the expressions breaks this check.
  // The question is still open here, so the error also wins over idle.
  EXPECT_EQ(static_cast<int>(current_agent_activity(session)), 6);
  session.running = false;
  EXPECT_EQ(current_agent_activity(session), AvatarExpression::Error);
  // With the error gone the session is idle, being stopped and still holding its question.
  session.transcript.pop_back();
  EXPECT_EQ(current_agent_activity(session), AvatarExpression::Idle);
}

TEST(AgentActivity, ShortNamesKeepFourteenCharacters) {
  EXPECT_EQ(short_agent_name(std::nullopt), "\xE2\x80\x94");
  Agent agent;
  agent.display_name = "Abcdefghijklmnopqrst";  // 20 characters
  const std::string short_name = short_agent_name(agent);
  // Counts characters, not bytes, because the "…" put in the middle takes three bytes in UTF-8.
  EXPECT_EQ(utf8_count(short_name), 14u) << short_name;
  agent.display_name = "Atlas";
  EXPECT_EQ(short_agent_name(agent), "Atlas");
}

}  // namespace
}  // namespace mossvane
