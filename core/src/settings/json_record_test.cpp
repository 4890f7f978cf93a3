#include "settings/json_record.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace mossvane::json_record {
namespace {

struct F32Case {
  float value;
  const char* text;
};

TEST(FormatF32, ShortestTextThatReadsBackAsTheSameFloat) {
  const F32Case cases[] = {
      {0.38f, "0.38"},
      {100.0f, "100.0"},
      {12.0f, "12.0"},
      {0.1f, "0.1"},
      {0.72f, "0.72"},
      {0.9f, "0.9"},
      {0.05f, "0.05"},
      {420.0f, "420.0"},
      {-5.5f, "-5.5"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1234567.0f, "1234567.0"},
      {0.0001f, "0.0001"},
      {1e-7f, "1e-7"},
      {1e20f, "1e20"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {1.0f / 3.0f, "0.33333334"},
  };
  for (const auto& c : cases) {
    std::string text = format_f32(c.value);
    EXPECT_EQ(text, c.text) << c.value;
    float back = std::strtof(text.c_str(), nullptr);
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text;
  }
}

TEST(FormatF32, NonFiniteIsNull) {
  EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(format_f32(-std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(format_f32(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_TRUE(f32_json(std::numeric_limits<float>::quiet_NaN()).is_null());
}

TEST(FormatF32, EveryFloatOfASweepRoundTrips) {
  // A spread of bit patterns across all exponents.
  for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 0x000F4243u) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    std::string text = format_f32(f);
    float back = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(back, f) << text;
    ASSERT_TRUE(parse_json(text).has_value()) << text;
  }
}

TEST(DumpPretty, LaysOutNestedValuesWithTwoSpaces) {
  Json v = Json::object();
  v["a"] = f32_json(0.38f);
  v["b"] = Json::array();
  v["c"] = Json::array({"x", nullptr});
  v["d"] = Json::object();
  v["d"]["e"] = true;
  v["f"] = Json::object();
  EXPECT_EQ(dump_pretty(v),
            "{\n  \"a\": 0.38,\n  \"b\": [],\n  \"c\": [\n    \"x\",\n    null\n  ],\n  \"d\": {\n    \"e\": "
            "true\n  },\n  \"f\": {}\n}");
}

TEST(ParseUniqueKeys, RejectsAKeyGivenTwiceAtAnyDepth) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},
      {R"({"a":1,"a":2})", false},
      {R"({"x":{"a":1,"a":2}})", false},
      {R"([{"a":1},{"a":2}])", true},  // siblings may share keys
      {R"({"x":{"a":1},"y":{"a":1}})", true},
      {R"([{"a":1,"b":{"c":1},"a":3}])", false},
      {R"(  {"a":1}  )", true},
      {R"({"a":1} x)", false},
      {R"({"a":)", false},
  };
  for (const auto& c : cases) {
    auto r = parse_unique_keys(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
  }
  auto dup = parse_unique_keys(R"({"id":"a","id":"b"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "duplicate field `id`");
}

TEST(TypedReaders, RefuseAnythingButTheExactType) {
  auto j = [](const char* t) { return parse_json(t).value(); };
  bool b = false;
  EXPECT_FALSE(read_bool(&static_cast<const Json&>(j("1")), "k", b));
  std::string s;
  EXPECT_FALSE(read_string(&static_cast<const Json&>(j("null")), "k", s));
  std::uint8_t u8 = 0;
  Json big = j("300"), neg = j("-1"), frac = j("1.5"), good = j("255");
  EXPECT_FALSE(read_uint(&big, "k", u8));
  EXPECT_FALSE(read_uint(&neg, "k", u8));
  EXPECT_FALSE(read_uint(&frac, "k", u8));
  EXPECT_TRUE(read_uint(&good, "k", u8));
  EXPECT_EQ(u8, 255);
  std::uint64_t u64 = 0;
  Json max = j("18446744073709551615"), over = j("18446744073709551616");
  EXPECT_TRUE(read_uint(&max, "k", u64));
  EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(read_uint(&over, "k", u64));
  float f = 0;
  Json huge = j("1e39"), whole = j("7");
  EXPECT_TRUE(read_f32(&huge, "k", f));
  EXPECT_TRUE(std::isinf(f));
  EXPECT_TRUE(read_f32(&whole, "k", f));
  EXPECT_EQ(f, 7.0f);
}

TEST(Utf8, AcceptsWellFormedTextOnly) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));          // truncated
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
}  // namespace mossvane::json_record
