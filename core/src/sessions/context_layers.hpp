// What one model request carries, measured in estimated tokens (characters
// / 4) per layer: system instructions, project guides, the recalled brief,
// attached files, the current prompt, earlier user turns, assistant
// history, tool results and tool schemas. Sent before each request as the
// `ContextBreakdown` run event.
//
// Threads: any; pure. Failures: none (estimates saturate at 32 bits).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "providers/api_message.hpp"
#include "remote/remote_event_fwd.hpp"

namespace mossvane {

inline constexpr std::string_view kProjectGuideMarker = "\n\n## Project guide (";
inline constexpr std::string_view kBriefMarker = "\n\n# Rodododad brief for:";
inline constexpr std::string_view kAttachedFilesOpening =
    "The operator explicitly attached these workspace files";

remote_event::ContextBreakdown context_breakdown(std::span<const ApiMessage> messages,
                                                 std::uint64_t tool_schema_tokens);

}  // namespace mossvane
