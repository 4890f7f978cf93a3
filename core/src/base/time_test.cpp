/*
 * Checks time formatting and parsing against fixed instants given in Unix milliseconds, then
 * against each other in a round trip. The functions that read the real clock can't be compared
 * with a fixed value, so they are checked by shape or by bounds.
 */
#include "base/time.hpp"

#include <regex>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point at_millis(std::int64_t ms) { return system_clock::time_point(milliseconds(ms)); }

TEST(Time, NowHasMillisecondsAndZ) {
  const std::string now = now_rfc3339();
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"))) << now;
  auto parsed = parse_rfc3339(now);
  ASSERT_TRUE(parsed.has_value());
}

TEST(Time, FormatsKnownInstants) {
  // 2026-03-05T14:07:09.123Z
  EXPECT_EQ(format_rfc3339_millis(at_millis(1772719629123)), "2026-03-05T14:07:09.123Z");
  EXPECT_EQ(format_rfc3339_millis(at_millis(0)), "1970-01-01T00:00:00.000Z");
  // Before the epoch the millisecond part must not go negative.
  EXPECT_EQ(format_rfc3339_millis(at_millis(-1)), "1969-12-31T23:59:59.999Z");
  // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400.
  EXPECT_EQ(format_rfc3339_millis(at_millis(951782400000)), "2000-02-29T00:00:00.000Z");
}

TEST(Time, ParseRoundTripsFormattedText) {
  // Covers the epoch, a leap day, the last millisecond of 2099 and 1234, whose fraction must
  // survive as .234.
  for (const std::int64_t ms : {0LL, 1772719629123LL, 951782400000LL, 4102444799999LL, 1234LL}) {
    const auto text = format_rfc3339_millis(at_millis(ms));
    auto back = parse_rfc3339(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(back->time_since_epoch()).count(), ms) << text;
  }
}

TEST(Time, ParseAcceptsOffsetsAndFractions) {
  struct Row {
    const char* text;
    std::int64_t ms;
  };
  // The two offset rows name the same instant as the nine-digit one: 16:07 at +02:00 and 09:07 at
  // -05:00 are both 14:07 UTC. The last row takes a space for the T and a lower-case z.
  const std::vector<Row> rows = {
      {"2026-03-05T14:07:09Z", 1772719629000},          {"2026-03-05T14:07:09.123456789Z", 1772719629123},
      {"2026-03-05T16:07:09.123+02:00", 1772719629123}, {"2026-03-05T09:07:09.123-05:00", 1772719629123},
      {"2026-03-05 14:07:09.5z", 1772719629500},
  };
  for (const auto& r : rows) {
    auto t = parse_rfc3339(r.text);
    ASSERT_TRUE(t.has_value()) << r.text;
    // The cast to milliseconds drops the finer digits, so .123456789 compares as 123.
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(t->time_since_epoch()).count(), r.ms) << r.text;
  }
}

TEST(Time, ParseRejectsMalformedText) {
  // In order: no text, no time, no offset, month 13, hour 24, a dot without digits, trailing text,
  // one-digit month and day, and an offset without its colon.
  for (const char* bad : {"", "2026-03-05", "2026-03-05T14:07:09", "2026-13-05T14:07:09Z",
                          "2026-03-05T24:07:09Z", "2026-03-05T14:07:09.Z", "2026-03-05T14:07:09Zjunk",
                          "2026-3-5T14:07:09Z", "2026-03-05T14:07:09+0200"}) {
    EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
  }
}

TEST(Time, UnixMillisTracksTheSystemClock) {
  // Two readings of the same clock enclose the call; this holds as long as the clock isn't set
  // back in between.
  const auto before =
      std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto got = unix_millis_now();
  const auto after = std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(got, before);
  EXPECT_LE(got, after);
}

}  // namespace
}  // namespace mossvane
