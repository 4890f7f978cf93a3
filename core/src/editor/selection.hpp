// Setting and recording a tab's cursors from outside the editor widget: the
// tab container, find and go-to-line, file opening, navigation, formatting,
// completion and edit application. Each leaves the one-shot requests that
// make the view scroll the caret into sight and restart its blink.
//
// Threads: the interface thread. Nothing fails.
#pragma once

#include <vector>

#include "editor/buffer.hpp"
#include "editor/view.hpp"

namespace mossvane::editor {

// The (anchor, head) of every cursor, in order; what undo groups store.
std::vector<Selection> snapshot_selections(const EditorViewCore& view);

// One cursor {anchor, head}; reveal, blink restart, and the completion popup
// closes (an outside jump makes its items meaningless).
void set_single_cursor(EditorViewCore& view, std::uint64_t anchor, std::uint64_t head,
                       bool reveal_horizontally);

// Cursors from a selection list (what undo and redo return): positions
// clamped to `limit`, an empty list becomes a caret at 0, then normalized.
// The completion popup is left as it is.
void restore_selections(EditorViewCore& view, const std::vector<Selection>& selections, std::uint64_t limit);

// One caret at the start of 1-based `line` (clamped to the last line).
void goto_line(EditorViewCore& view, const EditorBuffer& buffer, std::size_t line);

}  // namespace mossvane::editor
