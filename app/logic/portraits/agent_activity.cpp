/*
 * Derives the portrait's expression from the state of a session and the tool named last in its
 * transcript, and shortens agent names. The checks run from strongest to weakest: a final error,
 * then idleness, then the tool.
 */
#include "portraits/agent_activity.hpp"

#include <array>
#include <string_view>

#include "base/utf8.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace {

AvatarExpression expression_of_tool(std::string_view tool_text) {
  const std::string_view trimmed = trim_unicode(tool_text);
  // Stays the whole text when no white space follows, so "Bash" and "Bash ls" both give "Bash".
  std::string_view word = trimmed;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    // ASCII white space ends the first word; tool names are ASCII.
    const char c = trimmed[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      word = trimmed.substr(0, i);
      break;
    }
  }
  // Names are compared with their case: "Grep" is discovery, but "grep" falls through to learn.
  if (word == "Read") return AvatarExpression::Recall;
  static constexpr std::array<std::string_view, 7> kDiscovery = {
      "Glob", "Grep", "RepoMap", "Symbols", "CodeSearch", "Definition", "References"};
  for (std::string_view name : kDiscovery)
    if (word == name) return AvatarExpression::Discovery;
  if (word == "Edit" || word == "Write") return AvatarExpression::Modify;
  if (word == "Bash" || word == "ComputerControl") return AvatarExpression::Execute;
  return AvatarExpression::Learn;
}

}  // namespace

AvatarExpression current_agent_activity(const LiveSession& session) {
  const std::vector<TranscriptItem>& transcript = session.transcript;
  // Only the last entry counts, so an error followed by anything else no longer shows.
  if (!transcript.empty() && transcript.back().role == TurnRole::Error) return AvatarExpression::Error;
  if (!session.running || session.pending_ask) return AvatarExpression::Idle;
  // Walks backwards past replies to the newest tool call; testing before the decrement keeps the
  // unsigned index from wrapping, also when the transcript is empty.
  for (std::size_t i = transcript.size(); i-- > 0;) {
    const TranscriptItem& item = transcript[i];
    if (item.tool) return expression_of_tool(item.tool->name);
  }
  return AvatarExpression::Learn;
}

std::string short_agent_name(const std::optional<Agent>& agent) {
  if (!agent) return "\xE2\x80\x94";
  return ellipsize_middle(agent->display_name, 14);
}

}  // namespace mossvane
