#include "base/rope.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.hpp"

namespace mossvane {
namespace {

// The plain-string model of a rope: chars, line starts and breaks as the rope
// is meant to count them.
struct Model {
  std::string text;

  std::vector<std::size_t> char_starts() const {  // byte offset of each char, plus the end
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!utf8_is_continuation(static_cast<unsigned char>(text[i]))) out.push_back(i);
    out.push_back(text.size());
    return out;
  }
  // Char index where each line starts.
  std::vector<std::size_t> line_starts() const {
    std::vector<std::size_t> starts{0};
    std::size_t pos = 0;
    std::size_t ci = 0;
    while (pos < text.size()) {
      const char32_t c = utf8_decode_next(text, pos).value_or(0xFFFD);
      ++ci;
      if (c == U'\r' && pos < text.size() && text[pos] == '\n') continue;
      if (is_line_break_char(c)) starts.push_back(ci);
    }
    return starts;
  }
};

void expect_same(const Rope& rope, const Model& model) {
  ASSERT_EQ(rope.to_string(), model.text);
  const auto starts = model.char_starts();
  const std::size_t chars = starts.size() - 1;
  ASSERT_EQ(rope.len_chars(), chars);
  ASSERT_EQ(rope.len_bytes(), model.text.size());
  const auto lines = model.line_starts();
  ASSERT_EQ(rope.len_lines(), lines.size());
  for (std::size_t l = 0; l < lines.size(); ++l) ASSERT_EQ(rope.line_to_char(l), lines[l]) << "line " << l;
  ASSERT_EQ(rope.line_to_char(lines.size()), chars);
  // Lines' texts, their endings included (a spread of them on long texts).
  for (std::size_t l = 0; l < lines.size(); l += 1 + lines.size() / 300) {
    const std::size_t b0 = starts[lines[l]];
    const std::size_t b1 = l + 1 < lines.size() ? starts[lines[l + 1]] : model.text.size();
    ASSERT_EQ(rope.line(l), model.text.substr(b0, b1 - b0)) << "line " << l;
  }
  ASSERT_EQ(rope.line(lines.size()), "");
  // Spot checks of char -> line and char -> byte.
  for (std::size_t ci = 0; ci <= chars; ci += 1 + chars / 50) {
    const auto it = std::upper_bound(lines.begin(), lines.end(), ci);
    ASSERT_EQ(rope.char_to_line(ci), static_cast<std::size_t>(it - lines.begin()) - 1) << "char " << ci;
    ASSERT_EQ(rope.char_to_byte(ci), starts[ci]);
  }
}

TEST(Rope, CountsEveryKindOfLineBreak) {
  struct Row {
    const char* text;
    std::size_t lines;
    std::size_t line1_start;
  };
  const std::vector<Row> rows = {
      {"", 1, 0},
      {"a\nb", 2, 2},
      {"a\r\nb", 2, 3},
      {"a\rb", 2, 2},
      {"a\vb", 2, 2},
      {"a\fb", 2, 2},
      {"a\xC2\x85"
       "b",
       2, 2},
      {"a\xE2\x80\xA8"
       "b",
       2, 2},
      {"a\xE2\x80\xA9"
       "b",
       2, 2},
      {"\r\r\n\n", 4, 1},
      {"abc\n", 2, 4},
  };
  for (const auto& row : rows) {
    const Rope rope(row.text);
    EXPECT_EQ(rope.len_lines(), row.lines) << row.text;
    if (row.lines > 1) {
      EXPECT_EQ(rope.line_to_char(1), row.line1_start) << row.text;
    }
  }
  const Rope crlf("a\r\nb");
  EXPECT_EQ(crlf.char_to_line(2), 0u);  // the LF of a CR LF is on the CR's line
  EXPECT_EQ(crlf.char_to_line(3), 1u);
  EXPECT_EQ(crlf.line(0), "a\r\n");
}

TEST(Rope, SplittingACrLfByInsertingAndJoiningItByRemoving) {
  Rope rope("a\r\nb");
  rope.insert(2, "x");
  EXPECT_EQ(rope.len_lines(), 3u);  // "a\r" "x\n" "b"
  rope.remove(2, 3);
  EXPECT_EQ(rope.len_lines(), 2u);
  EXPECT_EQ(rope.to_string(), "a\r\nb");
}

TEST(Rope, CrLfAcrossChunkSeamsStaysOneBreak) {
  // A long text is cut into chunks of a few kilobytes; these edits put the
  // CR and the LF on both sides of a cut, where counting them apart would
  // give two breaks.
  std::vector<std::size_t> cuts = {1, 100, 1000, 2000, 4000, 5000};
  for (std::size_t cut = 3060; cut < 3085; ++cut) cuts.push_back(cut);
  for (const std::size_t cut : cuts) {
    Rope joined_by_insert(std::string(cut, 'x') + "\n" + std::string(6000, 'z'));
    joined_by_insert.insert(cut, "\r");
    ASSERT_EQ(joined_by_insert.len_lines(), 2u) << cut;
    ASSERT_EQ(joined_by_insert.line_to_char(1), cut + 2);
    ASSERT_EQ(joined_by_insert.char_to_line(cut + 1), 0u);

    Rope joined_by_remove(std::string(cut - 1, 'x') + "\ry\n" + std::string(6000, 'z'));
    ASSERT_EQ(joined_by_remove.len_lines(), 3u);
    joined_by_remove.remove(cut, cut + 1);
    ASSERT_EQ(joined_by_remove.len_lines(), 2u) << cut;
    ASSERT_EQ(joined_by_remove.line_to_char(1), cut + 1);
  }
}

TEST(Rope, InvalidUtf8IsRepaired) {
  Rope rope(
      "a\xFF"
      "b");
  EXPECT_EQ(rope.to_string(),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(rope.len_chars(), 3u);
}

TEST(Rope, ClampsOutOfRangePositions) {
  Rope rope("abc");
  rope.insert(99, "d");
  rope.remove(10, 20);
  rope.remove(2, 1);
  EXPECT_EQ(rope.to_string(), "abcd");
  EXPECT_EQ(rope.char_at(99), 0u);
  EXPECT_EQ(rope.slice(2, 99), "cd");
  EXPECT_EQ(rope.line(5), "");
}

// Random edits of all sizes against a plain string, with snapshots taken on
// the way that must never change afterwards.
TEST(Rope, MatchesAPlainStringUnderRandomEdits) {
  std::mt19937 rng(12345);
  const std::vector<std::string> pieces = {"a",           "bc", "\n", "\r",       "\r\n",         "é",
                                           "😀",           "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "word ",
                                           "\xE2\x80\xA9"};
  Model model;
  Rope rope;
  std::vector<std::pair<Rope, std::string>> snapshots;
  for (int step = 0; step < 3000; ++step) {
    const std::size_t chars = rope.len_chars();
    const int op = static_cast<int>(rng() % 10);
    if (op < 6 || chars == 0) {
      std::string text;
      const int n = (rng() % 40 == 0) ? 2000 : 1 + static_cast<int>(rng() % 4);
      for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
      const std::size_t at = rng() % (chars + 1);
      rope.insert(at, text);
      model.text.insert(utf8_byte_offset(model.text, at), text);
    } else {
      const std::size_t a = rng() % (chars + 1);
      const std::size_t len = (rng() % 40 == 0) ? 5000 : rng() % 8;
      const std::size_t b = std::min(chars, a + len);
      rope.remove(a, b);
      const std::size_t ba = utf8_byte_offset(model.text, a);
      model.text.erase(ba, utf8_byte_offset(model.text, b) - ba);
    }
    if (step % 97 == 0) snapshots.emplace_back(rope, model.text);
    if (step % 100 == 0) {
      ASSERT_NO_FATAL_FAILURE(expect_same(rope, model)) << "step " << step;
    }
  }
  ASSERT_NO_FATAL_FAILURE(expect_same(rope, model));
  for (const auto& [snap, text] : snapshots) EXPECT_EQ(snap.to_string(), text);
}

// Plain ASCII text over many leaves, with every ASCII break, tabs and runs
// of long lines and empty ones: the lines are found where the model finds
// them, before and after edits.
TEST(Rope, LinesOfLongAsciiTextMatchThePlainString) {
  std::mt19937 rng(777);
  const std::vector<std::string> pieces = {"fn add(a: i32) -> i32 {", "\tlet x = 1;", "\n", "\n\n", "\r\n",
                                           "\r",  "\v", "\f", "        ", std::string(300, 'x')};
  Model model;
  for (int k = 0; k < 6000; ++k) model.text += pieces[rng() % pieces.size()];
  Rope rope(model.text);
  ASSERT_NO_FATAL_FAILURE(expect_same(rope, model));
  for (int step = 0; step < 200; ++step) {
    const std::string text = pieces[rng() % pieces.size()];
    const std::size_t at = rng() % (model.text.size() + 1);
    // Inside a CR LF the model would split it as the rope does; keep clear.
    if (at > 0 && at < model.text.size() && model.text[at - 1] == '\r' && model.text[at] == '\n') continue;
    rope.insert(at, text);
    model.text.insert(at, text);
  }
  ASSERT_NO_FATAL_FAILURE(expect_same(rope, model));
}

// Between a copy and the text edited after it: every line outside the
// ranges reads the same in both, each edited line lies in a range, and
// lines that moved give none.
TEST(Rope, ChangedLinesCoverEveryEditAndNothingElseChanges) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + (i % 5 == 0 ? "\r\n" : "\n");
  const Rope before(text);
  std::mt19937 rng(99);
  for (int round = 0; round < 8; ++round) {
    Rope after = before;
    std::vector<std::size_t> edited;
    const int edits = 1 + round % 4;
    for (int e = 0; e < edits; ++e) {
      const std::size_t line = rng() % after.len_lines();
      after.insert(after.line_to_char(line) + 1, round % 2 ? "é x" : "word ");
      edited.push_back(line);
    }
    const auto ranges = Rope::changed_lines(before, after);
    ASSERT_TRUE(ranges.has_value());
    const auto inside = [&](std::size_t line) {
      for (const Rope::LineRange& r : *ranges)
        if (r.first <= line && line <= r.last) return true;
      return false;
    };
    for (std::size_t line : edited) EXPECT_TRUE(inside(line)) << "edited line " << line;
    for (std::size_t line = 0; line < after.len_lines(); ++line) {
      if (!inside(line)) {
        ASSERT_EQ(after.line(line), before.line(line)) << "line " << line;
      }
    }
    // A copy untouched, and a copy read apart from its text.
    EXPECT_EQ(Rope::changed_lines(before, before), std::vector<Rope::LineRange>{});
  }
  Rope moved = before;
  moved.insert(moved.line_to_char(10), "\n");
  EXPECT_FALSE(Rope::changed_lines(before, moved).has_value());
  moved.remove(moved.line_to_char(15000), moved.line_to_char(15001));
  EXPECT_EQ(moved.len_lines(), before.len_lines());
  EXPECT_FALSE(Rope::changed_lines(before, moved).has_value());
  // Two texts built apart share nothing: all of it may differ.
  const auto apart = Rope::changed_lines(before, Rope(text));
  ASSERT_TRUE(apart.has_value());
  ASSERT_EQ(apart->size(), 1u);
  EXPECT_EQ(apart->front(), (Rope::LineRange{0, before.len_lines() - 1}));
}

TEST(Rope, SnapshotsAreReadableFromAnotherThreadWhileTheOwnerEdits) {
  Rope rope(std::string(200000, 'a'));
  const Rope snapshot = rope;
  std::thread reader([snapshot] {
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(snapshot.len_chars(), 200000u);
      EXPECT_EQ(snapshot.to_string(), std::string(200000, 'a'));
    }
  });
  for (int i = 0; i < 20000; ++i) rope.insert(static_cast<std::size_t>(i * 7) % rope.len_chars(), "b");
  reader.join();
  EXPECT_EQ(rope.len_chars(), 220000u);
  EXPECT_EQ(snapshot.len_chars(), 200000u);
}

TEST(Rope, TextCountsMatchTheByteRuleOnLongInput) {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "é😀a\r\n";
  const RopeTextCounts counts = rope_text_counts(s);
  EXPECT_EQ(counts.chars, 40u * 5);
  EXPECT_EQ(counts.breaks, 40u);
}

}  // namespace
}  // namespace mossvane
