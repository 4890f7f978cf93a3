// The working notes tool and the project timeline listing.
#include <algorithm>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "memory/agent_notes.hpp"
#include "memory/timeline.hpp"
#include "tools/product/product_args.hpp"
#include "tools/product/session_tools.hpp"

namespace mossvane {

// The events must already be newest first, since the order is kept and the loop only stops at
// `count`. An empty list or a `count` of 0 gives no lines.
std::vector<std::string> timeline_lines(const std::vector<TimelineEvent>& newest_first, std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < newest_first.size() && i < count; ++i) {
    const TimelineEvent& event = newest_first[i];
    // A cut at 10 keeps the date of a full timestamp: "2026-01-01T10:00:00Z" becomes "2026-01-01",
    // while "short" stays whole.
    lines.push_back(fmt::format("- {} \u2014 {}", utf8_cut(event.timestamp, 10), event.message));
  }
  return lines;
}

ToolResult notes_set_tool(const Json& arguments, const ToolContext& context) {
  const std::string notes = product_text(arguments, "notes");
  if (Status saved = set_agent_notes(state_root(context), notes); !saved)
    return ToolResult::failure(saved.error().text());
  // The slot is set only once the save has succeeded, so a failed save leaves it as it was.
  if (context.working_notes_slot) context.working_notes_slot->set(agent_notes_content(notes));
  return ToolResult::success(notes.empty() ? "Working notes cleared." : "Working notes updated.");
}

ToolResult project_events_tool(const Json& arguments, const ToolContext& context) {
  const std::size_t limit = product_count(arguments, "limit", 50, 500);
  std::vector<TimelineEvent> events = read_timeline_events(state_root(context));
  if (events.empty()) return ToolResult::success("No project events recorded yet.");
  // The store gives the oldest event first. Reversing before the limit applies makes a limit of 1
  // keep the latest event, not the first.
  std::reverse(events.begin(), events.end());
  return ToolResult::success(join_strings(timeline_lines(events, limit), "\n"));
}

}  // namespace mossvane
