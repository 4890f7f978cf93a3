#include "sessions/context_layers.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "base/utf8.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

namespace am = api_message;

namespace {

std::uint64_t tokens_of(std::string_view text) { return utf8_count(text) / 4; }

std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

remote_event::ContextSection section(std::string label, std::uint64_t tokens, std::string detail) {
  return remote_event::ContextSection{std::move(label), saturate(tokens), std::move(detail)};
}

}  // namespace

remote_event::ContextBreakdown context_breakdown(std::span<const ApiMessage> messages,
                                                 std::uint64_t tool_schema_tokens) {
  remote_event::ContextBreakdown out;
  std::optional<std::size_t> last_user;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].get_if<am::User>() != nullptr) last_user = i;
  }
  std::uint64_t attached = 0, current = 0, prior = 0, assistant = 0, results = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const ApiMessage& m = messages[i];
    if (const auto* s = m.get_if<am::System>()) {
      const std::string_view text = s->text;
      if (text.starts_with(kAttachedFilesOpening)) {
        attached += tokens_of(text);
        continue;
      }
      const std::size_t guide = text.find(kProjectGuideMarker);
      const std::size_t brief = text.find(kBriefMarker);
      const std::size_t first = std::min(guide, brief);
      const std::string_view instructions =
          text.substr(0, first == std::string_view::npos ? text.size() : first);
      if (!instructions.empty()) {
        out.sections.push_back(
            section("System instructions", tokens_of(instructions),
                    "Agent persona, workspace rules, teamwork policy, and memory protocol."));
      }
      if (guide != std::string_view::npos) {
        const std::size_t end = (brief != std::string_view::npos && brief > guide) ? brief : text.size();
        out.sections.push_back(
            section("Project guides", tokens_of(text.substr(guide, end - guide)),
                    "AGENTS.md / CLAUDE.md / Cursor rules injected into the system prompt."));
      }
      if (brief != std::string_view::npos) {
        out.sections.push_back(
            section("Rodododad brief", tokens_of(text.substr(brief)),
                    "Recalled memories, artifacts, active skills, working notes, and mission board."));
      }
    } else if (const auto* u = m.get_if<am::User>()) {
      (last_user == i ? current : prior) += tokens_of(u->text);
    } else if (const auto* a = m.get_if<am::Assistant>()) {
      if (a->content) assistant += tokens_of(*a->content);
      for (const ApiToolCall& call : a->tool_calls)
        assistant += tokens_of(call.name) + tokens_of(call.arguments);
    } else if (const auto* o = m.get_if<am::Opaque>()) {
      assistant += tokens_of(dump_json(o->item));
    } else if (const auto* t = m.get_if<am::Tool>()) {
      results += tokens_of(t->content);
    }
  }
  auto add = [&](const char* label, std::uint64_t tokens, const char* detail) {
    if (tokens != 0) out.sections.push_back(section(label, tokens, detail));
  };
  add("Attached files", attached, "Explicit @file context attached by the operator.");
  add("Current prompt", current, "The operator's latest message plus any generated continuation nudge.");
  add("Prior user turns", prior, "Recent user/steering/background-job messages carried in chat history.");
  add("Assistant history", assistant,
      "Recent assistant prose and function-call arguments carried in chat history.");
  add("Tool results", results, "Recent tool outputs still visible to the model after compaction.");
  add("Tool schemas", tool_schema_tokens, "Built-in and MCP tool definitions sent with the request.");
  std::uint64_t total = 0;
  for (const auto& s : out.sections) total += s.tokens;
  out.total_tokens = saturate(total);
  return out;
}

}  // namespace mossvane
