/*
 * Tests the highlighting tables and text helpers in two ways: against fixed rows of expected
 * answers, and against slower independent references. The rope supplies the expected line starts,
 * a parse from scratch the expected syntax tree, and a byte-by-byte count the expected row and
 * column. The random test at the end chains line_start_bytes, text_edit_between and
 * moved_line_start_bytes, so a failure there can come from any of the three.
 */
#include "editor/highlight_languages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rope.hpp"
#include "syntax/languages.hpp"

namespace mossvane::editor {
namespace {

TEST(HighlightLanguages, NamesMapExactlyToCanonicalLanguages) {
  struct Row {
    std::string_view given;
    std::optional<std::string_view> canonical;
  };
  // "RS", "Rust" and "rs " must give none because the lookup neither folds case nor trims.
  const Row rows[] = {
      {"RS", std::nullopt},   {"rs", "rust"},        {"xml", "html"},       {"h", "c"},
      {"c++", "cpp"},         {"golang", "go"},      {"jsonc", "json"},     {"inline", "markdown_inline"},
      {"Rust", std::nullopt}, {"mdown", "markdown"}, {"rs ", std::nullopt}, {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(language_for_name(row.given), row.canonical) << row.given;
}

TEST(HighlightLanguages, PlainQueryLanguagesGiveGrammarAndQuery) {
  auto xml = highlight_query_for_language("xml");
  EXPECT_FALSE(xml.has_value()) << "html needs injections";
  EXPECT_FALSE(highlight_query_for_language("md").has_value());
  // An extension is resolved to its language first, so "h" answers with the name and grammar of
  // "c".
  auto header = highlight_query_for_language("h");
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->name, "c");
  EXPECT_EQ(header->grammar, language_by_name("c"));
  auto cpp = highlight_query_for_language("hpp");
  ASSERT_TRUE(cpp.has_value());
  // The C++ query builds on the C query's patterns.
  EXPECT_NE(cpp->query.find("(primitive_type) @type"), std::string::npos);
  // Compiling each query against its own grammar ties the two together: a tree-sitter query that
  // names a node kind its grammar lacks does not compile.
  for (std::string_view name : {"c", "cpp", "go", "css", "tsx", "rust", "json", "toml", "yaml", "bash",
                                "python", "javascript", "typescript"}) {
    auto language = highlight_query_for_language(name);
    ASSERT_TRUE(language.has_value()) << name;
    EXPECT_TRUE(SyntaxQuery::compile(language->grammar, language->query).has_value()) << name;
  }
}

TEST(HighlightLanguages, CaptureColoursFallBackAtDots) {
  struct Row {
    std::string_view capture;
    std::optional<HighlightColor> dark;
  };
  // A row expecting nullopt needs both the full name and every prefix cut at a dot to lack a
  // colour, so "punctuation" must have none either. The highlight thread skips such captures,
  // leaving the text with whatever colour an enclosing capture gave it.
  const Row rows[] = {
      {"string.special.key", rgb(0xCE9178)},
      {"comment.documentation", rgb(0x6A9955)},
      {"function.method", rgb(0xDCDCAA)},
      {"tag.error", rgb(0x569CD6)},
      {"punctuation.bracket", std::nullopt},
      {"variable", std::nullopt},
      {"operator", std::nullopt},
      {"text.emphasis", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(capture_color_with_fallback(row.capture, true), row.dark) << row.capture;
  // The exact lookup does not cut at dots, so the name that found a colour by fallback above finds
  // none here.
  EXPECT_EQ(capture_color("string.special.key", true), std::nullopt);
  EXPECT_EQ(capture_color("tag", true), rgb(0x569CD6));
  EXPECT_EQ(capture_color("tag", false), rgb(0x800000));
  EXPECT_EQ(capture_color("keyword", false), rgb(0x0000FF));
}

TEST(HighlightLanguages, PaletteHasAColourForEveryRecognisedName) {
  auto dark = highlight_palette(true);
  auto light = highlight_palette(false);
  for (std::size_t i = 0; i < kRecognisedHighlightCount; ++i) {
    // The right side is an optional, which equals a colour only when it holds one. A recognised
    // name without a row in the theme therefore fails here, although highlight_palette would fill
    // in the plain foreground.
    EXPECT_EQ(dark[i], capture_color(kRecognisedHighlightNames[i], true)) << kRecognisedHighlightNames[i];
    EXPECT_EQ(light[i], capture_color(kRecognisedHighlightNames[i], false)) << kRecognisedHighlightNames[i];
  }
  EXPECT_EQ(kRecognisedHighlightNames.front(), "attribute");
  EXPECT_EQ(kRecognisedHighlightNames.back(), "text.reference");
}

TEST(HighlightLanguages, ByteToPointCountsNewlines) {
  EXPECT_EQ(byte_to_point("ab\ncd\nef", 0), (TextPoint{0, 0}));
  EXPECT_EQ(byte_to_point("ab\ncd\nef", 2), (TextPoint{0, 2}));
  EXPECT_EQ(byte_to_point("ab\ncd\nef", 3), (TextPoint{1, 0}));
  EXPECT_EQ(byte_to_point("ab\ncd\nef", 7), (TextPoint{2, 1}));
  // Columns and offsets count bytes: é takes two, so the line break is byte 2 and offset 3 opens
  // row 1.
  EXPECT_EQ(byte_to_point("é\nx", 3), (TextPoint{1, 0}));
  // Longer texts are counted a word at a time; every offset agrees with a
  // count one byte at a time, whatever the bytes around the breaks.
  std::string text;
  // Runs of 0 to 10 letters shift the breaks across word positions. The bytes between them are
  // near misses: 0x8A is a line feed with the top bit set and 0x0B is one above it, and neither
  // may count as a row.
  for (int i = 0; i < 50; ++i)
    text +=
        std::string(static_cast<std::size_t>(i % 11), static_cast<char>('a' + i % 26)) + "\n\x8a\x0b\xff\n";
  TextPoint expected;
  for (std::size_t offset = 0; offset <= text.size(); ++offset) {
    ASSERT_EQ(byte_to_point(text, offset), expected) << offset;
    // Leaves `expected` at the point of the text's end, which the clamping check below reuses.
    // Going on would count the string's terminating null as one more column.
    if (offset == text.size()) break;
    if (text[offset] == '\n') {
      expected = TextPoint{expected.row + 1, 0};
    } else {
      ++expected.column;
    }
  }
  EXPECT_EQ(byte_to_point(text, text.size() + 5), expected) << "clamped to the text";
}

TEST(HighlightLanguages, LineStartsFollowTheRopesLines) {
  const std::string texts[] = {
      "",
      "a\nb",
      "a\r\nb\rc\n",
      "x\vy\fz\xC2\x85w\xE2\x80\xA8v\xE2\x80\xA9u",
      "\r\r\n\n",
      "é\xE2\x80\xA6\n",  // an ellipsis shares the line separator's first bytes
  };
  for (const std::string& text : texts) {
    Rope rope(text);
    std::vector<std::size_t> expected;
    for (std::size_t line = 0; line < rope.len_lines(); ++line) {
      // For "a\r\nb\rc\n" this gives 0, 3, 5 and 7: CR LF is one break, the lone CR another, and
      // the final LF opens an empty last line.
      expected.push_back(rope.char_to_byte(rope.line_to_char(line)));
    }
    EXPECT_EQ(line_start_bytes(text), expected) << text;
  }
}

TEST(HighlightLanguages, EditsCoverOnlyTheChangedCharacters) {
  struct Row {
    std::string_view before;
    std::string_view after;
    TextEdit edit;
  };
  // The prefix and suffix may not overlap. In "aaa" to "aaaa" the prefix takes all three old
  // bytes, leaving no suffix, hence {3, 3, 4}.
  const Row rows[] = {
      // One character inserted mid-file: old end equals start, new end one later.
      {"fn main() {}\n", "fn mXDain() {}\n", {4, 4, 6}},
      {"let a = 1;", "let ab = 1;", {5, 5, 6}},
      // é (C3 A9) replaced by è (C3 A8): the edit starts at the shared first byte.
      {"x = \"é\";", "x = \"è\";", {5, 7, 7}},
      // An append: the edit starts at the old length with no suffix.
      {"abc", "abcdef", {3, 3, 6}},
      {"abcdef", "abc", {3, 6, 3}},
      {"aaa", "aaaa", {3, 3, 4}},
  };
  const std::string long_before = std::string(700, 'p') + "é" + std::string(900, 's');
  const std::string long_after = std::string(700, 'p') + "è" + std::string(900, 's');
  // Against 1024 p's the prefix stops at the X after 512 and the suffix at the Y after 256, so the
  // old end is 1024 - 256 = 768 and the new end 770 - 256 = 514.
  const std::string long_inserted = std::string(512, 'p') + "XY" + std::string(256, 'p');
  const std::string ps(1024, 'p'), qs(300, 'q'), qrs = qs + std::string(600, 'r'),
                                                 rqs = std::string(600, 'r') + qs;
  const Row long_rows[] = {
      // Long shared runs on both sides, compared block by block.
      {long_before, long_after, {700, 702, 702}},
      {ps, long_inserted, {512, 768, 514}},
      {qs, qrs, {300, 300, 900}},
      {rqs, qs, {0, 600, 0}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text_edit_between(row.before, row.after), row.edit) << row.before << " -> " << row.after;
  }
  for (const Row& row : long_rows) EXPECT_EQ(text_edit_between(row.before, row.after), row.edit);
}

TEST(HighlightLanguages, IncrementalReparseMatchesAFreshParse) {
  const TSLanguage* rust = language_by_name("rust");
  auto parser = new_parser(rust);
  ASSERT_TRUE(parser.has_value());
  // The steps cover a change inside one character, an insertion, an append, a deletion from the
  // front and an unchanged text.
  const std::string texts[] = {
      "fn main() { let s = \"é\"; }\n",
      "fn main() { let s = \"è\"; }\n",
      "fn main() { let s = \"è\"; let t = 2; }\n",
      "fn main() { let s = \"è\"; let t = 2; }\nfn other() {}\n",
      "fn other() {}\n",
      "fn other() {}\n",
  };
  Reparsed state{nullptr, ""};
  for (const std::string& text : texts) {
    // The tree and the text it was parsed from must go in together. The view of state.text stays
    // valid through the call, since `state` is assigned only after it returns.
    state = reparse_incremental(parser.value().get(), std::move(state.tree), state.text, text);
    ASSERT_NE(state.tree, nullptr);
    EXPECT_EQ(state.text, text);
    TsTreePtr fresh = parse_text(rust, text);
    EXPECT_EQ(syntax_tree_sexp(state.tree.get()), syntax_tree_sexp(fresh.get())) << text;
  }
}

TEST(HighlightLanguages, MovedLineStartsMatchAFreshCount) {
  // Random edits of texts made of every kind of line break (a "\r" that an
  // edit may join to a following "\n" or part from it, NEL, LS, VT) and
  // multi-byte letters: the starts carried over the edit equal those
  // counted afresh.
  const std::string_view pieces[] = {"a",        "bc",           "\n",   "\r",      "\r\n",
                                     "\xc2\x85", "\xe2\x80\xa8", "\x0b", "\xc3\xa9"};
  // A fixed seed makes every run repeat the same texts, so a reported run number can be
  // reproduced.
  std::uint32_t seed = 7;
  const auto next = [&seed](std::size_t bound) {
    // Unsigned arithmetic wraps by definition. The shift below drops the low bits, which repeat
    // after short periods in this kind of generator.
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 8) % bound);
  };
  const auto random_text = [&](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += pieces[next(std::size(pieces))];
    return text;
  };
  for (int run = 0; run < 3000; ++run) {
    const std::string before = random_text(next(12));
    // Cut on character boundaries: the pieces' own boundaries are among them.
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i <= before.size(); ++i) {
      // Bytes of the form 10xxxxxx continue a character and are no place to cut. A cut between
      // "\r" and "\n" is allowed, and wanted.
      if (i == before.size() || (static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) cuts.push_back(i);
    }
    std::size_t from = cuts[next(cuts.size())];
    std::size_t to = cuts[next(cuts.size())];
    if (from > to) std::swap(from, to);
    // With no pieces inserted this is a deletion, or no change at all when both cuts coincide.
    const std::string after = before.substr(0, from) + random_text(next(3)) + before.substr(to);
    const TextEdit edit = text_edit_between(before, after);
    // Putting "\n" after the "\r" of "\rbc" gives the edit {1, 1, 2}: the old start at 1, right
    // where the edit begins, must vanish, turning {0, 1} into {0, 2}.
    EXPECT_EQ(moved_line_start_bytes(line_start_bytes(before), edit, after), line_start_bytes(after))
        << "run " << run;
  }
}

}  // namespace
}  // namespace mossvane::editor
