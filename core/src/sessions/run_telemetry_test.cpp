/*
 * Pins down the behaviour of run telemetry from one run's tool calls and usage, through the JSON
 * line on disk, to the aggregated report. The early tests build, render and parse single records.
 * A middle one appends to a temporary workspace and loads the report back, so it depends on the
 * real clock. The report tests instead pass handmade records and a fixed day to the pure builder,
 * which keeps their dates and streaks reproducible.
 */
#include "sessions/run_telemetry.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "providers/model_catalog.hpp"
#include "providers/provider.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using std::chrono::days;
using std::chrono::sys_days;

constexpr std::uint32_t kMax32 = 4294967295u;

TEST(RunTelemetry, ProducersOfTheRunsToolCalls) {
  // Each result is rounded down before summing: Read gives 10/4 = 2 plus 7/4 = 1, so 3, where the
  // joined 17 characters would give 4. Bash has an empty result and gets no entry, while Edit's
  // three characters still count as a call with 0 tokens.
  const std::vector<ToolCallResult> calls{{"Read", std::string(10, 'a')},
                                          {"Read", std::string(7, 'b')},
                                          {"Grep", std::string(100, 'c')},
                                          {"  ", "abcd"},
                                          {"Bash", ""},
                                          {"Edit", "abc"}};
  auto producers = collect_tool_result_producers(calls);
  sort_tool_result_producers(producers);
  EXPECT_EQ(producers, (std::vector<ToolResultProducer>{
                           {"Grep", 1, 25}, {"Read", 2, 3}, {"<unknown>", 1, 1}, {"Edit", 1, 0}}));
  // Four two-byte characters make 4/4 = 1 token; counting the eight bytes would give 2.
  EXPECT_EQ(estimate_text_tokens("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 1u);  // characters, not bytes
}

TEST(RunTelemetry, BuildsAccumulatedUsageAndContextPairs) {
  RunUsage usage;
  usage.add(RunUsage{100, 10, 110, 50, 5, 3});
  usage.add(RunUsage{200, 20, 220, 0, 0, 0});
  const ContextBreakdown context{{{"System", 1200, "prompt"}, {"Tools", 300, "12 tools"}}, 1500};
  RunTelemetry t = build_run_telemetry("EndTurn", "grok-4", 5000, 2, usage, context, {{"Read", "abcdefgh"}});
  t.ts = "2026-01-31T09:05:07Z";
  // The exact text fixes member order and names, which existing files rely on. Here tokens_in is
  // the whole prompt side: 300 plain input + 50 cache read + 5 cache write = 355, while
  // tokens_total is the sum of the reported totals, 110 + 220. The third field of a context
  // section is not written.
  const std::string golden =
      R"({"ts":"2026-01-31T09:05:07Z","stop_reason":"EndTurn","model":"grok-4","duration_ms":5000,"tool_calls":2,)"
      R"("tokens_total":330,"tokens_in":355,"tokens_out":30,"cache_read":50,"reasoning":3,"context_total":1500,)"
      R"("context_sections":[["System",1200],["Tools",300]],)"
      R"("extra":{"tool_result_producers":[{"tool":"Read","calls":1,"tokens":2}]}})";
  EXPECT_EQ(render_run_telemetry_line(t), golden);
  EXPECT_EQ(parse_run_telemetry_line(golden).value(), t);

  // Without usage or context the counts stay zero, and a run whose calls all returned nothing
  // leaves `extra` an empty object rather than one with an empty producer list.
  const RunTelemetry bare =
      build_run_telemetry("error", "m", 9, 0, std::nullopt, std::nullopt, {{"Bash", ""}});
  EXPECT_EQ(bare.tokens_total + bare.tokens_in + bare.tokens_out + bare.cache_read + bare.reasoning, 0u);
  EXPECT_EQ(bare.duration_ms, 9u);
  EXPECT_EQ(bare.extra, Json::object());

  StreamUsage reported;
  reported.input_tokens = 1;
  reported.cache_write_tokens = 2;
  reported.reasoning_tokens = 4;
  EXPECT_EQ(run_usage_of(reported).reasoning_tokens, 4u);
  EXPECT_EQ(run_usage_of(reported).cache_write_tokens, 2u);

  // Adding the cache counts to the input must saturate as well: the largest value + 5 + 5 would
  // wrap round to 9 in 32 bits.
  RunUsage huge;
  huge.add(RunUsage{kMax32, 0, 0, 5, 5, 0});
  EXPECT_EQ(build_run_telemetry("", "", 0, 0, huge, std::nullopt, {}).tokens_in, kMax32);
}

TEST(RunTelemetry, ReadingRules) {
  // Holds the required scalar members without braces, so each case below appends its own tail and
  // closes the object.
  const std::string base =
      R"("ts":"t","stop_reason":"s","model":"m","duration_ms":1,"tool_calls":0,"tokens_total":0,"tokens_in":0,)"
      R"("tokens_out":0,"cache_read":0,"reasoning":0,"context_total":0)";
  const auto no_extra = parse_run_telemetry_line("{" + base + R"(,"context_sections":[]})");
  ASSERT_TRUE(no_extra);
  EXPECT_EQ(no_extra->extra, Json::object());
  // In order: a section as an object, a section with three elements, an `extra` that is not an
  // object, a repeated top-level member, and a count one above the 32-bit maximum. Each one
  // rejects the whole line.
  const char* refused[] = {
      R"(,"context_sections":[{"label":"a","tokens":1}]})",
      R"(,"context_sections":[["a",1,2]]})",
      R"(,"context_sections":[],"extra":[]})",
      R"(,"context_sections":[],"model":"again"})",
      R"(,"context_sections":[],"tool_calls":4294967296})",
  };
  for (const char* tail : refused) EXPECT_FALSE(parse_run_telemetry_line("{" + base + tail)) << tail;
  EXPECT_FALSE(parse_run_telemetry_line(R"({"ts":"t"})"));
  // Duplicate keys are refused only among the record's own members; inside `extra` they pass.
  EXPECT_TRUE(parse_run_telemetry_line("{" + base + R"(,"context_sections":[],"extra":{"k":1,"k":2}})"));
  // A record may also be a plain array of its values in member order, here twelve with `extra`
  // left off.
  EXPECT_TRUE(parse_run_telemetry_line(R"(["t","s","m",1,0,0,0,0,0,0,0,[["a",1]]])"));
}

TEST(RunTelemetry, AppendsPrivateLinesAndTheReportReadsThem) {
  testing::TempDir ws;
  RunTelemetry t = build_run_telemetry("EndTurn", "grok-4", 1000, 3, RunUsage{100, 10, 110, 0, 0, 0},
                                       std::nullopt, {{"Read", std::string(40, 'x')}});
  // The record is passed by value with an empty `ts`, so `t` stays unstamped and each append fills
  // in its own time.
  append_run_telemetry(ws.path(), t);
  append_run_telemetry(ws.path(), t);
  const fs::path file = run_telemetry_path(ws.path());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A torn last line is skipped, never fatal.
  std::string text = ws.read(".mossvane/brain/run-telemetry.jsonl");
  // Adds an empty line, a blank one and a cut-off record after the two good lines; the report
  // below must still count two runs. `text` itself keeps the original content for the checks that
  // follow.
  ws.write(".mossvane/brain/run-telemetry.jsonl", text + "\n   \n{\"ts\":\"2026-01-0");
  const auto lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_EQ(lines, 2);
  const auto first = parse_run_telemetry_line(text.substr(0, text.find('\n')));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ts.size(), 20u);  // whole seconds and "Z"
  EXPECT_EQ(first->ts.back(), 'Z');

  const RunTelemetryReport report = load_run_telemetry_report(ws.path());
  EXPECT_EQ(report.runs, 2u);
  EXPECT_EQ(report.tool_calls, 6u);
  EXPECT_EQ(report.tokens_in, 200u);
  EXPECT_EQ(report.days.back().runs, 2u);  // written today
  EXPECT_EQ(report.streak_days, 1u);
  EXPECT_EQ(report.active_days, 1u);
  EXPECT_EQ(report.producers, (std::vector<ToolResultProducer>{{"Read", 2, 20}}));
  ASSERT_EQ(report.models.size(), 1u);
  EXPECT_EQ(report.models[0].model, "grok-4");
}

RunTelemetry on_day(const std::string& ts, const std::string& model = "m", std::uint32_t tool_calls = 1) {
  RunTelemetry t;
  t.ts = ts;
  t.model = model;
  t.tool_calls = tool_calls;
  t.duration_ms = 10;
  t.tokens_total = 5;
  return t;
}

// With this as today, the 14-day window runs from 2026-02-25 to 2026-03-10, both included.
const sys_days kToday = sys_days(std::chrono::year{2026} / 3 / 10);

TEST(RunTelemetryReport, EmptyHasFourteenDays) {
  const auto report = build_run_telemetry_report({}, kToday);
  ASSERT_EQ(report.days.size(), 14u);
  EXPECT_EQ(report.days.front().date, "2026-02-25");
  EXPECT_EQ(report.days.back().date, "2026-03-10");
  EXPECT_EQ(report.runs + report.streak_days + report.active_days, 0u);
  EXPECT_EQ(report.cache_hit_pct, 0.0f);
  EXPECT_TRUE(report.models.empty());
  // A workspace with no telemetry file yields the same empty report, not a failure.
  testing::TempDir ws;
  EXPECT_EQ(load_run_telemetry_report(ws.path()).days.size(), 14u);
}

TEST(RunTelemetryReport, StreaksAndActiveDays) {
  // The streak counts back from the latest active day in the window, not strictly from today:
  // activity on the 7th and 8th still gives 2 on the 10th, while the 7th and 10th give 1 because
  // of the gap.
  const struct {
    std::vector<const char*> stamps;
    std::uint64_t streak;
    std::uint64_t active;
  } rows[] = {
      {{"2026-03-09T10:00:00Z", "2026-03-10T10:00:00Z"}, 2, 2},
      {{"2026-03-07T10:00:00Z", "2026-03-10T10:00:00Z"}, 1, 2},
      {{"2026-03-07T10:00:00Z", "2026-03-08T10:00:00Z"}, 2, 2},
      {{"2026-02-18T10:00:00Z"}, 0, 0},                  // outside the window
      {{"2026-03-10 23:30:00-02:00", "garbage"}, 1, 1},  // its own offset's date; unparsable ts has no day
      {{"2026-03-09t23:30:00.5+05:00"}, 1, 1},
  };
  for (const auto& row : rows) {
    std::vector<RunTelemetry> records;
    for (const char* ts : row.stamps) records.push_back(on_day(ts));
    const auto report = build_run_telemetry_report(records, kToday);
    EXPECT_EQ(report.streak_days, row.streak) << row.stamps[0];
    EXPECT_EQ(report.active_days, row.active) << row.stamps[0];
    // Totals cover every record, including those outside the window or without a readable date.
    EXPECT_EQ(report.runs, row.stamps.size());
  }
  // This moment is already 01:30 on 1 February in UTC, yet it belongs to 31 January, the date
  // written in the stamp, hence index 12 and not 13.
  const auto offset = build_run_telemetry_report({on_day("2025-01-31T23:30:00-02:00")},
                                                 sys_days(std::chrono::year{2025} / 2 / 1));
  EXPECT_EQ(offset.days[12].date, "2025-01-31");
  EXPECT_EQ(offset.days[12].runs, 1u);
  EXPECT_EQ(offset.days[13].runs, 0u);
}

TEST(RunTelemetryReport, PricesModelsAndProducers) {
  const auto prices = model_token_prices("claude-sonnet-4");
  ASSERT_TRUE(prices);
  RunTelemetry cached = on_day("2026-03-10T00:00:00Z", "claude-sonnet-4", 2);
  // More cache reads than input tokens leaves no plain input to charge, so the expected cost has
  // only the cache reads at a tenth of the input price, plus the output.
  cached.tokens_in = 1000;
  cached.cache_read = 3000;
  cached.tokens_out = 500;
  cached.extra =
      Json::parse(R"({"tool_result_producers":[{"tool":"Read","calls":1,"tokens":7},["Grep",2,7]]})");
  RunTelemetry unknown = on_day("2026-03-10T00:00:00Z", " claude-sonnet-4", 2);
  // Neither this bare object nor the element without `tokens` below reads as a producer list; such
  // a record adds no producers but still counts as a run.
  unknown.extra = Json::parse(R"({"tool_result_producers":{"tool":"Read"}})");
  RunTelemetry blank = on_day("2026-03-10T00:00:00Z", "", 5);
  blank.extra = Json::parse(R"({"tool_result_producers":[{"tool":"Read","calls":1}]})");
  const auto report = build_run_telemetry_report({cached, unknown, blank}, kToday);

  const double expected = 3000.0 / 1e6 * prices->input * 0.1 + 500.0 / 1e6 * prices->output;
  ASSERT_EQ(report.models.size(), 3u);                   // a leading blank makes a row of its own
  EXPECT_EQ(report.models[0].model, "<unknown>");        // most tool calls first
  EXPECT_EQ(report.models[1].model, "claude-sonnet-4");  // equal counts: the higher spend first
  EXPECT_DOUBLE_EQ(report.models[1].cost_usd, expected);
  EXPECT_EQ(report.models[2].model, " claude-sonnet-4");
  // A run can be priced and cost nothing: only `cached` carries input, output or cache tokens, yet
  // two runs count.
  EXPECT_EQ(report.priced_runs, 2u);
  // Both tools have 7 tokens, so the higher call count puts Grep first.
  EXPECT_EQ(report.producers, (std::vector<ToolResultProducer>{{"Grep", 2, 7}, {"Read", 1, 7}}));
  EXPECT_FLOAT_EQ(report.cache_hit_pct, 300.0f);
  EXPECT_EQ(report.days.back().runs, 3u);

  // With equal calls and spend the model name decides, ascending, whatever the record order. The
  // unreadable stamp does not keep a run out of the model rows.
  RunTelemetry a = on_day("x", "b-model");
  RunTelemetry b = on_day("x", "a-model");
  const auto tie = build_run_telemetry_report({a, b}, kToday);
  EXPECT_EQ(tie.models[0].model, "a-model");
}

}  // namespace
}  // namespace mossvane
