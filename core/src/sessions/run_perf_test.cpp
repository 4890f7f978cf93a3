/*
 * Checks the run performance module from single samples up to the text given to the model. The
 * early tests feed captures and records built by hand, so that percentiles, verdicts and JSON can
 * be compared exactly. The file tests write into a temporary root and read back what remains
 * there. The capture tests depend on the process-wide perf trace mode, and two of them also on the
 * shared captures, so they save the mode, switch it and put it back. The last tests compare the
 * rendered section with literal text, including its rounding.
 */
#include "sessions/run_perf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/perf.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(SamplePercentile, PicksTheRoundedIndex) {
  // Both sample lists are handed over unsorted, so the expected values hold only if the function
  // orders them itself. An empty list gives 0 instead of reading an element.
  std::vector<float> none;
  EXPECT_EQ(sample_percentile(none, 0.5f), 0.0f);
  std::vector<float> two{20, 10};
  EXPECT_EQ(sample_percentile(two, 0.5f), 20.0f);  // index 0.5 rounds up
  std::vector<float> many;
  for (int i = 100; i >= 1; --i) many.push_back(static_cast<float>(i));
  EXPECT_EQ(sample_percentile(many, 0.95f), 95.0f);  // 0.95 * 99 = 94.05 -> 94
  // 0.99 * 99 = 98.01 rounds to index 98, and the sorted samples start at 1, so the value there is
  // 99.
  EXPECT_EQ(sample_percentile(many, 0.99f), 99.0f);
}

TEST(RunPerfRecord, OutcomeAndVerdictTables) {
  // The reason is matched without regard to case, outer blanks or the choice between '-' and '_',
  // and both spellings of cancelled count. A blank reason falls to "failure", as does one that
  // reports an error.
  const struct {
    const char* reason;
    const char* outcome;
  } outcomes[] = {{" End_Turn ", "success"}, {"done", "success"},     {"STOP-REQUESTED", "cancelled"},
                  {"canceled", "cancelled"}, {"error", "failure"},    {"", "failure"},
                  {"   ", "failure"},        {"completed", "success"}};
  for (const auto& row : outcomes) EXPECT_EQ(run_perf_outcome(row.reason), row.outcome) << row.reason;
  // Both limits are exclusive: a value equal to the limit stays in the milder class, and only the
  // next tenth moves it up.
  EXPECT_EQ(run_perf_verdict(33.3f), "watch");
  EXPECT_EQ(run_perf_verdict(33.4f), "hot");
  EXPECT_EQ(run_perf_verdict(16.6f), "nominal");
  EXPECT_EQ(run_perf_verdict(16.7f), "watch");
}

TEST(RunPerfRecord, BuiltFromACapture) {
  const auto start = Clock::now();
  RunPerfCapture capture;
  capture.started = start;
  capture.route = "grok:grok-4";
  // A route alone is no measurement, so without a sample there is no record.
  EXPECT_FALSE(build_run_perf_record(capture, "done", 1, start));

  // This one call adds a frame as well as a span, which is why frame_count is 1 and every frame
  // percentile is 40 below.
  capture.add_span_sample("app.ui", 40);
  // Twelve names with one sample each, from 0 to 11 ms, bring the capture to 16 distinct spans,
  // twice what a record keeps.
  for (int i = 0; i < 12; ++i) capture.add_span_sample("span.n" + std::to_string(i), static_cast<float>(i));
  capture.add_span_sample("prompt.build", 50);
  capture.add_span_sample("prompt.brief.recall", 45);
  capture.add_span_sample("prompt.usage", 1);
  const auto record =
      build_run_perf_record(capture, "Done", 99, start + std::chrono::milliseconds(1500)).value();
  EXPECT_EQ(record.ts_unix_ms, 99u);
  EXPECT_EQ(record.duration_ms, 1500u);
  EXPECT_EQ(record.frame_count, 1u);
  EXPECT_EQ(record.p50_ms, 40.0f);
  EXPECT_EQ(record.p99_ms, 40.0f);
  EXPECT_EQ(record.slow_16, 1u);
  EXPECT_EQ(record.slow_33, 1u);
  EXPECT_EQ(record.outcome, "success");
  EXPECT_EQ(record.route, "grok:grok-4");
  ASSERT_EQ(record.spans.size(), 8u);
  EXPECT_EQ(record.spans[0].name, "prompt.build");
  // prompt.build (50), prompt.brief.recall (45) and app.ui (40) are all slower but are passed
  // over, leaving span.n11 at 11 ms. The verdict follows that leaf, so it is "nominal" although
  // the only frame took 40 ms.
  EXPECT_EQ(record.hottest, "span.n11");  // the leaf, not the umbrellas above it
  // At 1 ms this span is far from the eight hottest, so the prompt leaf has to be picked from all
  // spans before the list is cut.
  EXPECT_EQ(record.prompt_hottest, "prompt.usage");
  EXPECT_EQ(record.verdict, "nominal");

  // With umbrella spans only, the choice falls back to the slowest of them: agent.ui at 20 ms,
  // which is above 16.6 and so "watch". Among the prompt spans recall wins with 4 ms against 3.
  RunPerfCapture umbrellas;
  umbrellas.started = start;
  umbrellas.add_span_sample("agent.ui", 20);
  umbrellas.add_span_sample("app.ui", 10);
  umbrellas.add_span_sample("prompt.build", 3);
  umbrellas.add_span_sample("prompt.brief.recall", 4);
  const auto u = build_run_perf_record(umbrellas, "x", 0, start).value();
  EXPECT_EQ(u.hottest, "agent.ui");
  EXPECT_EQ(u.verdict, "watch");
  EXPECT_EQ(u.prompt_hottest, "prompt.brief.recall");
  EXPECT_EQ(u.outcome, "failure");
}

