/*
 * Checks the ICU wrappers against small tables of characters and strings picked for their edge
 * cases: number categories beyond decimal digits, clusters of several characters, a lower-casing
 * that grows, and widths of 0, 1 and 2.
 */
#include "base/unicode.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(Unicode, PropertiesOfChars) {
  EXPECT_TRUE(is_unicode_alphabetic(U'é'));
  EXPECT_TRUE(is_unicode_alphabetic(U'ж'));
  EXPECT_FALSE(is_unicode_alphabetic(U'1'));
  EXPECT_TRUE(is_unicode_numeric(U'٣'));  // Arabic-Indic three
  EXPECT_TRUE(is_unicode_numeric(U'Ⅻ'));  // letter number
  EXPECT_TRUE(is_unicode_numeric(U'½'));  // other number
  EXPECT_FALSE(is_unicode_numeric(U'x'));
}

TEST(Unicode, GraphemeClusters) {
  struct Row {
    const char* text;
    std::size_t first;
    std::size_t last;
  };
  // Counts are characters, not bytes or clusters: the family is three people plus two joiners,
  // hence 5, and CR LF is one cluster of 2.
  const std::vector<Row> rows = {
      {"", 0, 0},
      {"ab", 1, 1},
      {"🇫🇷🇩🇪", 2, 2},                 // flags: pairs of regional indicators
      {"e\xCC\x81x", 2, 1},           // e + combining acute
      {"👩‍👩‍👧!", 5, 1},  // a family joined by ZWJ
      {"\r\nx\r\n", 2, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(first_grapheme_chars(row.text), row.first) << row.text;
    EXPECT_EQ(last_grapheme_chars(row.text), row.last) << row.text;
  }
}

TEST(Unicode, LowerCase) {
  EXPECT_EQ(unicode_lower("HashMap"), "hashmap");
  EXPECT_EQ(unicode_lower("ÉCOLE"), "école");
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");  // full mapping, not one char to one char
}

TEST(UnicodeCellWidth, NarrowWideAndZero) {
  struct Case {
    char32_t c;
    int width;
  };
  // The rows reach each route of the width lookup: 'a' takes the ASCII shortcut, U+1F600 lies
  // above the table and asks ICU directly, and the others are read from the table. U+00AD and
  // U+200D are both format characters, yet only the first takes a column.
  const Case cases[] = {
      {U'a', 1},      {U'\u00e9', 1},     {U'\u4e2d', 2}, {U'\uff21', 2}, {U'\u0301', 0},
      {U'\u200d', 0}, {U'\U0001F600', 2}, {U'\u2500', 1}, {U'\u00ad', 1}, {U'\uac00', 2},
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_cell_width(c.c), c.width) << static_cast<unsigned>(c.c);
}

}  // namespace
}  // namespace mossvane
