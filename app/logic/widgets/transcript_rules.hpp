// The numbers and texts behind the transcript's message bodies: table
// measuring and layout, the rows of a long output list that are laid out,
// the colour rules of shell, diff and verification lines, the typing reveal
// and its scrambled katakana tail, the prompt bubble's geometry, the status
// row's summary label, attachment chip texts, short memory ids, text tails
// and the reasoning row's header texts. The drawing lives in app/src.
//
// Any thread; pure functions. Nothing throws: counts past the end, NaN
// viewports and ids of any shape give the documented fallbacks. Character
// counts are Unicode scalar values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_records.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// ---- tables -------------------------------------------------------------------

// Markup characters removed, then max(k, 1) × 7.2 + 18 clamped to 72..420.
float estimate_cell_width(std::string_view text);

enum class TableLayout : std::uint8_t { Stacked, Grid, Wide };
struct TableMeasure {
  std::vector<float> column_widths;
  float total = 0;  // columns plus 12 between each pair
  TableLayout layout = TableLayout::Grid;
};
TableMeasure measure_table(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows, float available);

// ---- output line lists -----------------------------------------------------------

struct RowRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  bool operator==(const RowRange&) const = default;
};
// The rows to lay out for a viewport (content coordinates), 4 rows of
// margin above and below, clamped to the list.
RowRange visible_row_range(std::uint64_t n, double top, double bottom, double h);

Rgba shell_line_colour(std::string_view text, bool from_stderr, bool colour_stderr, Rgba error, Rgba normal);
Rgba gate_line_colour(std::string_view text, Rgba green, Rgba amber, Rgba red, Rgba normal);

// The kind of a line of command output read as a diff (named apart from
// the git diff rows' kind: two types of one name break the test programs).
enum class OutputDiffKind : std::uint8_t { Added, Removed, Context };
OutputDiffKind diff_line_kind(std::string_view text);
inline constexpr Rgba kDiffAddedText = rgb(96, 200, 120);
inline constexpr Rgba kDiffRemovedText = rgb(224, 112, 112);

// ---- reveal and scramble -----------------------------------------------------------

inline constexpr Rgba kGlyphGreen = rgb(86, 255, 128);
// The 46 katakana of the scramble, in order.
inline constexpr std::string_view kScrambleAlphabet =
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";

// 0.055 s per character, within 0.5..2.2 s.
double reveal_duration(std::size_t n);
// Characters shown at `now` of a text of n characters revealed from `start`.
std::size_t reveal_count(std::size_t n, double start, double now);
std::string scramble_glyph_text(std::uint32_t seed, std::size_t count, double time);
Rgba scramble_glyph_colour(std::size_t i, std::size_t count);

// The live action line's shine band (x from, x to) at `now`, or none.
std::optional<std::pair<float, float>> live_action_shine(double now, float left, float width, float right);
bool live_action_cursor_visible(double now);

// ---- messages ---------------------------------------------------------------------

struct BubbleGeometry {
  float width = 0;
  float inset = 0;        // the space left of the bubble
  float inset_space = 0;  // what is added: 0 up to half a point, else in 1/32 steps
};
BubbleGeometry bubble_geometry(float available);

// The first word of the ending line of a run whose tool calls all refused
// or failed (at least one failed): written by the run end, read below.
inline constexpr std::string_view kCallsFailedWord = "calls failed";

// The part of a summary before " · ", trimmed; "Prompt finished" when empty.
std::string status_row_summary_label(std::string_view text);
// Notes that begin with these 18 bytes keep the normal text colour.
bool note_keeps_text_colour(std::string_view text);

// The prompt text colour of an operator prompt body at an opacity.
Rgba prompt_chip_text_colour(float opacity);

// The run status card's look from its status text: the text split at "·"
// (parts trimmed, empty ones dropped; none at all reads "completed"), then
// the first part decides icon, colour, title and explanation.
struct RunStatusLook {
  std::vector<std::string> parts;
  char32_t icon = 0;
  Rgba colour;
  std::string_view title;
  std::string_view explanation;
};
RunStatusLook run_status_look(std::string_view status);

// ---- attachment chips ------------------------------------------------------------------

std::string document_size_text(const DocumentRecord& doc);
std::string document_tag(const DocumentRecord& doc);
std::string document_preview_text(const DocumentRecord& doc);

// ---- small bodies ------------------------------------------------------------------------

// The first 8 bytes after the first "-", when there are that many and the
// cut falls on a character boundary; else the whole id.
std::string short_memory_id(std::string_view id);
// The text after its first n bytes; n past the end gives "", n inside a
// character moves to the next character.
std::string text_tail(std::string_view text, std::size_t n);
// min(available, maximum) at least 1; a maximum that is not a number leaves
// the available width.
float markdown_column_width(float available, float maximum);
// The code a copy button puts on the clipboard: without trailing "\n".
std::string_view code_copy_text(std::string_view code);

// ---- reasoning ---------------------------------------------------------------------------

std::string_view reasoning_title(bool streaming);
// "Thinking" time so far while streaming with a start time, else the
// finished duration, else none.
std::optional<std::string> reasoning_elapsed_text(bool streaming, double started_at,
                                                  std::optional<std::uint64_t> ms, double now);

// The first n characters of a text.
std::string_view first_chars(std::string_view text, std::size_t n);

}  // namespace mossvane
