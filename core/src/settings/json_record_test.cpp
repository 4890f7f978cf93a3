/*
 * Pins the text that dump_pretty produces: how floats are spelled, that the spelling reads back as
 * the same float, and how nested containers are laid out.
 */
#include "settings/json_record.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "base/record_reader.hpp"

namespace mossvane::json_record {
namespace {

TEST(DumpPretty, WritesEachFloatAsItsShortestSinglePrecisionText) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.38f, "0.38"},
      {100.0f, "100.0"},
      {0.1f, "0.1"},
      {0.72f, "0.72"},
      {-5.5f, "-5.5"},
      {-0.0f, "-0.0"},
      {1e20f, "1e20"},
      {1.0f / 3.0f, "0.33333334"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump_pretty(json_f32(c.value)), c.text) << c.value;
  // JSON has no number for infinity or NaN, so both come out as null.
  EXPECT_EQ(dump_pretty(json_f32(std::numeric_limits<float>::infinity())), "null");
  EXPECT_EQ(dump_pretty(json_f32(std::numeric_limits<float>::quiet_NaN())), "null");
}

// The loop stops below 0x7F800000, the pattern of positive infinity, so the values are finite and
// positive, starting with the smallest subnormal. The odd step keeps changing the low bits, where
// a digit too few would show.
TEST(DumpPretty, EveryFloatOfASweepReadsBackUnchanged) {
  // A spread of bit patterns across all exponents.
  for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 0x000F4243u) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    std::string text = dump_pretty(Json::array({json_f32(f)}));
    auto back = parse_json(text);
    ASSERT_TRUE(back) << text;
    float g = 0;
    const Json& item = (*back)[0];
    ASSERT_TRUE(record::json::read_f32(&item, "x", g));
    // Exact equality is intended, since the shortest text must still name one float.
    ASSERT_EQ(g, f) << text;
  }
}

TEST(DumpPretty, LaysOutNestedValuesWithTwoSpaces) {
  Json v = Json::object();
  v["a"] = json_f32(0.38f);
  v["b"] = Json::array();
  v["c"] = Json::array({"x", nullptr});
  v["d"] = Json::object();
  v["d"]["e"] = true;
  v["f"] = Json::object();
  EXPECT_EQ(dump_pretty(v),
            "{\n  \"a\": 0.38,\n  \"b\": [],\n  \"c\": [\n    \"x\",\n    null\n  ],\n  \"d\": {\n    \"e\": "
            "true\n  },\n  \"f\": {}\n}");
}

}  // namespace
}  // namespace mossvane::json_record
