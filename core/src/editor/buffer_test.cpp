/*
 * Checks the buffer's edits, undo steps, line helpers and selection merging through its public
 * functions and fields. Several tests are tables whose rows hold an input beside the expected
 * result. Positions are char indices, so the cases with emoji and accented letters would fail if
 * bytes were counted. The last test applies random edits and compares the whole text after undoing
 * and then redoing them.
 */
#include "editor/buffer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "editor_buffers.hpp"

namespace mossvane::editor {
namespace {

using testing::buffer_with;

void type_at(EditorBuffer& b, std::uint64_t at, std::string_view text) { insert_text(b, at, text); }

TEST(EditorBuffer, AReadOnlyTextTakesNoEditButAReload) {
  EditorBuffer b = buffer_with("one two");
  // Puts a step into the history before the flag is set, so the refused undo below is due to
  // `read_only` and not to an empty history.
  insert_text(b, 3, "!");
  b.read_only = true;
  const std::uint64_t version = b.version;
  insert_text(b, 0, "x");
  delete_range(b, 0, 3);
  replace_range(b, 4, 7, "six");
  EXPECT_FALSE(undo(b));
  EXPECT_FALSE(redo(b));
  EXPECT_EQ(rope_to_string(b), "one! two");
  EXPECT_EQ(b.version, version);
  replace_buffer_text(b, "reloaded");
  EXPECT_EQ(rope_to_string(b), "reloaded");
  EXPECT_TRUE(b.read_only);
}

TEST(EditorBuffer, AdjacentTypedCharsAreOneUndoStepWithTheirCarets) {
  EditorBuffer b = buffer_with("");
  type_at(b, 0, "a");
  type_at(b, 1, "b");
  type_at(b, 2, "c");
  EXPECT_EQ(b.undo.size(), 1u);
  const auto before = undo(b);
  ASSERT_TRUE(before);
  EXPECT_EQ(rope_to_string(b), "");
  // The merged step keeps the caret from before "a" and takes the one from after "c", hence 0 here
  // and 3 after the redo.
  EXPECT_EQ(*before, std::vector<Selection>{caret_at(0)});
  const auto after = redo(b);
  ASSERT_TRUE(after);
  EXPECT_EQ(rope_to_string(b), "abc");
  EXPECT_EQ(*after, std::vector<Selection>{caret_at(3)});
}

TEST(EditorBuffer, WhatEndsARunOfTypedChars) {
  struct Row {
    const char* name;
    std::function<void(EditorBuffer&)> edits;
    std::size_t steps;
  };
  const std::vector<Row> rows = {
      {"letter, Enter, letter",
       [](EditorBuffer& b) {
         // The newline is not a mergeable char, so it neither joins "a" nor lets "b" join it.
         type_at(b, 0, "a");
         type_at(b, 1, "\n");
         type_at(b, 2, "b");
       },
       3},
      {"two places",
       [](EditorBuffer& b) {
         // "a" ends at 1, so a char at 5 is not adjacent.
         type_at(b, 0, "a");
         type_at(b, 5, "b");
       },
       2},
      {"a deletion",
       [](EditorBuffer& b) {
         // The deletion is a step with removed text, which cannot take the "b" typed at the same
         // place.
         type_at(b, 0, "a");
         delete_range(b, 0, 1);
         type_at(b, 0, "b");
       },
       3},
      {"two chars at once",
       [](EditorBuffer& b) {
         // "bc" is adjacent but counts two chars, so it is a step of its own.
         type_at(b, 0, "a");
         type_at(b, 1, "bc");
       },
       2},
      {"a two-edit group",
       [](EditorBuffer& b) {
         // "y" ends at 5, exactly where "z" is typed, yet a group with two edits is not mergeable.
         begin_undo_group(b, {});
         type_at(b, 0, "x");
         type_at(b, 4, "y");
         end_undo_group(b, {});
         type_at(b, 5, "z");
       },
       2},
      {"emoji merge like letters",
       [](EditorBuffer& b) {
         // The emoji takes four bytes but one char, so the next position is 1 and the two merge.
         type_at(b, 0, "😀");
         type_at(b, 1, "é");
       },
       1},
  };
  for (const Row& row : rows) {
    EditorBuffer b = buffer_with("0123456789");
    row.edits(b);
    EXPECT_EQ(b.undo.size(), row.steps) << row.name;
  }
}

TEST(EditorBuffer, NestedGroupsCommitAtTheOutermostEnd) {
  EditorBuffer b = buffer_with("abc");
  begin_undo_group(b, {caret_at(1)});
  begin_undo_group(b, {caret_at(2)});
  insert_text(b, 1, "X");
  // Only lowers the depth from 2 to 1, so the edit is not in the history yet and undo is refused.
  end_undo_group(b, {});
  EXPECT_FALSE(undo(b).has_value());  // still open
  EXPECT_FALSE(redo(b).has_value());
  end_undo_group(b, {caret_at(2)});
  const auto restored = undo(b);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, std::vector<Selection>{caret_at(1)});  // the outer group's selections
  EXPECT_EQ(rope_to_string(b), "abc");
}

TEST(EditorBuffer, AnEmptyGroupLeavesHistoryAlone) {
  EditorBuffer b = buffer_with("abc");
  // This insert and its undo leave one redo entry, which a group without edits must not clear.
  insert_text(b, 0, "x");
  undo(b);
  const auto version = b.history_version;
  begin_undo_group(b, {});
  end_undo_group(b, {});
  EXPECT_EQ(b.history_version, version);
  EXPECT_EQ(b.redo.size(), 1u);
  end_undo_group(b, {});  // no group open: nothing
  EXPECT_EQ(b.redo.size(), 1u);
}

TEST(EditorBuffer, TypingAfterUndoEmptiesRedoEvenWhenItMerges) {
  EditorBuffer b = buffer_with("");
  // Three steps result, because the newline merges with neither neighbour.
  type_at(b, 0, "a");
  type_at(b, 1, "\n");
  type_at(b, 2, "b");
  undo(b);  // removes "b"
  ASSERT_EQ(b.redo.size(), 1u);
  // "a" ends at 1 but the caret is at 2 now; type right after "a\n" instead,
  // which does not merge, then check a merging char too.
  type_at(b, 2, "c");
  EXPECT_TRUE(b.redo.empty());
  undo(b);
  undo(b);  // back to "a"
  ASSERT_FALSE(b.redo.empty());
  // The undo switched `merge_allowed` off, so this char merges inside `commit_undo_group`, the
  // path that has to clear redo itself.
  type_at(b, 1, "z");  // merges into the "a" group
  EXPECT_TRUE(b.redo.empty());
  EXPECT_EQ(rope_to_string(b), "az");
}

TEST(EditorBuffer, HistoryVersionComesBackToTheSavedValue) {
  EditorBuffer b = buffer_with("text");
  const std::uint64_t saved = b.history_version;
  insert_text(b, 4, "!");
  EXPECT_NE(b.history_version, saved);
  undo(b);
  EXPECT_EQ(b.history_version, saved);
  redo(b);
  EXPECT_NE(b.history_version, saved);
  undo(b);
  EXPECT_EQ(b.history_version, saved);
  // The insert, two undos and one redo add 4, so passing also needs `buffer_with` to start at a
  // version of at least 1.
  EXPECT_GT(b.version, 4u);  // every change counted, never lowered
}

TEST(EditorBuffer, OutOfRangePositionsAreClamped) {
  EditorBuffer b = buffer_with("abcdef");
  const auto version = b.version;
  // Three calls that come to nothing: a reversed range, a range that clamps to 6 to 6, and an
  // empty replacement of an empty range. `version` must not move.
  delete_range(b, 5, 3);
  delete_range(b, 6, 16);
  replace_range(b, 10, 10, "");
  EXPECT_EQ(b.version, version);
  insert_text(b, 99, "!");
  EXPECT_EQ(rope_to_string(b), "abcdef!");
  // The range clamps to 5 to 7 of "abcdef!", so "f!" is replaced.
  replace_range(b, 5, 99, "X");
  EXPECT_EQ(rope_to_string(b), "abcdeX");
  EXPECT_EQ(position_in_line(b, 9, 99), 6u);
}

TEST(EditorBuffer, LineOperationsExcludeEveryLineEnding) {
  struct Row {
    const char* text;
    std::size_t line;
    const char* line_text;
    std::size_t length;
  };
  // Some literals are split because a hex escape would otherwise take the following "c" and "d" as
  // further digits. In the last row "é" is two bytes but one char, so the length is 4.
  const std::vector<Row> rows = {
      {"ab\ncd", 0, "ab", 2},
      {"ab\r\ncd", 0, "ab", 2},
      {"ab\rcd", 0, "ab", 2},
      {"ab\vcd", 0, "ab", 2},
      {"ab\fcd", 0, "ab", 2},
      {"ab\xC2\x85"
       "cd",
       0, "ab", 2},
      {"ab\xE2\x80\xA8"
       "cd",
       0, "ab", 2},
      {"ab\xE2\x80\xA9"
       "cd",
       1, "cd", 2},
      {"ab\ncd", 1, "cd", 2},
      {"ab\n", 1, "", 0},
      {"ab", 5, "", 0},
      {"\té x\n", 0, "\té x", 4},
  };
  for (const Row& row : rows) {
    const EditorBuffer b = buffer_with(row.text);
    EXPECT_EQ(line_text(b, row.line), row.line_text) << row.text;
    EXPECT_EQ(line_length(b, row.line), row.length) << row.text;
  }
  const EditorBuffer b = buffer_with("  \t x\n");
  // Two spaces, a tab and one more space come before the "x".
  EXPECT_EQ(leading_whitespace_count(b, 0), 4u);
  EXPECT_EQ(leading_whitespace_count(b, 9), 0u);
}

TEST(EditorBuffer, LspPositionCountsUtf16Units) {
  const EditorBuffer b = buffer_with("x\na😀b");
  EXPECT_EQ(lsp_position_of_char(b, 4), (std::pair<std::uint32_t, std::uint32_t>(1, 3)));
  // Index 99 clamps to the length 5, so "a😀b" is measured: 1 + 2 + 1 = 4.
  EXPECT_EQ(lsp_position_of_char(b, 99), (std::pair<std::uint32_t, std::uint32_t>(1, 4)));
}

TEST(EditorBuffer, NormalizeSelections) {
  struct Row {
    std::vector<Selection> in;
    std::vector<Selection> out;
  };
  // The input order does not matter, since the function sorts: in the third row {2, 5} comes first
  // and its forward direction wins. A caret at the end of a range is absorbed, while one at its
  // start sorts before the range and stays.
  const std::vector<Row> rows = {
      {{{5, 5}, {3, 8}}, {{3, 8}}}, {{{1, 4}, {3, 9}}, {{1, 9}}},
      {{{9, 3}, {2, 5}}, {{2, 9}}}, {{{1, 3}, {3, 6}}, {{1, 3}, {3, 6}}},
      {{{6, 2}, {4, 9}}, {{9, 2}}}, {{{3, 3}, {3, 6}}, {{3, 3}, {3, 6}}},
      {{{8, 8}, {3, 8}}, {{3, 8}}}, {{}, {{0, 0}}},
  };
  for (const Row& row : rows) EXPECT_EQ(normalize_selections(row.in), row.out);
}

TEST(EditorBuffer, FirstEditedLineIsTheLowestTouched) {
  EditorBuffer b = buffer_with("a\nb\nc\nd");
  // Clears what `buffer_with` left; a stored 0 could never be replaced by a higher line.
  b.first_edited_line.reset();
  insert_text(b, 6, "x");
  EXPECT_EQ(b.first_edited_line, 3u);
  delete_range(b, 2, 3);
  EXPECT_EQ(b.first_edited_line, 1u);
  insert_text(b, 7, "y");
  EXPECT_EQ(b.first_edited_line, 1u);
}

TEST(EditorBuffer, ReplacingTheWholeTextStartsANewHistory) {
  EditorBuffer b = buffer_with("one");
  insert_text(b, 0, "x");
  // Left open on purpose, to show that the replacement drops it.
  begin_undo_group(b, {});
  const auto history = b.history_version;
  replace_buffer_text(b, "two");
  EXPECT_EQ(rope_to_string(b), "two");
  EXPECT_TRUE(b.undo.empty());
  EXPECT_TRUE(b.redo.empty());
  EXPECT_FALSE(b.open_group.has_value());
  EXPECT_FALSE(b.merge_allowed);
  EXPECT_EQ(b.first_edited_line, 0u);
  EXPECT_EQ(b.history_version, history + 1);
}

// Random edits, with groups, then undo of everything: the first text and
// history version come back; redo of everything gives the last text.
TEST(EditorBuffer, UndoingEveryRandomEditRestoresTheOriginal) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(99);
  const std::vector<std::string> texts = {"a", "b", "\n", "\r\n", "é", "😀", "word", "\t", "{}"};
  for (int round = 0; round < 20; ++round) {
    EditorBuffer b = buffer_with("fn main() {\r\n    let x = 1;\n}\n");
    const std::string original = rope_to_string(b);
    const std::uint64_t original_history = b.history_version;
    for (int step = 0; step < 200; ++step) {
      const std::size_t len = len_chars(b);
      const int op = static_cast<int>(rng() % 6);
      const bool grouped = rng() % 5 == 0;
      // A group encloses a single operation. If that operation is an undo it is refused, and the
      // group then closes without edits.
      if (grouped) begin_undo_group(b, {caret_at(rng() % (len + 1))});
      if (op <= 2) {
        // The position can lie up to two past the end, which exercises the clamping.
        insert_text(b, rng() % (len + 3), texts[rng() % texts.size()]);
      } else if (op == 3) {
        const std::size_t a = rng() % (len + 1);
        delete_range(b, a, a + rng() % 5);
      } else if (op == 4) {
        const std::size_t a = rng() % (len + 1);
        replace_range(b, a, a + rng() % 4, texts[rng() % texts.size()]);
      } else if (rng() % 3 == 0) {
        undo(b);
      }
      if (grouped) end_undo_group(b, {});
    }
    const std::string last = rope_to_string(b);
    // Redo may still hold groups from undos made during the steps. Redoing exactly `undone` times
    // returns to `last` and leaves those groups in place.
    const std::size_t redo_before = b.redo.size();
    std::size_t undone = 0;
    while (undo(b)) ++undone;
    EXPECT_EQ(rope_to_string(b), original);
    EXPECT_EQ(b.history_version, original_history);
    for (std::size_t i = 0; i < undone; ++i) ASSERT_TRUE(redo(b));
    EXPECT_EQ(b.redo.size(), redo_before);
    EXPECT_EQ(rope_to_string(b), last);
  }
}

}  // namespace
}  // namespace mossvane::editor
