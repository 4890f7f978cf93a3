/*
 * Works out where each cursor goes and writes the result back into the view. The horizontal,
 * line-edge and vertical moves edit selections in place, rebuild the cursor list through
 * normalize_cursors, then raise the reveal and blink flags. The boundary searches only read the
 * buffer and return char indices, which the horizontal move takes as the new heads. A goal column
 * links one vertical move to the next; the other moves and set_cursor clear it.
 */
#include "editor/motion.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace mossvane::editor {
namespace {

constexpr std::size_t kGraphemeWindow = 256;
constexpr std::size_t kWordWindow = 512;

// Yields one element per decoded char, so an index into the result is also a char offset from the
// start of the slice. Bytes that do not decode become U+FFFD, which keeps that count going.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(utf8_decode_next(text, pos).value_or(0xFFFD));
  return out;
}

// The common ending of a motion.
void finish_motion(EditorViewCore& view, bool clear_preferred) {
  if (clear_preferred) view.preferred_column.reset();
  normalize_cursors(view);
  view.blink_reset = true;
}

// Half-open range of char columns within one buffer line; the last row ends at the line's length.
struct Row {
  std::size_t start;
  std::size_t end;
};

// Splits a line of n chars at the given row starts. Starts that are out of order, repeated or not
// below n are skipped, so the rows have no gaps and, for n above 0, none is empty: {0, 10, 20}
// with n = 30 gives 0-10, 10-20 and 20-30. There is at least one row even for an empty line, which
// the vertical move relies on when it reads rows.back().
std::vector<Row> rows_of(const std::vector<std::size_t>& starts, std::size_t n) {
  if (n == 0) return {Row{0, 0}};
  std::vector<Row> rows;
  std::size_t begin = 0;
  for (const std::size_t s : starts) {
    if (s <= begin || s >= n) continue;
    rows.push_back(Row{begin, s});
    begin = s;
  }
  rows.push_back(Row{begin, n});
  return rows;
}

}  // namespace

bool is_word_char(char32_t c) { return c == U'_' || is_unicode_alphabetic(c) || is_unicode_numeric(c); }

bool is_markdown_language(std::string_view language) { return language == "markdown" || language == "md"; }

// Rebuilds the list from the selections alone, so it can come back shorter and each cursor loses
// its own preferred column. After a vertical move the goal therefore lives on only in
// view.preferred_column.
void normalize_cursors(EditorViewCore& view) {
  std::vector<Selection> selections;
  selections.reserve(view.cursors.size());
  for (const Cursor& c : view.cursors) selections.push_back(c.selection);
  view.cursors.clear();
  for (const Selection& s : normalize_selections(std::move(selections)))
    view.cursors.push_back(Cursor{s, {}});
}

void set_cursor(EditorViewCore& view, std::size_t index, bool extend) {
  // Extending keeps the first cursor's anchor; the other cursors are dropped either way.
  const std::uint64_t anchor =
      extend && !view.cursors.empty() ? view.cursors.front().selection.anchor : index;
  view.cursors = {Cursor{Selection{anchor, index}, {}}};
  view.preferred_column.reset();
  view.blink_reset = true;
}

