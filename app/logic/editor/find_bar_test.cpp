// Find, replace and go to line on a real buffer: the counter, literal and
// escaped searches, whole words, anchors, stepping with wrap-around,
// Replace and Replace all (one undo step, carets carried through), the
// tab's keys, and the go-to field's numbers.
#include "editor/find_bar.hpp"

#include <gtest/gtest.h>

#include "editor/selection.hpp"

namespace mossvane {
namespace {

namespace ed = editor;

// A buffer, its view and its find state together, as the functions under test take them, with no
// window or tab container.
struct Tab {
  explicit Tab(std::string_view text) {
    ed::replace_buffer_text(buffer, text);
    // Filling the buffer goes through the editing code, so the mark of a first edited line is
    // cleared to start from an unedited state.
    buffer.first_edited_line.reset();
  }
  std::string text() const { return ed::rope_to_string(buffer); }
  std::size_t count() { return current_find_matches(find, buffer)->size(); }
  ed::Selection sel() const { return view.cursors.front().selection; }
  ed::EditorBuffer buffer;
  EditorView view;
  EditorFindState find;
};

TEST(FindBar, CounterAndMatchesFollowTheOptions) {
  struct Row {
    std::string text, query;
    bool match_case, whole_word, use_regex;
    std::size_t matches;
  };
  // The rows pin down less obvious rules: an empty query finds nothing, an underscore belongs to
  // the word so "cat_x" is no whole-word match, "^" matches at the start of the text and not after
  // a line break, and a dot is an ordinary character unless use_regex is set.
  const Row rows[] = {
      {"aaa", "", false, false, false, 0},        {"aaa", "a", true, false, false, 3},
      {"aaa", "a", false, false, false, 3},       {"cat concat cat_x cat", "cat", false, true, false, 2},
      {"ab\nab\n", "^ab", false, false, true, 1}, {"a.b axb", "a.b", false, false, false, 1},
      {"a.b axb", "a.b", false, false, true, 2},  {"Cat cat", "cat", true, false, false, 1},
  };
  for (const Row& r : rows) {
    Tab t(r.text);
    t.find.find_query = r.query;
    t.find.match_case = r.match_case;
    t.find.whole_word = r.whole_word;
    t.find.use_regex = r.use_regex;
    EXPECT_EQ(t.count(), r.matches) << r.text << " / " << r.query;
    // find_index is still 0 here, so the counter starts at 1 whenever there is a match.
    EXPECT_EQ(find_counter_text(t.find, t.count()), r.matches ? "1/" + std::to_string(r.matches) : "0/0");
  }
  Tab t("cat concat cat_x cat");
  t.find.find_query = "cat";
  t.find.whole_word = true;
  const auto m = *current_find_matches(t.find, t.buffer);
  EXPECT_EQ(m.front(), std::make_pair(std::size_t{0}, std::size_t{3}));
  // The last "cat" begins at character 17; those in "concat" and "cat_x" are passed over. Ranges
  // are half open, so 20 is the end of the text.
  EXPECT_EQ(m.back(), std::make_pair(std::size_t{17}, std::size_t{20}));
  // A pattern that does not compile: its error, "0/0", nothing to step to.
  t.find.use_regex = true;
  t.find.find_query = "(";
  EXPECT_EQ(t.count(), 0u);
  ASSERT_TRUE(t.find.find_cache.error);
  EXPECT_EQ(t.find.find_cache.error->rfind("Invalid regex: ", 0), 0u);
  EXPECT_EQ(find_counter_text(t.find, 0), "0/0");
}

TEST(FindBar, StepsWrapAroundAndSelectTheMatch) {
  Tab t("x1 x2 x3");
  t.find.find_open = true;
  t.find.find_query = "x";
  refresh_find_highlights(t.find, t.view, t.buffer);
  EXPECT_EQ(t.view.active_find_match, std::make_pair(std::size_t{0}, std::size_t{1}));
  // The matches start at 0, 3 and 6. Stepping moves off index 0 before selecting, so the first
  // step selects the second match.
  step_find_match(t.find, t.view, t.buffer, false);
  EXPECT_EQ(t.sel(), (ed::Selection{3, 4}));
  EXPECT_TRUE(t.view.reveal_caret_horizontally);
  step_find_match(t.find, t.view, t.buffer, false);
  step_find_match(t.find, t.view, t.buffer, false);
  EXPECT_EQ(t.find.find_index, 0u);  // Next on the last wraps to the first
  step_find_match(t.find, t.view, t.buffer, true);
  EXPECT_EQ(t.find.find_index, 2u);  // Previous on the first goes to the last
  EXPECT_EQ(find_counter_text(t.find, 3), "3/3");
  // The list shrinks under a stale index: the refresh starts over.
  ed::replace_range(t.buffer, 6, 8, "");
  refresh_find_highlights(t.find, t.view, t.buffer);
  EXPECT_EQ(t.find.find_index, 0u);
  // Closed bar: no highlights.
  t.find.find_open = false;
  refresh_find_highlights(t.find, t.view, t.buffer);
  EXPECT_TRUE(t.view.find_matches->empty());
  EXPECT_FALSE(t.view.active_find_match);
}

TEST(FindBar, TheTabsKeys) {
  Tab t("ab ab ab");
  // Builds a frame holding one key press, so each call below stands for a separate frame.
  auto press = [](InputKey key, InputMods mods = {}) {
    FrameInputList input;
    input.key_down(key, mods, false, [] { return std::string(); });
    return input;
  };
  t.find.find_query = "ab";
  handle_find_keys(t.find, t.view, t.buffer, press(InputKey::F3));
  EXPECT_EQ(t.sel(), ed::caret_at(0)) << "F3 with the bar closed does nothing";
  handle_find_keys(t.find, t.view, t.buffer, press(InputKey::F, {.ctrl = true}));
  EXPECT_TRUE(t.find.find_open);
  EXPECT_TRUE(t.find.find_focus);
  EXPECT_EQ(t.find.find_query, "ab");
  handle_find_keys(t.find, t.view, t.buffer, press(InputKey::G, {.ctrl = true}));
  EXPECT_TRUE(t.find.goto_open);
  // The open go-to row does not take F3 away from the find bar.
  handle_find_keys(t.find, t.view, t.buffer, press(InputKey::F3));
  EXPECT_EQ(t.sel(), (ed::Selection{3, 5}));
  handle_find_keys(t.find, t.view, t.buffer, press(InputKey::F3, {.shift = true}));
  EXPECT_EQ(t.sel(), (ed::Selection{0, 2}));
  // Shift is held to show that Escape closes both rows whatever the modifiers.
  handle_find_keys(t.find, t.view, t.buffer, press(InputKey::Escape, {.shift = true}));
  EXPECT_FALSE(t.find.find_open);
  EXPECT_FALSE(t.find.goto_open);
}

TEST(FindBar, ReplaceSelectsTheInsertedTextAndKeepsTheIndex) {
  Tab t("one two one");
  t.find.find_query = "one";
  t.find.replace_text = "three";
  // Chooses the second "one", at 8 to 11. The five characters of "three" then stand at 8 to 13,
  // which is the expected selection.
  t.find.find_index = 1;
  replace_current_match(t.find, t.view, t.buffer, *current_find_matches(t.find, t.buffer));
  EXPECT_EQ(t.text(), "one two three");
  EXPECT_EQ(t.sel(), (ed::Selection{8, 13}));
  EXPECT_EQ(t.find.find_index, 1u);
  ASSERT_TRUE(ed::undo(t.buffer));
  EXPECT_EQ(t.text(), "one two one");
}

TEST(FindBar, ReplaceAllIsOneUndoStepAndCarriesTheCarets) {
  // Empty replacement: every match goes; a caret inside one ends at its start.
  Tab t("xaax aa yaa");
  t.find.find_query = "aa";
  // The matches are 1 to 3, 5 to 7 and 9 to 11. Caret 2 lies inside the first and falls back to 1;
  // caret 11, at the end of the text, loses two characters for each match and ends at 5.
  t.view.cursors = {ed::Cursor{ed::caret_at(2), {}}, ed::Cursor{ed::caret_at(11), {}}};
  replace_all_matches(t.find, t.view, t.buffer, *current_find_matches(t.find, t.buffer));
  EXPECT_EQ(t.text(), "xx  y");
  EXPECT_EQ(t.view.cursors.size(), 2u);
  EXPECT_EQ(t.view.cursors[0].selection, ed::caret_at(1));
  EXPECT_EQ(t.view.cursors[1].selection, ed::caret_at(5));
  // One undo has to bring back all three matches, which shows that they were replaced in a single
  // group.
  ASSERT_TRUE(ed::undo(t.buffer));
  EXPECT_EQ(t.text(), "xaax aa yaa");

  // Longer replacement: a caret after the matches moves by the difference
  // for each match before it.
  Tab u("a-a-a end");
  u.find.find_query = "a";
  u.find.match_case = true;
  u.find.replace_text = "bbb";
  // Caret 9 is the end of the text. Each of the three matches before it grows by two characters,
  // giving 9 + 6 = 15.
  u.view.cursors = {ed::Cursor{ed::caret_at(9), {}}};
  replace_all_matches(u.find, u.view, u.buffer, *current_find_matches(u.find, u.buffer));
  EXPECT_EQ(u.text(), "bbb-bbb-bbb end");
  EXPECT_EQ(u.sel(), ed::caret_at(15));

  // An empty query replaces nothing.
  Tab w("abc");
  // The list passed in is deliberately not empty, so it is the empty query alone that stops the
  // replacement.
  replace_all_matches(w.find, w.view, w.buffer, ed::FindMatches{{0, 1}});
  EXPECT_EQ(w.text(), "abc");
}

TEST(FindBar, GoToLineReadsOnlyPlainNumbers) {
  struct Row {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // The last two rows lie on either side of the overflow limit: UINT64_MAX is read, and one more
  // gives no value instead of wrapping round to 0.
  for (const Row& r : {Row{"0", 0}, Row{"+7", 7}, Row{" 12 ", 12}, Row{"99999", 99999}, Row{"-3", {}},
                       Row{"3a", {}}, Row{"+", {}}, Row{"-", {}}, Row{"", {}}, Row{"   ", {}},
                       Row{"18446744073709551615", UINT64_MAX}, Row{"18446744073709551616", {}}}) {
    EXPECT_EQ(parse_goto_line(r.text), r.value) << "'" << r.text << "'";
  }
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "line\n";
  // Drops the final line break, which would otherwise add an empty 41st line; the last line then
  // has index 39, where "99999" is expected to land.
  forty.pop_back();
  struct Go {
    std::string text;
    // Counted from 0, while the typed number counts from 1: "+7" expects 6. Both "0" and "1" would
    // mean the first line.
    std::optional<std::size_t> line;  // none: the caret stays
    bool stays_open;
  };
  for (const Go& g : {Go{"0", 0, false}, Go{"+7", 6, false}, Go{" 12 ", 11, false}, Go{"99999", 39, false},
                      Go{"-3", {}, false}, Go{"3a", {}, false}, Go{"+", {}, false}, Go{"  ", {}, true}}) {
    Tab t(forty);
    // Starts at 2, which is not the start of a line, so a caret left alone differs from one sent
    // to the first line.
    t.view.cursors = {ed::Cursor{ed::caret_at(2), {}}};
    t.find.goto_open = true;
    t.find.goto_text = g.text;
    act_goto_line(t.find, t.view, t.buffer);
    // Text that is not a number still closes the row and empties the field, without moving the
    // caret; only blank text leaves the row open and the field as typed.
    EXPECT_EQ(t.find.goto_open, g.stays_open) << g.text;
    EXPECT_EQ(t.find.goto_text.empty(), !g.stays_open) << g.text;
    EXPECT_EQ(t.sel().head, g.line ? ed::line_start(t.buffer, *g.line) : 2u) << g.text;
  }
}

}  // namespace
}  // namespace mossvane
