/*
 * Checks the hex digit values and the two decoders, which share one routine and differ only in
 * whether a plus sign becomes a blank.
 */
#include "base/percent_decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mossvane {
namespace {

TEST(PercentDecode, HexDigits) {
  EXPECT_EQ(hex_digit_value('0'), 0);
  EXPECT_EQ(hex_digit_value('9'), 9);
  EXPECT_EQ(hex_digit_value('a'), 10);
  EXPECT_EQ(hex_digit_value('F'), 15);
  // Mostly the characters right next to the accepted ranges, where an off-by-one bound would show.
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(hex_digit_value(c), -1) << c;
}

TEST(PercentDecode, AFormComponentComesBackAsItsBytes) {
  struct Row {
    std::string in, out;
  };
  // In "%41%" the escape gives 4 * 16 + 1 = 65, an "A", and the lone "%" stays. In "%2B+" the
  // decoded plus is not looked at again, so only the literal one becomes a blank.
  const std::vector<Row> rows = {
      {"a+b%20c", "a b c"}, {"%7e%7E", "~~"}, {"100%", "100%"},
      {"%zz%4", "%zz%4"},   {"%41%", "A%"},   {"%ff", "\xff"},
      {"%2B+", "+ "},       {"", ""},         {"openid+profile+api%3Aaccess", "openid profile api:access"},
  };
  for (const auto& r : rows) EXPECT_EQ(form_urldecode_component(r.in), r.out) << r.in;
}

TEST(PercentDecode, APathKeepsItsPlusSigns) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"a+b%20c", "a+b c"}, {"%2B+", "++"}, {"%zz%4", "%zz%4"}, {"%41%", "A%"}, {"%ff", "\xff"}, {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(percent_decode(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace mossvane
