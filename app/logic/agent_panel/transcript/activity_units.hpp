// How the transcript view counts what it draws: runs of read-only tool
// calls of one activity kind (searches, memory look-ups, delegations) form
// one unit, every other item is a unit of its own, and a unit shows when
// its first item does (blank answers and "No ... hooks configured." notes
// are not drawn). The prompt navigator counts units with the same rules.
//
// Threads: any. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "run/live_session.hpp"

namespace mossvane {

bool is_read_only_command(std::string_view command);
// By the tool name (the title up to its first space); `Bash` by whether its
// command only reads.
ActivityKind tool_activity_kind(std::string_view title);
// A tool item's kind: the one kept on it, else worked out from its title
// (the same answer, at the cost of reading the call's arguments).
ActivityKind tool_activity_kind(const TranscriptItem& item);
// Works a tool item's kind out once and keeps it on the item; other items
// are left alone.
void keep_tool_activity(TranscriptItem& item);
bool is_groupable_activity(ActivityKind kind);

bool is_hidden_hook_note(const TranscriptItem& item);
bool is_visible_transcript_item(const TranscriptItem& item);
// The index after the unit that starts at `start` (`count` at the end);
// kinds are the items' own (`tool_activity_kind` of the item).
std::size_t activity_group_end(const std::vector<TranscriptItem>& items, std::size_t count,
                               std::size_t start);

}  // namespace mossvane
