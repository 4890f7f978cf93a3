/*
 * Tests the automations file format, its reading and saving rules, the schedule descriptions and
 * the due decision. Small builders make schedules and automations, so a case spells out only what
 * matters to it. File tests work in a temporary folder and compare exact bytes, while the due test
 * runs a table of automations against fixed instants, with no dependence on the real clock.
 */
#include "brain/automations.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

using Clock = std::chrono::system_clock;
using testing::TempDir;

// Dereferences the parse result unchecked, so the text passed in must be a valid RFC 3339 instant.
Clock::time_point at(const char* text) { return *parse_rfc3339(text); }

// Leaves `enabled` at true and `created_at` empty; tests that need other values set them
// afterwards.
Automation automation(Schedule schedule, std::optional<std::string> last_run = std::nullopt) {
  Automation a;
  a.id = "qst_a";
  a.title = "Nightly";
  a.prompt = "run the checks";
  a.schedule = std::move(schedule);
  a.last_run = std::move(last_run);
  return a;
}

// These builders fill Schedule by position, so reordering its members would break them. Fields of
// the other kinds stay zero or empty, as the parser leaves them, which lets the tests compare
// whole schedules.
Schedule every(std::uint64_t secs) { return Schedule{Schedule::Kind::Every, secs, 0, 0, {}}; }
Schedule daily(std::uint32_t hour, std::uint32_t minute) {
  return Schedule{Schedule::Kind::DailyAt, 0, hour, minute, {}};
}
Schedule once(std::string when) { return Schedule{Schedule::Kind::Once, 0, 0, 0, std::move(when)}; }

// The two automations differ so that the golden text shows both forms of each optional field: null
// in the first, a string in the second. Key order, indentation and the absence of a final newline
// are all part of the comparison.
TEST(AutomationsFile, GoldenBytesAndRoundTrip) {
  Automation a = automation(daily(9, 5));
  a.created_at = "2026-01-01T00:00:00.000Z";
  Automation b = automation(once("2026-02-01T10:00:00Z"), "2026-02-01T10:00:01.000Z");
  b.id = "qst_b";
  b.enabled = false;
  b.paused_reason = "run failed: boom";
  const std::string golden =
      "{\n"
      "  \"automations\": [\n"
      "    {\n"
      "      \"id\": \"qst_a\",\n"
      "      \"title\": \"Nightly\",\n"
      "      \"prompt\": \"run the checks\",\n"
      "      \"schedule\": {\n"
      "        \"kind\": \"daily-at\",\n"
      "        \"hour\": 9,\n"
      "        \"minute\": 5\n"
      "      },\n"
      "      \"enabled\": true,\n"
      "      \"lastRun\": null,\n"
      "      \"pausedReason\": null,\n"
      "      \"createdAt\": \"2026-01-01T00:00:00.000Z\"\n"
      "    },\n"
      "    {\n"
      "      \"id\": \"qst_b\",\n"
      "      \"title\": \"Nightly\",\n"
      "      \"prompt\": \"run the checks\",\n"
      "      \"schedule\": {\n"
      "        \"kind\": \"once\",\n"
      "        \"at\": \"2026-02-01T10:00:00Z\"\n"
      "      },\n"
      "      \"enabled\": false,\n"
      "      \"lastRun\": \"2026-02-01T10:00:01.000Z\",\n"
      "      \"pausedReason\": \"run failed: boom\",\n"
      "      \"createdAt\": \"\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(write_automations_file({a, b}), golden);
  EXPECT_EQ(write_automations_file({}), "{\n  \"automations\": []\n}");
  TempDir dir;
  // Saving creates the brain folder itself, as the temporary folder starts without one.
  ASSERT_TRUE(save_automations(dir.path(), {a, b}).has_value());
  EXPECT_EQ(dir.read(".mossvane/brain/automations.json"), golden);
  EXPECT_EQ(load_automations(dir.path()), (std::vector<Automation>{a, b}));
}

