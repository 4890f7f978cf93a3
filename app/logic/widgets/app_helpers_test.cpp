/*
 * Checks the naming fallback, the date edges, the label's wording and the button colours with
 * fixed inputs and exact results.
 */
#include "widgets/app_helpers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "scoped_env.hpp"

namespace mossvane {
namespace {

using testing::ScopedEnv;

TEST(AppHelpers, MachineDisplayName) {
  struct Row {
    const char* computer;
    const char* host;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {nullptr, nullptr, "this computer"}, {nullptr, "box", "box"}, {"desk", "box", "desk"}, {"", "box", ""},
      {"\xFF\xFE", "box", "box"},  // not valid text
  };
  for (const Row& row : rows) {
    // Both variables are set for each row, so the machine's own values cannot decide the result. A
    // null stands for an unset variable.
    ScopedEnv a("COMPUTERNAME", row.computer);
    ScopedEnv b("HOSTNAME", row.host);
    EXPECT_EQ(machine_display_name(), row.shown);
  }
}

TEST(AppHelpers, Dates) {
  // -86400 is a whole day and must not be stepped back again, while -86401 must. The two extremes
  // show the dash instead of overflowing.
  const std::vector<std::pair<std::int64_t, std::string>> rows = {
      {0, "1970-01-01"},           {-1, "1969-12-31"},         {-86400, "1969-12-31"},
      {-86401, "1969-12-30"},      {1789344000, "2026-09-14"}, {INT64_MAX, "\xE2\x80\x94"},
      {INT64_MIN, "\xE2\x80\x94"},
  };
  for (const auto& [seconds, text] : rows) EXPECT_EQ(format_date_ymd(seconds), text) << seconds;
}

TEST(AppHelpers, ChunkBreakdown) {
  EXPECT_EQ(chunk_breakdown_label(0, 1, 0), "1 section");
  EXPECT_EQ(chunk_breakdown_label(2, 0, 5), "2 summary \xC2\xB7 5 code");
  EXPECT_EQ(chunk_breakdown_label(1, 3, 2), "1 summary \xC2\xB7 3 sections \xC2\xB7 2 code");
  EXPECT_EQ(chunk_breakdown_label(0, 0, 0), "");
}

TEST(AppHelpers, ActivityButtonColours) {
  EXPECT_EQ(activity_badge_text_colour(rgb(200, 200, 200)), rgb(29, 32, 33));
  EXPECT_EQ(activity_badge_text_colour(rgb(145, 145, 145)), rgb(255, 255, 255));  // 145 is not above 145
  // Alpha is dimmed with the colour: 255 × 0.45 = 114.75, which rounds to 115.
  EXPECT_EQ(activity_glyph_colour(rgb(200, 100, 10), false, false), (Rgba{90, 45, 5, 115}));
  EXPECT_EQ(activity_glyph_colour(rgb(200, 100, 10), true, false), rgb(200, 100, 10));
}

}  // namespace
}  // namespace mossvane
