// Carets and motions: the cursor list's tidying, left and right by grapheme
// or word, up and down by line (or by visual row in soft-wrapped markdown),
// Home and End, and the word, grapheme and word-prefix searches the key
// handler and completion use. Grapheme searches look at most 256 chars and
// word searches at most 512 chars around the caret, so a motion costs the
// same on a huge line as on a short one.
//
// Threads: the interface thread. Nothing fails: indices are clamped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "editor/buffer.hpp"
#include "editor/view.hpp"

namespace mossvane::editor {

// Alphabetic or numeric in Unicode, or "_".
bool is_word_char(char32_t c);
bool is_markdown_language(std::string_view language);

void normalize_cursors(EditorViewCore& view);
void set_cursor(EditorViewCore& view, std::size_t index, bool extend);
std::vector<std::size_t> selected_lines(const std::vector<Cursor>& cursors, const EditorBuffer& buffer);
// The primary head as a language-server position (line, UTF-16 column).
std::pair<std::uint32_t, std::uint32_t> char_at_cursor(const std::vector<Cursor>& cursors,
                                                       const EditorBuffer& buffer);

void move_cursors_horizontally(EditorViewCore& view, const EditorBuffer& buffer, bool extend, bool by_word,
                               bool forward);
void move_cursors_vertically(EditorViewCore& view, const EditorBuffer& buffer, std::int64_t line_delta,
                             bool extend);
void move_to_line_edge(EditorViewCore& view, const EditorBuffer& buffer, bool extend, bool to_end);

std::size_t next_grapheme_boundary(const EditorBuffer& buffer, std::size_t p);
std::size_t prev_grapheme_boundary(const EditorBuffer& buffer, std::size_t p);
std::size_t next_word_end(const EditorBuffer& buffer, std::size_t p);
std::size_t prev_word_start(const EditorBuffer& buffer, std::size_t p);
// (start, the word chars from start to p).
std::pair<std::size_t, std::string> word_prefix_before(const EditorBuffer& buffer, std::size_t p);

}  // namespace mossvane::editor