TEST(RunPerfRecord, CapturesAreCappedAndSlowCountsCoverTheRun) {
  RunPerfCapture capture;
  // Of the 2000 frames 1000 are slower than 33.3 ms. The sample lists stop at 1800 entries, while
  // the slow count still covers every frame.
  for (int i = 0; i < 2000; ++i) capture.add_span_sample("app.ui", i < 1000 ? 50.0f : 1.0f);
  EXPECT_EQ(capture.frames.size(), kRunPerfMaxSamples);
  EXPECT_EQ(capture.spans["app.ui"].size(), kRunPerfMaxSamples);
  EXPECT_EQ(capture.slow_33, 1000u);
}

// Route, task and prompt_hottest stay unset to show how missing values are written. Fractions such
// as 14.2 and 0.3 have no exact binary form, so they would expose a float printed with surplus
// digits.
RunPerfRecord sample_record(std::uint64_t ts) {
  RunPerfRecord r;
  r.ts_unix_ms = ts;
  r.duration_ms = 125000;
  r.stop_reason = "done";
  r.outcome = "success";
  r.frame_count = 1800;
  r.p50_ms = 8.5f;
  r.p95_ms = 14.2f;
  r.p99_ms = 0.3f;
  r.hottest = "agent.ui";
  r.hottest_p95_ms = 21.4f;
  r.spans = {RunSpan{"agent.ui", 3, 1.5f, 21.4f, 30}};
  r.verdict = "watch";
  return r;
}

TEST(RunPerfRecord, JsonGoldenAndReading) {
  const RunPerfRecord r = sample_record(7);
  // The text pins the key order, the absence of unset optionals and the ".0" on whole floats. A
  // change to any of these changes the stored format.
  const std::string golden =
      R"({"ts_unix_ms":7,"duration_ms":125000,"stop_reason":"done","outcome":"success","build":"release",)"
      R"("frame_count":1800,"p50_ms":8.5,"p95_ms":14.2,"p99_ms":0.3,"slow_16":0,"slow_33":0,"hottest":"agent.ui",)"
      R"("hottest_p95_ms":21.4,"prompt_hottest_p95_ms":0.0,"spans":[{"name":"agent.ui","count":3,"p50_ms":1.5,)"
      R"("p95_ms":21.4,"max_ms":30.0}],"verdict":"watch"})";
  EXPECT_EQ(render_run_perf_record(r), golden);
  EXPECT_EQ(parse_run_perf_record(golden).value(), r);
  EXPECT_FALSE(parse_run_perf_record(R"({"ts_unix_ms":7,"ts_unix_ms":8})"));
  // A second value after the record spoils the whole text, so a line holds exactly one record.
  EXPECT_FALSE(parse_run_perf_record(golden + " {}"));
  // In the array form a value is known only by its position, so the field order is part of the
  // format. Unset optionals need an explicit null to hold their place, and a plain 0 is accepted
  // for a float.
  const auto array_form = parse_run_perf_record(
      R"([7,125000,"done",null,null,"success","release",1800,8.5,14.2,0.3,0,0,"agent.ui",21.4,null,0,)"
      R"([["agent.ui",3,1.5,21.4,30]],"watch"])");
  EXPECT_EQ(array_form.value(), r);
}