TEST(AutomationsFile, ReadingRulesAndRejects) {
  // Here "kind" comes after "secs" and the unknown key "x", which shows that the tag may stand
  // anywhere and that unknown keys are ignored.
  auto read = parse_automations_file(
      R"({"automations":[{"schedule":{"secs":60,"x":1,"kind":"every"},"id":"a","title":"t","prompt":"p"}]})");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  EXPECT_TRUE(read->front().enabled);  // missing enabled reads as enabled
  EXPECT_EQ(read->front().schedule, every(60));
  EXPECT_EQ(parse_automations_file(R"({"automations":[{"id":"a","title":"t","prompt":"p",
            "schedule":{"kind":"daily-at","hour":24,"minute":0}}]})")
                ->front()
                .schedule,
            daily(24, 0));  // stored, never due

  // In order, the texts fail for a missing prompt, an unknown kind, a missing kind, a repeated
  // kind, negative seconds, missing seconds, and text after the closing brace.
  for (
      const char* bad : {
          R"({"automations":[{"id":"a","title":"t","schedule":{"kind":"every","secs":1}}]})",  // no prompt
          R"({"automations":[{"id":"a","title":"t","prompt":"p","schedule":{"kind":"hourly"}}]})",
          R"({"automations":[{"id":"a","title":"t","prompt":"p","schedule":{"secs":1}}]})",
          R"({"automations":[{"id":"a","title":"t","prompt":"p","schedule":{"kind":"every","kind":"every","secs":1}}]})",
          R"({"automations":[{"id":"a","title":"t","prompt":"p","schedule":{"kind":"every","secs":-1}}]})",
          R"({"automations":[{"id":"a","title":"t","prompt":"p","schedule":{"kind":"every"}}]})",
          R"({"automations":[]} trailing)",
      }) {
    EXPECT_FALSE(parse_automations_file(bad).has_value()) << bad;
  }

  TempDir dir;
  // This is valid JSON that only lacks "prompt", so it shows that a file of the wrong shape is set
  // aside too, not just one with broken syntax.
  const std::string one_bad =
      R"({"automations":[{"id":"a","title":"t","schedule":{"kind":"every","secs":1}}]})";
  dir.write(".mossvane/brain/automations.json", one_bad);
  EXPECT_TRUE(load_automations(dir.path()).empty());
  // The save reports an error although it wrote the new list. The next two checks show both
  // halves: the old bytes are in the ".bad" file, and loading now finds one automation.
  EXPECT_FALSE(save_automations(dir.path(), {automation(every(5))}).has_value());
  EXPECT_EQ(dir.read(".mossvane/brain/automations.json.bad"), one_bad);
  EXPECT_EQ(load_automations(dir.path()).size(), 1u);
}

TEST(DescribeSchedule, Texts) {
  EXPECT_EQ(describe_schedule(every(3600)), "every 3600 seconds");
  EXPECT_EQ(describe_schedule(daily(7, 5)), "daily at 07:05 UTC");
  // Descriptions do not validate, so a time that can never be due is still printed as stored.
  EXPECT_EQ(describe_schedule(daily(24, 0)), "daily at 24:00 UTC");
  EXPECT_EQ(describe_schedule(once("tomorrow-ish")), "once at tomorrow-ish");
}

// Rows come in pairs around a boundary where one exists, for example 10:00:59 and 10:01:00 for a
// 60-second interval from 10:00:00. They show that the exact instant already counts as due. The
// huge interval row guards against wrapping: UINT64_MAX taken as a signed number is -1, which
// would put the next run at 09:59:59 and make it due.
TEST(AutomationDue, Table) {
  struct Row {
    const char* what;
    Automation automation;
    const char* now;
    bool due;
  };
  Automation disabled = automation(every(60));
  disabled.enabled = false;
  const std::vector<Row> rows = {
      {"every, never ran", automation(every(60)), "2026-03-01T10:00:00Z", true},
      {"every, ran at 10:00:00, now 10:00:59", automation(every(60), "2026-03-01T10:00:00Z"),
       "2026-03-01T10:00:59Z", false},
      {"every, ran at 10:00:00, now 10:01:00", automation(every(60), "2026-03-01T10:00:00Z"),
       "2026-03-01T10:01:00Z", true},
      {"every, unparseable last run counts as unset", automation(every(60), "yesterday"),
       "2026-03-01T10:00:00Z", true},
      {"every, a huge interval saturates", automation(every(UINT64_MAX), "2026-03-01T10:00:00Z"),
       "2026-03-01T10:00:00Z", false},
      {"disabled", disabled, "2026-03-01T10:00:00Z", false},
      {"daily 09:05 at 09:04:59", automation(daily(9, 5)), "2026-03-01T09:04:59Z", false},
      {"daily 09:05 at 09:05:00", automation(daily(9, 5)), "2026-03-01T09:05:00Z", true},
      {"daily, fired at 09:05:03, same day", automation(daily(9, 5), "2026-03-01T09:05:03Z"),
       "2026-03-01T23:59:59Z", false},
      {"daily, fired yesterday, next day's slot", automation(daily(9, 5), "2026-03-01T09:05:03Z"),
       "2026-03-02T09:05:00Z", true},
      {"daily, hour 24 never", automation(daily(24, 0)), "2026-03-01T23:59:59Z", false},
      {"daily, minute 60 never", automation(daily(1, 60)), "2026-03-01T23:59:59Z", false},
      {"once, before", automation(once("2026-03-01T10:00:00Z")), "2026-03-01T09:59:59Z", false},
      {"once, at", automation(once("2026-03-01T10:00:00Z")), "2026-03-01T10:00:00Z", true},
      {"once, already ran", automation(once("2026-03-01T10:00:00Z"), "2026-03-01T10:00:00Z"),
       "2026-03-02T10:00:00Z", false},
      {"once, unparseable instant", automation(once("soon")), "2030-01-01T00:00:00Z", false},
  };
  // The row's description is printed on failure, since the line number is the same for every row.
  for (const Row& row : rows) {
    EXPECT_EQ(automation_is_due(row.automation, at(row.now)), row.due) << row.what;
  }
}

}  // namespace
}  // namespace mossvane