std::vector<std::size_t> selected_lines(const std::vector<Cursor>& cursors, const EditorBuffer& buffer) {
  const std::size_t len = len_chars(buffer);
  std::vector<std::size_t> lines;
  for (const Cursor& c : cursors) {
    const std::size_t s = c.selection.start();
    const std::size_t e = c.selection.end();
    const std::size_t l1 = line_of_char(buffer, std::min(s, len));
    std::size_t l2 = line_of_char(buffer, std::min(e, len));
    // A selection that ends exactly at a line's start covers none of that line's text, so the line
    // is left out. The s < e test keeps a bare caret at a line start on its own line.
    if (s < e && l2 > 0 && e == line_start(buffer, l2)) --l2;
    for (std::size_t l = l1; l <= std::max(l1, l2); ++l) {
      if (std::find(lines.begin(), lines.end(), l) == lines.end()) lines.push_back(l);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::pair<std::uint32_t, std::uint32_t> char_at_cursor(const std::vector<Cursor>& cursors,
                                                       const EditorBuffer& buffer) {
  const std::size_t head = cursors.empty() ? 0 : cursors.front().selection.head;
  return lsp_position_of_char(buffer, std::min(head, len_chars(buffer)));
}

void move_cursors_horizontally(EditorViewCore& view, const EditorBuffer& buffer, bool extend, bool by_word,
                               bool forward) {
  for (Cursor& c : view.cursors) {
    // Without extend, a selection collapses to its edge in the direction of travel and takes no
    // further step, even by word: 3 to 8 becomes a caret at 8 going forward and at 3 going back.
    if (!extend && !c.selection.empty()) {
      const std::uint64_t to = forward ? c.selection.end() : c.selection.start();
      c.selection = caret_at(to);
    } else {
      const std::size_t h = c.selection.head;
      const std::size_t to =
          by_word ? (forward ? next_word_end(buffer, h) : prev_word_start(buffer, h))
                  : (forward ? next_grapheme_boundary(buffer, h) : prev_grapheme_boundary(buffer, h));
      c.selection.head = to;
      if (!extend) c.selection.anchor = to;
    }
    c.preferred_column.reset();
  }
  finish_motion(view, true);
  view.reveal_caret = true;
  view.reveal_caret_horizontally = true;
}

void move_to_line_edge(EditorViewCore& view, const EditorBuffer& buffer, bool extend, bool to_end) {
  const std::size_t len = len_chars(buffer);
  for (Cursor& c : view.cursors) {
    const std::size_t head = c.selection.head;
    const std::size_t line = line_of_char(buffer, std::min(head, len));
    const std::size_t s = line_start(buffer, line);
    std::size_t to;
    if (to_end) {
      to = s + line_length(buffer, line);
    } else {
      const std::size_t indent = leading_whitespace_count(buffer, line);
      const std::size_t col = head < s ? 0 : head - s;
      // Home goes to the first non-blank char unless the caret is already there, and then to
      // column 0. With an indent of 4, column 7 goes to 4, then 0, then 4 again.
      to = col == indent ? s : s + indent;
    }
    c.selection.head = to;
    if (!extend) c.selection.anchor = to;
    c.preferred_column.reset();
  }
  finish_motion(view, true);
  view.reveal_caret = true;
  view.reveal_caret_horizontally = true;
}

void move_cursors_vertically(EditorViewCore& view, const EditorBuffer& buffer, std::int64_t delta,
                             bool extend) {
  const std::size_t len = len_chars(buffer);
  const std::size_t last_line = line_count(buffer) - 1;
  // Visual rows need both a markdown language and a row callback. If the callback has no rows for
  // a line, that cursor moves by buffer line.
  const bool rows_apply = is_markdown_language(view.language) && static_cast<bool>(view.visual_row_starts);
  for (Cursor& c : view.cursors) {
    const std::size_t h = c.selection.head;
    const std::size_t line = line_of_char(buffer, std::min(h, len));
    const std::size_t s = line_start(buffer, line);
    const std::size_t col = h - std::min(h, s);
    // The goal outlives short lines: from column 10, a move onto "xyz" stops at column 3, and the
    // next move returns to column 10 if the line is long enough.
    const std::uint64_t goal = c.preferred_column.value_or(view.preferred_column.value_or(col));
    if (rows_apply) {
      if (const auto starts = view.visual_row_starts(line)) {
        const std::vector<Row> rows = rows_of(*starts, line_length(buffer, line));
        std::optional<std::size_t> current;
        for (std::size_t r = 0; r < rows.size() && !current; ++r) {
          // The end is exclusive, so a column on a wrap point belongs to the row that starts
          // there. The line's last column matches no row here and is given to the last one below.
          if (rows[r].start <= col && col < rows[r].end) current = r;
        }
        if (!current && col == rows.back().end) current = rows.size() - 1;
        if (!current) {
          for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r].start <= col) current = r;
        }
        std::size_t row_col = 0;
        for (const Row& r : rows) {
          if (r.start <= col && col <= r.end) {
            row_col = col - r.start;
            break;
          }
        }
        if (c.preferred_column) row_col = *c.preferred_column;
        const std::int64_t target = static_cast<std::int64_t>(current.value_or(0)) + delta;
        // A target outside this line's rows falls through to the buffer-line move below. With
        // three rows, one step down from row 2 gives 3 and so leaves the line.
        if (current && target >= 0 && target < static_cast<std::int64_t>(rows.size())) {
          const Row& t = rows[static_cast<std::size_t>(target)];
          c.selection.head = position_in_line(buffer, line, std::min(t.end, t.start + row_col));
          if (!extend) c.selection.anchor = c.selection.head;
          c.preferred_column = row_col;
          continue;
        }
      }
    }
    // Past the first or last line the cursor stays on that line but still goes to the goal column,
    // cut to the line's length.
    const std::int64_t target = std::clamp<std::int64_t>(static_cast<std::int64_t>(line) + delta, 0,
                                                         static_cast<std::int64_t>(last_line));
    c.selection.head = position_in_line(buffer, static_cast<std::size_t>(target), goal);
    if (!extend) c.selection.anchor = c.selection.head;
    c.preferred_column = goal;
  }
  // Must be read before normalize_cursors, which discards the per-cursor columns.
  view.preferred_column = view.cursors.front().preferred_column;
  normalize_cursors(view);
  view.reveal_caret = true;
  view.reveal_caret_horizontally = false;
  view.blink_reset = true;
}

std::size_t next_grapheme_boundary(const EditorBuffer& buffer, std::size_t p) {
  const std::size_t len = len_chars(buffer);
  if (p >= len) return len;
  const std::string window = buffer.text.slice(p, std::min(len, p + kGraphemeWindow));
  // Steps at least one char, so a motion cannot stall before the end of the text.
  return std::min(len, p + std::max<std::size_t>(1, first_grapheme_chars(window)));
}

std::size_t prev_grapheme_boundary(const EditorBuffer& buffer, std::size_t p) {
  if (p == 0) return 0;
  p = std::min(p, len_chars(buffer));
  const std::string window = buffer.text.slice(p > kGraphemeWindow ? p - kGraphemeWindow : 0, p);
  const std::size_t back = std::max<std::size_t>(1, last_grapheme_chars(window));
  return p > back ? p - back : 0;
}

// Skips non-word chars, then the word after them: in "  foo bar", 0 gives 5. A word that runs past
// the window stops the search at the window's edge, so the next motion continues from there.
std::size_t next_word_end(const EditorBuffer& buffer, std::size_t p) {
  const std::size_t len = len_chars(buffer);
  if (p >= len) return len;
  const std::vector<char32_t> chars = decode(buffer.text.slice(p, std::min(len, p + kWordWindow)));
  std::size_t i = 0;
  while (i < chars.size() && !is_word_char(chars[i])) ++i;
  while (i < chars.size() && is_word_char(chars[i])) ++i;
  return p + i;
}

std::size_t prev_word_start(const EditorBuffer& buffer, std::size_t p) {
  if (p == 0) return 0;
  p = std::min(p, len_chars(buffer));
  const std::size_t w = p > kWordWindow ? p - kWordWindow : 0;
  const std::vector<char32_t> chars = decode(buffer.text.slice(w, p));
  std::size_t i = chars.size();
  while (i > 0 && !is_word_char(chars[i - 1])) --i;
  while (i > 0 && is_word_char(chars[i - 1])) --i;
  // The index i counts from the slice's start, so w turns it back into a buffer index. In "foo bar
  // ", 9 gives 4.
  return w + i;
}

// If no word char stands before p, start equals the clamped p and the text is empty.
std::pair<std::size_t, std::string> word_prefix_before(const EditorBuffer& buffer, std::size_t p) {
  const std::size_t q = std::min(p, len_chars(buffer));
  std::size_t start = q;
  while (start > 0 && is_word_char(buffer.text.char_at(start - 1))) --start;
  return {start, buffer.text.slice(start, q)};
}

}  // namespace mossvane::editor
