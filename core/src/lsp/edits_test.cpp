/*
 * Checks how language-server data becomes ranges, edits, paths and symbols, mostly through tables
 * of input and expected result. The edit tests follow one path: JSON is read into LspTextEdit
 * values, then prepare_text_edits turns their line and character pairs into sorted char-index
 * spans over a given text. A lone range is read strictly, while an edit list is read leniently,
 * with zeros and empty text for unusable values. The tests share no state.
 */
#include "lsp/edits.hpp"

#include <gtest/gtest.h>

namespace mossvane::lsp {
namespace {

TEST(LspRange, ReadsOnlyFourNonNegativeIntegers) {
  const Json good = Json::parse(R"({"start":{"line":1,"character":2},"end":{"line":3,"character":4}})");
  EXPECT_EQ(parse_lsp_range(&good), (LspRange{1, 2, 3, 4}));
  // Rows break the shape in different ways: a missing character, a negative or fractional number,
  // an array where an object belongs, or a value that is no object at all.
  for (const char* bad : {R"({"start":{"line":1,"character":2},"end":{"line":1}})",
                          R"({"start":{"line":1,"character":-1},"end":{"line":1,"character":2}})",
                          R"({"start":{"line":1,"character":2.5},"end":{"line":1,"character":2}})",
                          R"({"start":[],"end":{"line":1,"character":2}})", R"(null)", R"([1,2])"}) {
    const Json value = Json::parse(bad);
    EXPECT_FALSE(parse_lsp_range(&value).has_value()) << bad;
  }
  EXPECT_FALSE(parse_lsp_range(nullptr).has_value());
}

TEST(LspPosition, ToCharIndexInPlainText) {
  struct Row {
    const char* text;
    std::uint32_t line;
    std::uint32_t character;
    std::size_t index;
  };
  // Characters count UTF-16 units while the result counts code points: 😀 takes two units, so
  // character 2 gives index 1 and character 3 gives 2; character 1, inside the pair, lands after
  // it. A character past its line stops before the line end, CR included, and a line past the text
  // gives the text's end.
  const std::vector<Row> rows = {
      {"ab\ncd", 1, 0, 3}, {"ab\ncd", 1, 99, 5}, {"ab\ncd", 7, 0, 5}, {"a\r\nb", 0, 5, 1}, {"😀x", 0, 1, 1},
      {"😀x", 0, 2, 1},     {"😀x", 0, 3, 2},      {"", 3, 3, 0},       {"é\nü", 1, 1, 3},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(lsp_position_to_char_index(row.text, row.line, row.character), row.index)
        << row.text << " " << row.line << ":" << row.character;
  }
}

TEST(LspTextEdits, ParseLeniently) {
  // A range with no end at all fails the whole list, unlike an end that is present but empty,
  // which reads as 0:0.
  EXPECT_EQ(parse_text_edits(Json::parse(R"([{"range":{"start":{"line":1}}}])")).error(),
            WorkspaceEditError::InvalidUri);
  const auto empty_objects = parse_text_edits(Json::parse(R"([{"range":{"start":{},"end":{}}}])"));
  ASSERT_TRUE(empty_objects);
  ASSERT_EQ(empty_objects->size(), 1u);
  EXPECT_EQ(empty_objects->front(), (LspTextEdit{"", LspRange{0, 0, 0, 0}}));
  const auto not_a_list = parse_text_edits(Json::parse(R"({"range":1})"));
  ASSERT_TRUE(not_a_list);
  EXPECT_TRUE(not_a_list->empty());
  const auto two = parse_text_edits(Json::parse(
      R"([{"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":-2}},"newText":"x"},
          {"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":0}},"newText":7}])"));
  ASSERT_TRUE(two);
  // The negative character became 0, which puts the end before the start. Parsing keeps that
  // order; prepare_text_edits is what swaps it.
  EXPECT_EQ((*two)[0], (LspTextEdit{"x", LspRange{0, 1, 0, 0}}));
  EXPECT_EQ((*two)[1], (LspTextEdit{"", LspRange{2, 0, 2, 0}}));
}

LspTextEdit edit_chars(std::uint32_t a, std::uint32_t b, std::string text = "") {
  return LspTextEdit{std::move(text), LspRange{0, a, 0, b}};
}

