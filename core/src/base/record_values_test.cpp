#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "base/record_reader.hpp"

namespace mossvane::record::json {
namespace {

TEST(RecordValues, RejectsAKeyGivenTwiceAtAnyDepth) {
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
    auto r = parse(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
  }
  auto dup = parse(R"({"id":"a","id":"b"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "duplicate field `id`");
}

TEST(RecordValues, ManyKeysAndDeepNestingFromOutside) {
  // Many distinct keys: built in linear time, every key kept in order; the
  // duplicate check still finds the one repeated key at the end.
  std::string text = "{";
  for (int i = 0; i < 100'000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  auto wide = parse(text + R"("last":true})");
  ASSERT_TRUE(wide) << wide.error().text();
  EXPECT_EQ(wide->size(), 100'001u);
  EXPECT_EQ(wide->begin().key(), "k0");
  auto repeated = parse(text + R"("k99999":0})");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().text(), "duplicate field `k99999`");
  // Last wins at the first place when duplicates are allowed.
  ParseOptions lenient;
  lenient.reject_duplicates_to_depth = 0;
  auto last = parse(text + R"("k3":"again"})", lenient);
  ASSERT_TRUE(last);
  EXPECT_EQ(std::next(last->begin(), 3).value(), "again");
  // 50,000 levels stop at the limit with the reader's own words.
  auto deep = parse(std::string(50'000, '[') + std::string(50'000, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded");
}

TEST(RecordValues, KeyedReadersRefuseAnythingButTheExactType) {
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
  Json negative_zero = j("-0");
  u8 = 9;
  EXPECT_TRUE(read_uint(&negative_zero, "k", u8));
  EXPECT_EQ(u8, 0);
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

TEST(RecordValues, SyntaxErrorsSayWhere) {
  auto r = parse("{\n  \"a\": 1,\n  \"b\": tru\n}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("line 3, column ")) << r.error().text();
  EXPECT_TRUE(r.error().is(std::errc::illegal_byte_sequence));
}

TEST(RecordValues, ReadsObjectAndArrayFormsOfARecord) {
  struct Row {
    const char* text;
    const char* error;  // empty: reads
  };
  const Row rows[] = {
      {R"({"name":"a","count":2})", ""},
      {R"({"count":2,"name":"a","other":true})", ""},
      {R"(["a",2])", ""},
      {R"(["a"])", ""},
      {R"({"count":2})", "missing field `name`"},
      {R"([])", "invalid length 0, expected struct Row"},
      {R"(["a",2,3])", "invalid length 3, expected struct Row"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct Row"},
  };
  for (const Row& row : rows) {
    std::string name;
    std::optional<std::uint32_t> count;
    const std::array fields{required("name", name), optional("count", count)};
    auto value = parse(row.text);
    ASSERT_TRUE(value) << row.text;
    Status read = read_struct(*value, "struct Row", fields);
    if (*row.error == '\0') {
      EXPECT_TRUE(read) << row.text << ": " << read.error().text();
      EXPECT_EQ(name, "a");
    } else {
      ASSERT_FALSE(read) << row.text;
      EXPECT_EQ(read.error().text(), row.error) << row.text;
    }
  }
}

}  // namespace
}  // namespace mossvane::record::json
