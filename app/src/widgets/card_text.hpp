// The small text bodies that tool cards, the run inspector and the run
// summary share: fixed-height output line lists (diff, plain shell,
// coloured shell and verification lines) that lay out only the rows in
// view, the more-count line, icon notes, output blocks and the long text
// card, key/value and table cell rows, the skill gain row, the pill label,
// the copyable key/value cell and the credited memory rows.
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

#include "agent_panel/transcript/transcript_rules.hpp"
#include "brain/quest.hpp"
#include "widgets/rich_text.hpp"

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

// ---- agent panel rows --------------------------------------------------------------------

void show_key_value_row(std::string_view key, std::string_view value);
void show_table_header_cells(const std::vector<std::string>& header);
void show_table_body_cells(std::size_t columns, const std::vector<std::string>& cells);
void show_skill_gain_row(const XpAward& award, Rgba accent);

// ---- small shared bodies ---------------------------------------------------------------------

void show_pill_label(std::string_view text, Rgba colour);
void show_copyable_cell(float width, std::string_view key, std::string_view value);
void show_copy_row(std::string_view value);

struct MemoryCreditView {
  std::string id;
  std::string label;  // shown before the short id
  std::string text;
  std::uint32_t recalls = 0;
  std::uint32_t outcomes = 0;
  float strength = 0;
};
void show_memory_credit_header(Rgba colour, const MemoryCreditView& credit);
void show_outcome_tag(Rgba colour);
void show_memory_credit_stats(const MemoryCreditView& credit);
void show_recall_counts(const MemoryCreditView& credit);

// Lines of a tool result: "\n" ends a line, a "\r" before it is dropped, a
// final "\n" starts no empty line.
std::vector<std::string_view> result_lines(std::string_view text);

}  // namespace mossvane
