/*
 * Checks the text helpers on their edges: unit boundaries, multi-byte characters, odd JSON
 * elements and near-miss statuses. Each test feeds literal input and compares the whole result, so
 * a change in rounding, order or spelling shows up.
 */
#include "base/text_format.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(FormatByteSize, UnitsAndBoundaries) {
  struct Row {
    std::uint64_t bytes;
    const char* text;
  };
  // The last row is exact because UINT64_MAX becomes 2^64 as a double, and 2^64 / 2^30 is
  // 17179869184.
  const Row rows[] = {
      {0, "0 B"},
      {1, "1.00 B"},
      {512, "512.00 B"},
      {1023, "1023.00 B"},
      {1024, "1.00 KB"},
      {1536, "1.50 KB"},
      {1572864, "1.50 MB"},
      {1048575, "1024.00 KB"},  // rounds up in the lower unit, never switches
      {1073741824, "1.00 GB"},
      {5ull << 40, "5120.00 GB"},  // terabytes stay in GB
      {UINT64_MAX, "17179869184.00 GB"},
  };
  for (const auto& row : rows) EXPECT_EQ(format_byte_size(row.bytes), row.text) << row.bytes;
}

TEST(ShortExcerpt, TrimsAndCutsByCharacters) {
  EXPECT_EQ(short_excerpt("  hello \n"), "hello");
  const std::string eighty_one(81, 'x');
  EXPECT_EQ(short_excerpt(eighty_one), std::string(80, 'x'));
  std::string accents;
  // Two bytes per character, so a cut that counted bytes would keep 40 of them instead of 80.
  for (int i = 0; i < 90; ++i) accents += "\xC3\xA9";  // é
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(short_excerpt(accents), expected);
}

TEST(NonblankJsonStrings, SkipsBlanksAndOtherValues) {
  const Json array = Json::parse(R"([" a ", "", "  ", 3, null, {"x":1}, "b", "\u00a0c\u00a0"])");
  EXPECT_EQ(nonblank_json_strings(array), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(nonblank_json_strings(Json("a")).empty());
  EXPECT_TRUE(nonblank_json_strings(Json::object()).empty());
}

TEST(VerifiedItemTexts, ExactLowerCaseStatuses) {
  const std::vector<StatusTexts> entries = {
      {"verified", {"a", "b"}}, {"Verified", {"x"}},   {"pending", {"y"}},
      {"completed", {"c"}},     {"completed ", {"z"}}, {"verified", {}},
  };
  EXPECT_EQ(verified_item_texts(entries), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace mossvane
