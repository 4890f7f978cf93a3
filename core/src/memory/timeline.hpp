// The wiki timeline: an append-only log of notable workspace events, one
// compact JSON object per line in ".mossvane/wiki/timeline.jsonl" (beside
// the brain folder, not inside it), plus the chat-season test shared by the
// episode logic. Any worker thread. Appending returns the I/O error; reading
// never fails (a missing file is no events, a damaged line costs only itself).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "memory/record.hpp"

namespace mossvane {

struct TimelineEvent {
  std::string timestamp;  // "ts"
  std::string kind;
  std::string message;
  bool operator==(const TimelineEvent&) const = default;
};

std::filesystem::path timeline_path(const std::filesystem::path& root);

// One line (without its line end); only white space may follow the object.
Result<TimelineEvent> parse_timeline_event(std::string_view line);

// Every readable event in file order.
std::vector<TimelineEvent> read_timeline_events(const std::filesystem::path& root);

// Stamps now, appends {"ts","kind","message"} and "\n", creating the folders.
Result<TimelineEvent> append_timeline_event(const std::filesystem::path& root, const std::string& kind,
                                            const std::string& message);

// An event memory tagged both "season" and "chat" (exact, whole tags).
bool is_chat_season_episode(const MemoryRecord& record);

}  // namespace mossvane
