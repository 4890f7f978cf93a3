/*
 * Tests the JSON string escapes in both directions. Table rows drive the single-escape decoder and
 * the whole-string reader, checking the text produced, the final position and the failure details.
 * Other tests tie the same code to its neighbours: the record reader's error messages must carry
 * the right columns, and quoted output must equal what `dump_json` writes for the same text.
 */
#include "base/json_escape.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace mossvane {
namespace {

using json_escape::Failure;

TEST(JsonEscape, DecodesEveryEscape) {
  struct Row {
    std::string_view text;
    std::string decoded;
    std::size_t end;
  };
  // `end` is the position after one escape. Rows with trailing characters show that decoding stops
  // there: `\b\f` yields only the backspace and ends at 2, while a surrogate pair is consumed
  // whole and ends at 12.
  const Row rows[] = {
      {R"(\"x)", "\"", 2},
      {R"(\\)", "\\", 2},
      {R"(\/)", "/", 2},
      {R"(\b\f)", "\b", 2},
      {R"(\f)", "\f", 2},
      {R"(\n)", "\n", 2},
      {R"(\r)", "\r", 2},
      {R"(\t)", "\t", 2},
      {R"(\u00e9!)", "\xC3\xA9", 6},
      {R"(\u20AC)", "\xE2\x82\xAC", 6},
      {R"(\ud83d\ude00.)", "\xF0\x9F\x98\x80", 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Text already present shows that `decode` appends rather than replaces.
    std::string out = "<";
    std::size_t pos = 0;
    EXPECT_FALSE(json_escape::decode(row.text, pos, out).has_value());
    EXPECT_EQ(out, "<" + row.decoded);
    EXPECT_EQ(pos, row.end);
  }
}

TEST(JsonEscape, FailuresSayWhereTheyStopped) {
  struct Row {
    std::string_view text;
    Failure failure;
    std::size_t at;
    std::size_t pair_at;
  };
  const Row rows[] = {
      {R"(\)", Failure::End, 1, 0},
      {R"(\q)", Failure::InvalidLetter, 1, 0},
      {R"(\u12)", Failure::End, 4, 0},
      {R"(\u12g4)", Failure::InvalidHexDigit, 4, 0},
      {R"(\udc00)", Failure::LoneSurrogate, 6, 0},
      {R"(\ud800x)", Failure::UnexpectedEndOfHexEscape, 6, 6},
      {R"(\ud800\x)", Failure::UnexpectedEndOfHexEscape, 7, 6},
      {R"(\ud800)", Failure::UnexpectedEndOfHexEscape, 6, 6},
      {R"(\ud800\u0041)", Failure::LoneSurrogate, 12, 0},
      {R"(\ud800\u00)", Failure::End, 10, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string out;
    std::size_t pos = 0;
    const auto failure = json_escape::decode(row.text, pos, out);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->failure, row.failure);
    EXPECT_EQ(failure->at, row.at);
    if (row.failure == Failure::UnexpectedEndOfHexEscape) {
      EXPECT_EQ(failure->pair_at, row.pair_at);
    }
    // A failure must leave the caller's position and output untouched.
    EXPECT_EQ(pos, 0u);
    EXPECT_TRUE(out.empty());
  }
}

// The record reader reads its strings through the shared decoder and keeps
// its error texts and columns.
TEST(JsonEscape, TheRecordReaderKeepsItsErrorTexts) {
  struct Row {
    std::string_view json;
    std::string error;
  };
  // Columns count from one over the whole text including the opening quote, so each is the failing
  // index plus one: in the first row the `q` is at index 3 and is reported as column 4.
  const Row rows[] = {
      {R"("a\qb")", "invalid escape at line 1 column 4"},
      {R"("\u12x4")", "invalid escape at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ud800\x")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800 ")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\u00)", "EOF while parsing a string at line 1 column 6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const auto parsed = record::parse(row.json);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, row.error);
  }
  const auto good = record::parse(R"({"k":"\u00e9\n\ud83d\ude00"})");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->find("k")->text, "\xC3\xA9\n\xF0\x9F\x98\x80");
}

// The hand-made writers of brain files quote through `quote`; files they
// write must match what the nlohmann writers put in the same files and read
// back as the same text.
TEST(JsonEscape, QuotesAsTheCompactDumpDoes) {
  // The row with a NUL passes its length, 18, because a plain literal would end at the NUL. DEL
  // and U+2028 are there because both must stay unescaped.
  const std::string rows[] = {
      "",
      "plain words",
      "quote \" and backslash \\ and slash /",
      "\b\f\n\r\t",
      std::string("nul \0 unit \x1F del \x7F", 18),
      "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80",
      "\xE2\x80\xA8 line separator",
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    const std::string quoted = json_escape::quote(text);
    EXPECT_EQ(quoted, dump_json(Json(text)));
    auto back = record::parse(quoted);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(back->text, text);
  }
  std::string appended = "[";
  json_escape::append_quoted(appended, "a");
  EXPECT_EQ(appended, "[\"a\"");
}

TEST(JsonEscape, ReadsAWholeQuotedString) {
  struct Row {
    std::string text;
    bool reads;
    std::string decoded;
    std::size_t end;
  };
  // In the second row the closing quote is at index 12, so reading ends at 13 and ignores the
  // tail. The last two rows are ill-formed UTF-8: a lead byte without its continuation, and an
  // encoded surrogate.
  const Row rows[] = {
      {R"("")", true, "", 2},
      {R"("a\"b\u00e9c" tail)", true,
       "a\"b\xC3\xA9"
       "c",
       13},
      {"\"\xF0\x9F\x98\x80\"", true, "\xF0\x9F\x98\x80", 6},
      {"x", false, "", 0},
      {R"("open)", false, "", 0},
      {"\"a\tb\"", false, "", 0},
      {R"("\q")", false, "", 0},
      {R"("\ud800")", false, "", 0},
      {"\"\xC3\x28\"", false, "", 0},
      {"\"\xED\xA0\x80\"", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // The prefix must survive in the failing rows too, where partly decoded text is cut off again.
    std::string out = "kept:";
    std::size_t pos = 0;
    EXPECT_EQ(json_escape::read_quoted(row.text, pos, out), row.reads);
    EXPECT_EQ(out, "kept:" + row.decoded);
    EXPECT_EQ(pos, row.end);
  }
}

TEST(JsonEscape, QuotingReplacesIllFormedUtf8) {
  // The literal is split because `b` is a hex digit and would otherwise be read as part of the
  // `\xFF` escape.
  const std::string broken =
      "a\xFF"
      "b\xC3";
  // The stray 0xFF and the lead byte cut off at the end each become one U+FFFD.
  EXPECT_EQ(json_escape::quote(broken),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  EXPECT_EQ(json_escape::quote(broken), dump_json(Json(broken)));
}

}  // namespace
}  // namespace mossvane
