// The small text bodies that tool cards, the run inspector and the run
// summary share: fixed-height output line lists (diff, plain shell,
// coloured shell and verification lines) that lay out only the rows in
// view, the more-count line, icon notes, output blocks and the long text
// card.
//
// Interface thread, inside an ImGui frame. Nothing keeps state, nothing
// fails.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "widgets/rich_text.hpp"
#include "widgets/transcript_rules.hpp"

namespace mossvane {

// ---- output line lists ------------------------------------------------------------

struct OutputRow {
  std::string_view text;
  bool from_stderr = false;
};
struct DiffVariant {
  Rgba added_tint;
  Rgba removed_tint;
};
struct PlainVariant {
  Rgba colour;
};
struct ShellVariant {
  bool colour_stderr = false;
  Rgba error;
  Rgba normal;
};
struct GateVariant {
  Rgba green, amber, red, normal;
};
using OutputVariant = std::variant<DiffVariant, PlainVariant, ShellVariant, GateVariant>;

struct Viewport {
  float top = 0;
  float bottom = 0;
};

// One monospace row: truncated with an ellipsis (whole text on hover),
// copyable from its right-click menu.
void show_output_line(std::string_view text, Rgba colour);
// Reserves n × h (at least h) and lays out only the rows the viewport
// (relative to the list's top) shows, plus 4 above and below. Returns the
// rows laid out.
RowRange show_output_line_list(Viewport viewport, std::uint64_t n, float h,
                               const std::function<OutputRow(std::uint64_t)>& row,
                               const OutputVariant& variant);
// The list inside a vertical scroll area at most `max_height` high.
RowRange show_output_line_scroll(const char* id, float max_height, std::uint64_t n, float h,
                                 const std::function<OutputRow(std::uint64_t)>& row,
                                 const OutputVariant& variant);

// ---- card text widgets ----------------------------------------------------------------

void show_more_count(std::uint64_t count, std::string_view noun);
void show_icon_note(char32_t glyph, std::string_view text, Rgba colour);
void show_output_block(std::string_view text, Rgba colour, bool strong);
void show_long_text_card(std::string_view text);

// A row whose `right` texts sit at its right edge (the first right-most),
// `gap` apart, with `left` drawn in the width that is left.
void row_with_right_part(const std::function<void()>& left,
                         const std::vector<std::pair<std::string, TextStyle>>& right, float gap);

// Lines of a tool result: "\n" ends a line, a "\r" before it is dropped, a
// final "\n" starts no empty line.
std::vector<std::string_view> result_lines(std::string_view text);

}  // namespace mossvane
