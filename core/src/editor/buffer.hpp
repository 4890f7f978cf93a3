// The text of one editor tab with its undo and redo history. Every change of
// the text goes through these operations, so each change is counted in
// `version`, recorded for undo, and reported as the lowest touched line.
// Consecutive typed characters merge into one undo step; commands that edit
// at several places bracket their edits with `begin_undo_group` /
// `end_undo_group` so that one user action is one undo step.
//
// Positions are char indices (Unicode scalar values); lines are the rope's
// lines and a line's length and text exclude its ending.
//
// Threads: the interface thread that owns the tab. Other threads get copies
// of `text` (cheap immutable snapshots). Nothing fails: positions are
// clamped to the text.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/rope.hpp"

namespace mossvane::editor {

// anchor = head is a caret without selection; the head is where the caret
// is drawn.
struct Selection {
  std::uint64_t anchor = 0;
  std::uint64_t head = 0;
  std::uint64_t start() const { return anchor < head ? anchor : head; }
  std::uint64_t end() const { return anchor < head ? head : anchor; }
  bool empty() const { return anchor == head; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

inline Selection caret_at(std::uint64_t position) { return Selection{position, position}; }

struct BufferEdit {
  std::string removed;
  std::string inserted;
  std::uint64_t at = 0;
};

struct UndoGroup {
  std::vector<BufferEdit> edits;
  std::vector<Selection> selections_before;
  std::vector<Selection> selections_after;
  std::uint64_t history_version_before = 0;
  std::uint64_t history_version_after = 0;
  // Exactly one typed character: the next adjacent one may join it.
  bool mergeable = false;
};

struct OpenUndoGroup {
  std::vector<BufferEdit> edits;
  std::vector<Selection> selections_before;
  std::uint32_t depth = 0;
};

struct EditorBuffer {
  Rope text;
  // Oldest first; a deque, so a long history never moves when it grows.
  std::deque<UndoGroup> undo;
  // The group undone last is at the end.
  std::deque<UndoGroup> redo;
  std::optional<OpenUndoGroup> open_group;
  // Raised by every single change of the text (undo and redo included); the
  // document revision for caches and language servers.
  std::uint64_t version = 0;
  // The number of the current undo state. The tab shows unsaved changes while
  // it differs from the value stored at the last save, so undoing back to the
  // saved text shows the tab clean again.
  std::uint64_t history_version = 0;
  // The lowest line an edit touched since the view last cleared it.
  std::optional<std::size_t> first_edited_line;
  bool merge_allowed = false;
  // A text shown but never edited (a file too large to edit safely): the
  // edits, undo and redo below change nothing; only the whole-text
  // replacement of a load or reload does.
  bool read_only = false;
};

// Chars of a string: bytes that are not UTF-8 continuation bytes.
std::size_t char_count(std::string_view text);

std::size_t len_chars(const EditorBuffer& buffer);
std::size_t line_count(const EditorBuffer& buffer);

void begin_undo_group(EditorBuffer& buffer, std::vector<Selection> selections_before);
void end_undo_group(EditorBuffer& buffer, std::vector<Selection> selections_after);

void insert_text(EditorBuffer& buffer, std::uint64_t at, std::string_view text);
void delete_range(EditorBuffer& buffer, std::uint64_t start, std::uint64_t end);
void replace_range(EditorBuffer& buffer, std::uint64_t start, std::uint64_t end, std::string_view text);

// The selections to restore, or none when nothing was done (a group is
// open, or the history is empty).
std::optional<std::vector<Selection>> undo(EditorBuffer& buffer);
std::optional<std::vector<Selection>> redo(EditorBuffer& buffer);

// The whole-text replacement of a tab's load and reload: a new text, a new
// history, one new undo state.
void replace_buffer_text(EditorBuffer& buffer, std::string_view text);
// Ends the newest undo step for typing: the next typed char starts a step
// of its own (and a new `history_version`). The tab calls it when it saves,
// so text typed after the save never joins the saved state's step and
// shows as unsaved.
void seal_undo_step(EditorBuffer& buffer);

std::size_t line_length(const EditorBuffer& buffer, std::size_t line);
std::string line_text(const EditorBuffer& buffer, std::size_t line);
std::size_t leading_whitespace_count(const EditorBuffer& buffer, std::size_t line);
std::size_t line_start(const EditorBuffer& buffer, std::size_t line);
std::size_t line_of_char(const EditorBuffer& buffer, std::size_t index);
std::size_t position_in_line(const EditorBuffer& buffer, std::size_t line, std::size_t column);
// (line, UTF-16 column) of min(index, length).
std::pair<std::uint32_t, std::uint32_t> lsp_position_of_char(const EditorBuffer& buffer, std::size_t index);
std::string rope_to_string(const EditorBuffer& buffer);
char32_t char_at(const EditorBuffer& buffer, std::size_t index);

// Sorted and merged: carets inside a range and ranges inside or overlapping
// another join it, keeping the earlier one's direction; touching ranges stay
// apart. An empty list becomes one caret at 0.
std::vector<Selection> normalize_selections(std::vector<Selection> selections);

}  // namespace mossvane::editor
