/*
 * Checks the argument readers on small parsed JSON texts, covering the numeric limits and the
 * values that must give the fallback or empty text.
 */
#include "base/json_args.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace mossvane {
namespace {

TEST(ArgInt, ReadsNumbersAndFallsBackForEverythingElse) {
  struct Row {
    const char* json;
    std::int64_t expected;
  };
  // The fallback passed below is -1, so rows expecting -1 are those where the value is refused or
  // absent. 18446744073709551615 is above the signed range and gives the maximum, while
  // 9223372036854775807 is the maximum itself and passes unchanged.
  const Row rows[] = {
      {R"({"n": 42})", 42},
      {R"({"n": -42})", -42},
      {R"({"n": 7.9})", 7},
      {R"({"n": -7.9})", -7},
      {R"({"n": 1e30})", 9223372036854775807},
      {R"({"n": -1e30})", std::numeric_limits<std::int64_t>::min()},
      {R"({"n": 18446744073709551615})", 9223372036854775807},
      {R"({"n": 9223372036854775807})", 9223372036854775807},
      {R"({"n": "12"})", -1},
      {R"({"n": true})", -1},
      {R"({"n": null})", -1},
      {R"({"m": 3})", -1},
      {R"([3])", -1},
  };
  for (const auto& row : rows) {
    auto args = parse_json(row.json);
    ASSERT_TRUE(args.has_value()) << row.json;
    EXPECT_EQ(arg_int(*args, "n", -1), row.expected) << row.json;
  }
}

TEST(ArgStr, ReturnsOnlyStringMembersUnchanged) {
  auto args = parse_json(R"({"s": "  padded  ", "n": 5, "z": null, "o": {}})").value();
  EXPECT_EQ(arg_str(args, "s"), "  padded  ");
  EXPECT_EQ(arg_str(args, "n"), "");
  EXPECT_EQ(arg_str(args, "z"), "");
  EXPECT_EQ(arg_str(args, "o"), "");
  EXPECT_EQ(arg_str(args, "missing"), "");
  // A bare string is not an object, so its text matching the key makes no difference.
  EXPECT_EQ(arg_str(Json("s"), "s"), "");
}
}  // namespace
}  // namespace mossvane
