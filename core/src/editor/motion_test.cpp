/*
 * Checks the cursor motions, and the selection operations next to them, on small literal buffers
 * where expected positions are char indices that can be counted by hand. view_with sets up the
 * cursors, a test runs one or more moves, and head_of reads a selection back. Several tests chain
 * moves on one view, so later expectations depend on the selection and goal column left by earlier
 * ones.
 */
#include "editor/motion.hpp"

#include <gtest/gtest.h>

#include "editor/selection.hpp"
#include "editor_buffers.hpp"

namespace mossvane::editor {
namespace {

using testing::buffer_with;

// Clears the list first so that only the given selections are present, in the given order and
// direction. They are not normalized here.
EditorViewCore view_with(std::vector<Selection> selections) {
  EditorViewCore view;
  view.cursors.clear();
  for (const Selection& s : selections) view.cursors.push_back(Cursor{s, {}});
  return view;
}

// Returns the whole selection, anchor included; at() throws if a merge left fewer cursors than the
// test expects.
Selection head_of(const EditorViewCore& view, std::size_t i = 0) { return view.cursors.at(i).selection; }

TEST(HorizontalMotion, CollapsesASelectionOrStepsByGraphemeAndWord) {
  const EditorBuffer b = buffer_with("0123456789");
  EditorViewCore right = view_with({{3, 8}});
  move_cursors_horizontally(right, b, false, false, true);
  EXPECT_EQ(head_of(right), caret_at(8));
  EditorViewCore left = view_with({{3, 8}});
  move_cursors_horizontally(left, b, false, false, false);
  EXPECT_EQ(head_of(left), caret_at(3));
  EXPECT_TRUE(left.reveal_caret && left.reveal_caret_horizontally && left.blink_reset);

  // A flag is two regional indicators, one grapheme; "é" as e + combining.
  const EditorBuffer flags = buffer_with(
      "a🇫🇷e\xCC\x81"
      "b");
  // Char indices in flags: a is 0, the flag 1 and 2, e 3, its accent 4 and b 5. The literal is
  // split before b because b is a hex digit and would be read into the escape.
  EditorViewCore v = view_with({caret_at(1)});
  move_cursors_horizontally(v, flags, true, false, true);
  EXPECT_EQ(head_of(v), (Selection{1, 3}));
  move_cursors_horizontally(v, flags, true, false, true);
  EXPECT_EQ(head_of(v), (Selection{1, 5}));
  move_cursors_horizontally(v, flags, false, false, false);  // collapse to the start
  // The selection is now a caret at 1, so this second call really steps, over the a.
  move_cursors_horizontally(v, flags, false, false, false);
  EXPECT_EQ(head_of(v), caret_at(0));
}

TEST(WordMotion, StopsAtWordEdgesAndAtTheWindow) {
  const EditorBuffer line = buffer_with("  foo bar");
  EditorViewCore v = view_with({caret_at(0)});
  move_cursors_horizontally(v, line, false, true, true);
  EXPECT_EQ(head_of(v), caret_at(5));
  const EditorBuffer back = buffer_with("foo bar  ");
  EditorViewCore w = view_with({caret_at(9)});
  move_cursors_horizontally(w, back, false, true, false);
  EXPECT_EQ(head_of(w), caret_at(4));
  const EditorBuffer long_word = buffer_with(std::string(600, 'w'));
  // The word is longer than the window, so both searches stop 512 chars away: 10 + 512 = 522 and
  // 600 - 512 = 88.
  EXPECT_EQ(next_word_end(long_word, 10), 522u);
  EXPECT_EQ(prev_word_start(long_word, 600), 88u);
  const EditorBuffer unicode = buffer_with("été_2 ٣x");
  EXPECT_EQ(next_word_end(unicode, 0), 5u);  // letters, digits of any script and "_"
  // Starts on the space at 5, skips it, then takes the digit and the x.
  EXPECT_EQ(next_word_end(unicode, 5), 8u);
}

TEST(LineEdges, HomeTogglesAndEndStopsBeforeTheLineEnding) {
  const EditorBuffer b = buffer_with("    indented text\r\nnext");
  EditorViewCore v = view_with({caret_at(7)});
  move_to_line_edge(v, b, false, false);
  EXPECT_EQ(head_of(v), caret_at(4));
  move_to_line_edge(v, b, false, false);
  EXPECT_EQ(head_of(v), caret_at(0));
  move_to_line_edge(v, b, false, false);
  EXPECT_EQ(head_of(v), caret_at(4));
  move_to_line_edge(v, b, true, true);
  EXPECT_EQ(head_of(v), (Selection{4, 17}));
}

TEST(VerticalMotion, KeepsTheGoalColumnAndMergesCursors) {
  // The lines start at 0, 13 and 17, so 16 is 13 + 3 and 27 is 17 + 10.
  const EditorBuffer b = buffer_with("0123456789ab\nxyz\n0123456789abcdef");
  EditorViewCore v = view_with({caret_at(10)});
  move_cursors_vertically(v, b, 1, false);
  EXPECT_EQ(head_of(v), caret_at(16));  // end of "xyz"
  move_cursors_vertically(v, b, 1, false);
  EXPECT_EQ(head_of(v), caret_at(27));  // column 10 again
  EXPECT_EQ(v.preferred_column, 10u);
  EXPECT_FALSE(v.reveal_caret_horizontally);

  EditorViewCore top = view_with({caret_at(10)});
  top.preferred_column = 20;
  move_cursors_vertically(top, b, -1, false);
  EXPECT_EQ(head_of(top), caret_at(12));  // stays on line 0 at min(goal, length)

  // The lines start at 0, 4 and 8 and both carets are in column 2. The one on the middle line
  // reaches "x" first and is cut to column 1, char 9; on the second move the other joins it there.
  const EditorBuffer lines = buffer_with("abc\nabc\nx");
  EditorViewCore two = view_with({caret_at(2), caret_at(6)});
  move_cursors_vertically(two, lines, 1, false);
  EXPECT_EQ(two.cursors.size(), 2u);
  EXPECT_EQ(head_of(two, 0), caret_at(6));
  EXPECT_EQ(head_of(two, 1), caret_at(9));
  move_cursors_vertically(two, lines, 1, false);  // both land at the end of "x"
  EXPECT_EQ(two.cursors.size(), 1u);
}

TEST(VerticalMotion, VisualRowsOfAWrappedMarkdownLine) {
  // Line 0 is 30 chars laid out in three rows of 10; line 1 is short.
  const EditorBuffer b = buffer_with(std::string(30, 'x') + "\nshort line here");
  EditorViewCore v = view_with({caret_at(3)});
  v.language = "md";
  v.visual_row_starts = [](std::size_t line) -> std::optional<std::vector<std::size_t>> {
    if (line == 0) return std::vector<std::size_t>{0, 10, 20};
    return std::nullopt;
  };
  move_cursors_vertically(v, b, 1, false);
  EXPECT_EQ(head_of(v), caret_at(13));
  move_cursors_vertically(v, b, 1, false);
  EXPECT_EQ(head_of(v), caret_at(23));
  move_cursors_vertically(v, b, 1, false);  // from the last row to the next line
  EXPECT_EQ(b.text.char_to_line(head_of(v).head), 1u);
  EditorViewCore plain = view_with({caret_at(3)});
  plain.language = "rs";
  plain.visual_row_starts = v.visual_row_starts;
  move_cursors_vertically(plain, b, 1, false);
  EXPECT_EQ(head_of(plain), caret_at(34));
}

TEST(SelectedLines, ASelectionEndingAtALineStartLeavesThatLineOut) {
  const EditorBuffer b = buffer_with("l0\nl1\nl2\nl3\nl4\nl5\n");
  const std::size_t line2 = b.text.line_to_char(2);
  const std::size_t line5 = b.text.line_to_char(5);
  EXPECT_EQ(selected_lines({Cursor{{line2, line5}, {}}}, b), (std::vector<std::size_t>{2, 3, 4}));
  // A caret at a line start keeps its line, unlike a selection ending there. The cursors are given
  // out of order to show that the result is sorted.
  EXPECT_EQ(selected_lines({Cursor{caret_at(line5), {}}, Cursor{{1, 4}, {}}}, b),
            (std::vector<std::size_t>{0, 1, 5}));
}

TEST(WordPrefix, WalksBackOverWordChars) {
  const EditorBuffer b = buffer_with("let abc.déf");
  EXPECT_EQ(word_prefix_before(b, 7), (std::pair<std::size_t, std::string>(4, "abc")));
  // An index past the end is clamped to 11, the text's length.
  EXPECT_EQ(word_prefix_before(b, 99), (std::pair<std::size_t, std::string>(8, "déf")));
  EXPECT_EQ(word_prefix_before(b, 8), (std::pair<std::size_t, std::string>(8, "")));
}

TEST(SelectionOperations, RestoreSetAndGotoLine) {
  const EditorBuffer b = buffer_with("one\ntwo\n");
  EditorViewCore v;
  // An empty list must still leave one caret, at 0.
  restore_selections(v, {}, 8);
  EXPECT_EQ(v.cursors.size(), 1u);
  EXPECT_EQ(head_of(v), caret_at(0));
  // Both selections lie beyond the length of 8, so they clamp to the same caret and merge into
  // one.
  restore_selections(v, {caret_at(20), {30, 12}}, 8);
  EXPECT_EQ(v.cursors.size(), 1u);
  EXPECT_EQ(head_of(v), caret_at(8));
  EXPECT_TRUE(v.reveal_caret && v.blink_reset);

  // Completion is opened first so the checks below can show that placing the cursor closes it and
  // empties its candidates.
  v.completion.open = true;
  v.completion.candidates.push_back(CompletionItem{});
  set_single_cursor(v, 1, 3, true);
  EXPECT_EQ(head_of(v), (Selection{1, 3}));
  EXPECT_TRUE(v.reveal_caret_horizontally);
  EXPECT_FALSE(v.completion.open);
  EXPECT_TRUE(v.completion.candidates.empty());

  // Lines count from 1 here, so 2 is the line starting at char 4.
  goto_line(v, b, 2);
  EXPECT_EQ(head_of(v), caret_at(4));
  goto_line(v, b, 99);
  EXPECT_EQ(head_of(v), caret_at(8));  // the empty last line
  goto_line(v, buffer_with(""), 1);
  EXPECT_EQ(head_of(v), caret_at(0));
  // The second selection runs backwards, which shows that a snapshot keeps direction as well as
  // order.
  EXPECT_EQ(snapshot_selections(view_with({{1, 2}, {5, 4}})), (std::vector<Selection>{{1, 2}, {5, 4}}));
}

}  // namespace
}  // namespace mossvane::editor
