// The texts and numbers of one tool call's activity row: whether the call
// is an MCP call (also for records made before names were stored), its
// pictogram kind and verb phrase, the character budgets of its label and
// detail line at a row width, the elapsed time it shows, and the file path
// a click on its detail line opens.
//
// Any thread; pure functions. Names outside every table get the generic
// kind and "Completed action"; nothing is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/live_session.hpp"
#include "theme/colour.hpp"

namespace mossvane {

enum class ToolCallStatus : std::uint8_t { Running, Done, Error };

// The transcript's record of one call as the row reads it.
struct ToolCallRecord {
  std::string_view name;   // empty in records made before names were stored
  std::string_view title;  // the tool name and a readable argument summary
  std::optional<std::uint64_t> elapsed_ms;
  double started_at = 0;
  ToolCallStatus status = ToolCallStatus::Running;
};
// A tool item's record: running while it has no duration, then done or
// error by its outcome. The title is the stored summary, else the name and
// the raw arguments.
ToolCallRecord tool_call_record(const TranscriptItem& item, std::string& title_storage);

bool is_mcp_tool_title(const ToolCallRecord& call);

// 0 search, 1 edit, 2 command, 3 generic, 4 read, 5 memory read, 6 memory
// write, 7 external tool.
std::uint8_t tool_glyph_kind(const ToolCallRecord& call, std::string_view tool);
std::string_view tool_verb_phrase(std::string_view tool);

// floor(width × 0.35 / 7.5) within 8..30.
std::size_t row_label_budget(float width);
// floor((width − 12) / 7) within 18..140.
std::size_t row_detail_budget(float width);

// What the row's time shows: the stored duration, or, without one, the
// time since the start (never negative) while the call runs. A finished
// call without a duration shows none.
struct RowElapsed {
  std::optional<std::uint64_t> ms;
  bool live = false;  // counting: ask for a repaint in 500 ms
};
RowElapsed row_elapsed(const ToolCallRecord& call, double now);

inline constexpr Rgba kRowAmber = rgb(216, 162, 0);
inline constexpr Rgba kRowGreen = rgb(96, 200, 120);
inline constexpr Rgba kRowRed = rgb(224, 112, 112);
inline constexpr Rgba kMarkGreen = rgb(63, 174, 90);
inline constexpr Rgba kMarkRed = rgb(208, 87, 87);
Rgba row_colour(ToolCallStatus status);

// Whether the detail line of this tool is a file link.
bool detail_is_file_link(std::string_view tool);
// For a title whose first word is Read, Edit, Write or MultiEdit: the
// rest, trimmed, cut before " (" and trimmed again; none when empty.
std::optional<std::string> edit_tool_title_path(std::string_view title);

}  // namespace mossvane
