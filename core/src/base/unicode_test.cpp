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

}  // namespace
}  // namespace mossvane
