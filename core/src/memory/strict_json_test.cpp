/*
 * Feeds malformed escapes to the strict reader and checks message, position and error code, then
 * decodes valid ones.
 */
#include "memory/strict_json.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// The stores' reader decodes escapes through the shared decoder and keeps
// its own error texts, columns and error kind.
TEST(StrictJson, EscapeErrorsKeepTheirTextsAndPlaces) {
  struct Row {
    std::string_view json;
    std::string error;
  };
  // Columns are 1-based. In the first row q is column 4 and the reader stops just after it, at 5.
  // Where the text runs out, the column is that of its last byte.
  const Row rows[] = {
      {R"("a\qb")", "invalid escape at line 1 column 5"},
      {R"("\u12x4")", "invalid escape at line 1 column 6"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"("\ud800\x")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\u00)", "EOF while parsing a string at line 1 column 5"},
      {R"("\ud800)", "unexpected end of hex escape at line 1 column 7"},
      {"\"x\\", "EOF while parsing a string at line 1 column 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const auto parsed = strict_json::parse(row.json);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, row.error);
    EXPECT_EQ(parsed.error().code, std::make_error_code(strict_json::kInvalidData));
  }
  // The result is seven bytes: two for U+00E9, one tab, and four for the surrogate pair, which
  // joins into U+1F600.
  const auto good = strict_json::parse(R"({"k":"\u00e9\t\ud83d\ude00"})");
  ASSERT_TRUE(good.has_value());
  ASSERT_EQ(good->members.size(), 1u);
  EXPECT_EQ(good->members[0].second.string, "\xC3\xA9\t\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace mossvane