TEST(LspTextEdits, PrepareSortsAndRefusesOverlaps) {
  const std::string text = "0123456789";
  const auto touching = prepare_text_edits(text, {edit_chars(8, 9), edit_chars(5, 8)});
  ASSERT_TRUE(touching);
  // Ends are exclusive: 5-8 and 8-9 meet without sharing a char, whereas 5-8 and 7-9 below both
  // cover 7.
  EXPECT_EQ(*touching, (std::vector<PreparedEdit>{{5, 8, ""}, {8, 9, ""}}));
  EXPECT_EQ(prepare_text_edits(text, {edit_chars(5, 8), edit_chars(7, 9)}).error(),
            WorkspaceEditError::OverlappingEdits);
  const auto inserts = prepare_text_edits(text, {edit_chars(4, 4, "A"), edit_chars(4, 4, "B")});
  ASSERT_TRUE(inserts);
  // Inserts at one place do not overlap and must keep the order given, or the text would read BA.
  EXPECT_EQ(*inserts, (std::vector<PreparedEdit>{{4, 4, "A"}, {4, 4, "B"}}));
  const auto reversed = prepare_text_edits(text, {edit_chars(6, 2, "r")});
  ASSERT_TRUE(reversed);
  EXPECT_EQ(*reversed, (std::vector<PreparedEdit>{{2, 6, "r"}}));
  EXPECT_TRUE(prepare_text_edits(text, {})->empty());
}

TEST(LspTextEdits, PreparedPositionsAreThoseOfTheTextWalk) {
  // CRLF line ends, a surrogate pair, an empty last line and lines past it.
  const std::string text = "a\xC3\xA9\r\n\xF0\x9F\x98\x80" "b\n\nlast";
  for (std::uint32_t line = 0; line < 6; ++line) {
    for (std::uint32_t character = 0; character < 7; ++character) {
      const auto prepared = prepare_text_edits(text, {LspTextEdit{"", LspRange{line, character, line, character}}});
      ASSERT_TRUE(prepared);
      EXPECT_EQ(prepared->front().start, lsp_position_to_char_index(text, line, character)) << line << ":" << character;
    }
  }
}

TEST(FileUri, RoundTripsPathsServersSend) {
  EXPECT_EQ(path_to_uri("/home/a b"), "file:///home/a%20b");
  EXPECT_EQ(path_to_uri("/tmp/50% #1?.txt"), "file:///tmp/50%25%20%231%3F.txt");
  EXPECT_EQ(uri_to_path("file:///tmp/50%25%20%231%3F.txt"), std::filesystem::path("/tmp/50% #1?.txt"));
  EXPECT_EQ(path_to_uri("C:\\x"), "file://C:/x");
  struct Row {
    const char* uri;
    std::optional<std::string> path;
  };
  // An empty optional means the URI must be refused. The scheme is matched in lower case, and a
  // localhost host is dropped from the path.
  const std::vector<Row> rows = {
      {"file:///x%5By", "/x[y"},        // every escape is decoded
      {"file:///a%2Bb%40c", "/a+b@c"},  // "+" and "@" as servers write them
      {"file:///caf%C3%A9.txt", "/café.txt"},
      {"file:///caf%c3%a9.txt", "/café.txt"},
      {"file:///café.txt", "/café.txt"},
      {"file://localhost/etc/x", "/etc/x"},
      {"file:///100%", "/100%"},        // a lone "%" stays
      {"file:///a%00b", std::nullopt},  // NUL
      {"file:///a%C3", std::nullopt},   // invalid UTF-8
      {"File:///x", std::nullopt},
      {"file://", std::nullopt},
      {"http://x/y", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto path = uri_to_path(row.uri);
    if (row.path) {
      ASSERT_TRUE(path.has_value()) << row.uri;
      EXPECT_EQ(path->string(), *row.path) << row.uri;
    } else {
      EXPECT_FALSE(path.has_value()) << row.uri;
    }
  }
}

TEST(SymbolAtCursor, FindsTheIdentifierAroundOrBeforeTheColumn) {
  struct Row {
    const char* line;
    std::size_t column;
    const char* symbol;
  };
  // Column 3 of foo.bar is the dot, so the name ending there is taken. In "a é" neither the é nor
  // the space before it belongs to a name, which gives an empty result.
  const std::vector<Row> rows = {
      {"foo.bar", 3, "foo"}, {"foo.bar", 4, "bar"}, {"foo.bar", 99, "bar"},    {"foo.bar", 0, "foo"},
      {"a é", 2, ""},        {"", 0, ""},           {"$el_1 + x", 2, "$el_1"}, {"  ", 1, ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(symbol_at_cursor(row.line, row.column), row.symbol) << row.line << row.column;
}

TEST(WorkspaceEditError, ReasonTexts) {
  EXPECT_EQ(edit_failure_reason(WorkspaceEditError::InvalidUri), "invalid uri");
  EXPECT_EQ(edit_failure_reason(WorkspaceEditError::UriOutsideWorkspace), "uri outside workspace");
  EXPECT_EQ(edit_failure_reason(WorkspaceEditError::ServerCommandNotExecuted),
            "server command is not executed");
  EXPECT_EQ(edit_failure_reason(WorkspaceEditError::Io), "io");
}

}  // namespace
}  // namespace mossvane::lsp