TEST(RunPerfFiles, KeepTheNewestFiftyAndLatest) {
  testing::TempDir ws;
  std::string old;
  // The blank line after each record must not count towards the 50 that are kept.
  for (int i = 0; i < 50; ++i)
    old += render_run_perf_record(sample_record(static_cast<std::uint64_t>(i))) + "\n\n";
  ws.write(".mossvane/perf/runs.jsonl", old);
  write_run_perf_record(ws.path(), sample_record(1000));
  const auto lines = read_nonblank_lines(perf_dir(ws.path()) / "runs.jsonl");
  ASSERT_EQ(lines.size(), 50u);
  // The file held timestamps 0 to 49; the new record is the 51st, so 0 drops out and 1 becomes the
  // oldest.
  EXPECT_EQ(parse_run_perf_record(lines.front())->ts_unix_ms, 1u);
  EXPECT_EQ(parse_run_perf_record(lines.back())->ts_unix_ms, 1000u);
  EXPECT_EQ(ws.read(".mossvane/perf/latest.json"), render_run_perf_record(sample_record(1000), 2));
}

TEST(RunPerfFiles, RecordsThatCannotBeReadAreKeptAside) {
  testing::TempDir ws;
  // A good record is followed by bytes that are not valid UTF-8. The whole file is set aside byte
  // for byte, and the new one starts with the new record alone, without carrying over the good
  // line.
  const std::string unreadable = render_run_perf_record(sample_record(1)) + "\n\xff\xfe\n";
  ws.write(".mossvane/perf/runs.jsonl", unreadable);
  write_run_perf_record(ws.path(), sample_record(2));
  EXPECT_EQ(ws.read(".mossvane/perf/runs.jsonl.bad"), unreadable);
  const auto lines = read_nonblank_lines(perf_dir(ws.path()) / "runs.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(parse_run_perf_record(lines.front())->ts_unix_ms, 2u);
}

TEST(RunPerfCaptures, KeptPerRunAndLeftRunningForPauses) {
  // The trace mode is shared by the process, so it is saved here and restored at the end for the
  // tests that follow.
  const PerfTraceMode before = perf_trace_mode();
  set_perf_trace_mode(PerfTraceMode::Always);
  RunPerfCaptures captures;
  captures.begin(1, "grok:a", std::nullopt);
  captures.begin(2, "grok:b", "m-7");
  // Run id 0 reaches both captures. Without this sample they would be empty and neither finish
  // could return a record.
  captures.add_span_sample(0, "agent.ui", 5);
  // "idle" leaves the capture and its sample in place, so the later "done" still has something to
  // report.
  EXPECT_FALSE(captures.finish(1, "idle"));
  EXPECT_TRUE(captures.has(1));
  const auto one = captures.finish(1, "done");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->route, "grok:a");
  EXPECT_FALSE(captures.has(1));
  const auto two = captures.finish(2, "cancelled");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->task, "m-7");
  EXPECT_EQ(two->outcome, "cancelled");
  set_perf_trace_mode(PerfTraceMode::Never);
  captures.begin(3, std::nullopt, std::nullopt);
  EXPECT_FALSE(captures.has(3));
  set_perf_trace_mode(before);
}

TEST(RunPerfCaptures, SpansOfTheProcessReachTheRunningCapture) {
  const PerfTraceMode before = perf_trace_mode();
  set_perf_trace_mode(PerfTraceMode::Always);
  constexpr std::uint64_t kRun = 0xfeed0001;
  run_perf_captures().begin(kRun, "grok:a", std::nullopt);
  // This thread sets no run, so its span counts as run 0 and reaches the capture. The join makes
  // sure the span has ended before finish takes the capture out.
  std::thread([] { PerfSpan span("prompt.brief.recall"); }).join();
  { PerfSpan span("app.ui"); }
  const auto record = run_perf_captures().finish(kRun, "done");
  // Restored before the assertions, because a failing ASSERT leaves the test at once and would
  // skip it.
  set_perf_trace_mode(before);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->frame_count, 1u) << "an app.ui span is a frame";
  std::vector<std::string> names;
  for (const RunSpan& span : record->spans) names.push_back(span.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "prompt.brief.recall"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "app.ui"), names.end());
}

