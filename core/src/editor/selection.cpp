/*
 * Copies the selections out of a view's cursors and replaces those cursors from positions given by
 * callers. Both ways of replacing them drop the goal column and raise the one-shot view requests;
 * going to a line ends in the single-cursor path.
 */
#include "editor/selection.hpp"

#include <algorithm>

#include "editor/completion.hpp"

namespace mossvane::editor {

std::vector<Selection> snapshot_selections(const EditorViewCore& view) {
  std::vector<Selection> out;
  out.reserve(view.cursors.size());
  for (const Cursor& c : view.cursors) out.push_back(c.selection);
  return out;
}

void set_single_cursor(EditorViewCore& view, std::uint64_t anchor, std::uint64_t head,
                       bool reveal_horizontally) {
  view.cursors = {Cursor{Selection{anchor, head}, {}}};
  view.preferred_column.reset();
  view.reveal_caret = true;
  view.reveal_caret_horizontally = reveal_horizontally;
  view.blink_reset = true;
  close_completion_popup(view.completion);
}

void restore_selections(EditorViewCore& view, const std::vector<Selection>& selections, std::uint64_t limit) {
  // Clamping comes before normalization, so that it works on final positions: with a limit of 10,
  // carets at 12 and 15 both arrive as 10.
  std::vector<Selection> clamped;
  clamped.reserve(selections.size());
  for (const Selection& s : selections)
    clamped.push_back(Selection{std::min(s.anchor, limit), std::min(s.head, limit)});
  view.cursors.clear();
  for (const Selection& s : normalize_selections(std::move(clamped))) view.cursors.push_back(Cursor{s, {}});
  view.preferred_column.reset();
  view.reveal_caret = true;
  view.blink_reset = true;
}

void goto_line(EditorViewCore& view, const EditorBuffer& buffer, std::size_t line) {
  const std::size_t index = std::min(line == 0 ? 0 : line - 1, line_count(buffer) - 1);
  const std::size_t position = line_start(buffer, index);
  set_single_cursor(view, position, position, false);
}

}  // namespace mossvane::editor