TEST(RunPerfCaptures, ARunsSpansGoOnlyToItsOwnCapture) {
  const PerfTraceMode before = perf_trace_mode();
  set_perf_trace_mode(PerfTraceMode::Always);
  constexpr std::uint64_t kBuilding = 0xfeed0002;
  constexpr std::uint64_t kOther = 0xfeed0003;
  run_perf_captures().begin(kBuilding, "grok:a", std::nullopt);
  run_perf_captures().begin(kOther, "grok:b", std::nullopt);
  std::thread([] {
    // The scope is declared before the span, so the span is destroyed first and still reports
    // under kBuilding.
    const PerfRunScope run(kBuilding);
    PerfSpan span("prompt.guides");
  }).join();
  { PerfSpan frame("app.ui"); }  // the interface's frame belongs to every run
  const auto building = run_perf_captures().finish(kBuilding, "done");
  const auto other = run_perf_captures().finish(kOther, "done");
  set_perf_trace_mode(before);
  ASSERT_TRUE(building && other);
  auto names = [](const RunPerfRecord& r) {
    std::vector<std::string> out;
    for (const RunSpan& span : r.spans) out.push_back(span.name);
    // Sorted because the record's span order depends on measured times, which vary from run to
    // run.
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(*building), (std::vector<std::string>{"app.ui", "prompt.guides"}));
  EXPECT_EQ(names(*other), (std::vector<std::string>{"app.ui"}));
  // The scope was opened on another thread and must not change the run of this one.
  EXPECT_EQ(current_perf_run(), 0u);
}

TEST(LastRunPerformanceSection, RendersSummaryContextAndTrend) {
  testing::TempDir ws;
  EXPECT_EQ(last_run_performance_section(ws.path()), "");
  ws.write(".mossvane/perf/runs.jsonl", "garbage\n\n");
  EXPECT_EQ(last_run_performance_section(ws.path()), "");

  std::string lines;
  // Seven records and the one below make eight, so the trend shows i = 3 to 6 and then the last.
  for (int i = 0; i < 7; ++i) {
    RunPerfRecord r = sample_record(static_cast<std::uint64_t>(i));
    r.hottest = i == 3 ? std::optional<std::string>() : std::optional<std::string>("prompt.brief.recall");
    // The halves show that ties round to the even number: 20.5 gives 20, 21.5 and 22.5 both give
    // 22, and 17.5 in the prompt line gives 18. The record without a hottest span appears as a
    // dash and 0.
    r.hottest_p95_ms = i == 3 ? 0.0f : 16.5f + static_cast<float>(i);
    lines += render_run_perf_record(r) + "\n";
  }
  RunPerfRecord last = sample_record(9);
  last.outcome.reset();
  last.route = "grok:grok-4";
  last.prompt_hottest = "prompt.usage";
  last.prompt_hottest_p95_ms = 17.5f;
  lines += render_run_perf_record(last) + "\n";
  ws.write(".mossvane/perf/runs.jsonl", lines);
  EXPECT_EQ(last_run_performance_section(ws.path()),
            "## Last run performance\n"
            "- 2m05s \u00b7 release \u00b7 **watch** \u00b7 agent.ui 21ms p95 (frame p95 14ms, 1800 frames)\n"
            "- Run context: route grok:grok-4\n"
            "- Prompt leaf: prompt.usage 18ms p95\n"
            "- Trend (last 5): \u2014 0 \u2192 recall 20 \u2192 recall 22 \u2192 recall 22 \u2192 ui 21  "
            "[watch, watch, watch, watch, watch]\n"
            "Judge the hottest *leaf* span, not debug FPS. If **hot** or the trend is worsening, consider an "
            "in-scope fix or MemoryRemember; if **nominal**, do not mention it unless asked.");
}

TEST(LastRunPerformanceSection, DurationForms) {
  // Seconds are cut off, not rounded, so 59999 ms stays at 59s. Minutes are not split into hours:
  // 3725 seconds read 62m05s.
  const struct {
    std::uint64_t ms;
    const char* text;
  } rows[] = {{59999, "- 59s"}, {60000, "- 1m00s"}, {(62 * 60 + 5) * 1000, "- 62m05s"}};
  for (const auto& row : rows) {
    testing::TempDir ws;
    RunPerfRecord r = sample_record(1);
    r.duration_ms = row.ms;
    r.outcome.reset();
    ws.write(".mossvane/perf/runs.jsonl", render_run_perf_record(r) + "\n");
    const std::string section = last_run_performance_section(ws.path());
    EXPECT_NE(section.find(std::string("\n") + row.text + " \u00b7"), std::string::npos) << section;
    // One record makes no trend, and without route, task and outcome the context line is left out
    // too.
    EXPECT_EQ(section.find("Trend"), std::string::npos);
    EXPECT_EQ(section.find("Run context"), std::string::npos);
  }
}

}  // namespace
}  // namespace mossvane
