/*
 * Pins down when timing spans and counters are recorded, how a recorder turns them into
 * statistics, and the exact text of the periodic report. Tests that touch the process-wide mode,
 * panel switch and recorder run in a fixture that saves and restores them. The others build their
 * own recorder, some with a hand-moved clock so that the five-second interval needs no real
 * waiting. Most cases are rows of a table, and a failing row prints its own label.
 */
#include "base/perf.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The whole string is compared, ignoring case but without trimming. So "OFF" and "False" switch
// tracing off, while "off ", " no", "00" and the empty string count as ordinary values and switch
// it on. Null, meaning unset, leaves the decision to the panel switch.
TEST(PerfTraceMode, FollowsTheEnvironmentRule) {
  struct Row {
    const char* value;
    PerfTraceMode mode;
  };
  const std::vector<Row> rows = {
      {nullptr, PerfTraceMode::PanelSwitch}, {"OFF", PerfTraceMode::Never},   {"False", PerfTraceMode::Never},
      {"no", PerfTraceMode::Never},          {"0", PerfTraceMode::Never},     {"00", PerfTraceMode::Always},
      {" no", PerfTraceMode::Always},        {"1", PerfTraceMode::Always},    {"yes", PerfTraceMode::Always},
      {"", PerfTraceMode::Always},           {"off ", PerfTraceMode::Always}, {"nope", PerfTraceMode::Always},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(perf_trace_mode_from_env(r.value), r.mode) << (r.value ? r.value : "(unset)");
  }
}

// The process's mode and panel switch as a test found them, put back after.
class PerfTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_mode_ = perf_trace_mode();
    saved_panel_ = perf_panel_enabled();
    // The shared recorder may hold samples from an earlier test, and the tests below expect exact
    // sizes.
    perf_recorder().clear();
  }
  void TearDown() override {
    set_perf_trace_mode(saved_mode_);
    set_perf_panel_enabled(saved_panel_);
    perf_recorder().clear();
  }
  PerfTraceMode saved_mode_{};
  bool saved_panel_ = false;
};

// The panel switch decides in PanelSwitch mode and has no say under Never or Always. Each row
// checks that the span, the counter and the tracing query agree.
TEST_F(PerfTrace, RecordedOnlyWhileTheModeSaysSo) {
  struct Row {
    PerfTraceMode mode;
    bool panel;
    bool on;
  };
  const std::vector<Row> rows = {
      {PerfTraceMode::PanelSwitch, false, false},
      {PerfTraceMode::PanelSwitch, true, true},
      {PerfTraceMode::Never, true, false},
      {PerfTraceMode::Always, false, true},
  };
  for (const auto& r : rows) {
    // The expected sizes are absolute. Without this the Never row would still see the sample and
    // the count left by the row before it.
    perf_recorder().clear();
    set_perf_trace_mode(r.mode);
    set_perf_panel_enabled(r.panel);
    EXPECT_EQ(perf_tracing_on(), r.on);
    { PerfSpan span("app.ui"); }
    // The return value says whether tracing is on. With no amount given, the call adds one.
    EXPECT_EQ(perf_count("stream"), r.on);
    EXPECT_EQ(perf_recorder().samples("app.ui").size(), r.on ? 1u : 0u) << static_cast<int>(r.mode);
    EXPECT_EQ(perf_counter_value("stream"), r.on ? 1u : 0u);
  }
}

TEST_F(PerfTrace, ASpanRecordsOnlyWhenTracingHeldFromItsStartToItsEnd) {
  set_perf_trace_mode(PerfTraceMode::PanelSwitch);
  struct Row {
    const char* name;
    bool on_at_start;
    bool on_at_end;
    std::size_t samples;
  };
  const std::vector<Row> rows = {
      {"scm.sidebar", false, true, 0},  // no start time to measure from
      {"scm.drain", true, false, 0},    // ended after tracing stopped
      {"scm.diff", true, true, 1},
  };
  for (const auto& r : rows) {
    set_perf_panel_enabled(r.on_at_start);
    {
      // The switch flips while the span is alive, so its constructor sees the first state and its
      // destructor, at the closing brace, sees the second.
      PerfSpan span(r.name);
      set_perf_panel_enabled(r.on_at_end);
    }
    // Every row has its own span name, so the rows need no clearing in between.
    EXPECT_EQ(perf_recorder().samples(r.name).size(), r.samples) << r.name;
  }
}

// The first end() records and clears the start time. The second one and the destructor then find
// nothing to measure, so one sample remains.
TEST_F(PerfTrace, AGuardEndedTwiceRecordsOnce) {
  set_perf_trace_mode(PerfTraceMode::Always);
  {
    PerfSpan span("terminal.drain");
    EXPECT_TRUE(span.timed());
    span.end();
    span.end();
    EXPECT_FALSE(span.timed());
  }
  EXPECT_EQ(perf_recorder().samples("terminal.drain").size(), 1u);
}

TEST_F(PerfTrace, MeasuredDurationsBecomeMilliseconds) {
  set_perf_trace_mode(PerfTraceMode::Always);
  // The duration comes as seconds plus nanoseconds: 1 s gives 1000 ms and 500,000,000 ns gives 500
  // ms, together 1500 ms.
  perf_record_span("prompt.brief.recall", 1, 500'000'000);
  const auto samples = perf_recorder().samples("prompt.brief.recall");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_FLOAT_EQ(samples[0], 1500.0f);
}

TEST(PerfRecorderWindow, TheNewest240SamplesStayOldestFirst) {
  PerfRecorder rec;
  // The values equal their positions, so the ends of the window show what was dropped: after 241
  // records, 2 to 241 remain.
  for (int i = 1; i <= 241; ++i) rec.record("agent.drain", static_cast<float>(i));
  const auto samples = rec.samples("agent.drain");
  // Stops the test here on a mismatch, because front() and back() need a non-empty vector.
  ASSERT_EQ(samples.size(), kPerfWindowSamples);
  EXPECT_EQ(samples.front(), 2.0f) << "the 241st sample pushed out the first";
  EXPECT_EQ(samples.back(), 241.0f);
}

TEST(PerfRecorderWindow, OnlyAppUiFeedsTheFrameWindowAndSlowFramesAreStrictlyAbove) {
  PerfRecorder rec;
  // The values sit close on both sides of the two limits: 16.6 is not slow but 16.7 is, and 33.3
  // is not very slow but 33.4 is. A very slow frame counts as slow too.
  for (const float ms : {16.6f, 16.7f, 33.3f, 33.4f, 2.0f}) rec.record("app.ui", ms);
  // At 50 ms this would raise both slow counts and the window size if other spans were taken for
  // frames.
  rec.record("app.logic", 50.0f);
  EXPECT_EQ(rec.frame_window().size(), 5u);
  EXPECT_EQ(rec.slow_frames(), 3u);  // 16.7, 33.3, 33.4
  EXPECT_EQ(rec.very_slow_frames(), 1u);
}

TEST(PerfRecorderCounters, AmountZeroCreatesNothingAndCountsSaturate) {
  PerfRecorder rec;
  rec.count("graph", 0);
  EXPECT_TRUE(rec.counters().empty());
  rec.count("agent_drain", UINT64_MAX - 1);
  // Plain unsigned addition would wrap here to 3. The counter has to stop at the maximum instead.
  rec.count("agent_drain", 5);
  rec.count("stream", 2);
  EXPECT_EQ(rec.counter("agent_drain"), UINT64_MAX);
  EXPECT_EQ(rec.counter("stream"), 2u);
  EXPECT_EQ(rec.counter("never"), 0u);
}

// The result reports the tracing state, not whether something was counted: an amount of zero
// returns true under Always, and an amount of 3 returns false under Never.
TEST_F(PerfTrace, CountingZeroStillTellsWhetherTracingIsOn) {
  set_perf_trace_mode(PerfTraceMode::Always);
  EXPECT_TRUE(perf_count("graph", 0));
  EXPECT_TRUE(perf_recorder().counters().empty());
  set_perf_trace_mode(PerfTraceMode::Never);
  EXPECT_FALSE(perf_count("graph", 3));
  EXPECT_TRUE(perf_recorder().counters().empty());
}

// The position is q times (size - 1), rounded and kept within the sorted samples. For four
// samples, 0.95 gives 2.85, which rounds to 3 and picks 40. An empty set yields 0.
TEST(SamplePercentile, Table) {
  struct Row {
    std::vector<float> samples;
    float q;
    float want;
  };
  const std::vector<Row> rows = {
      {{}, 0.5f, 0.0f},
      {{7.0f}, 0.99f, 7.0f},
      {{40, 10, 30, 20}, 0.5f, 30.0f},  // position 1.5 rounds away from zero
      {{40, 10, 30, 20}, 0.95f, 40.0f},
      {{40, 10, 30, 20}, 0.99f, 40.0f},
      {{40, 10, 30, 20}, 0.0f, 10.0f},
      {{40, 10, 30, 20}, -1.0f, 10.0f},  // a negative position takes the first
      {{40, 10, 30, 20}, 7.0f, 40.0f},   // past the end takes the last
  };
  for (const auto& r : rows) {
    std::vector<float> s = r.samples;
    EXPECT_EQ(sample_percentile(s, r.q), r.want) << r.samples.size() << " samples at " << r.q;
  }
  // NaN compares false with everything, so sorting with plain less-than would have no valid order.
  // A total order gives it a fixed place at the end.
  std::vector<float> with_nan{1.0f, std::nanf(""), 2.0f};
  EXPECT_EQ(sample_percentile(with_nan, 0.0f), 1.0f) << "NaN sorts last in the total order";
}

// Umbrella spans enclose other spans, so they are chosen only if there is no leaf, however high
// their p95 is. Among equals the later entry wins.
TEST(HottestLeafSpan, Table) {
  const auto span = [](const char* name, float p95) { return PerfSpanStat{name, 1, 0, p95, p95}; };
  struct Row {
    const char* what;
    std::vector<PerfSpanStat> spans;
    const char* want;  // null: none
  };
  const std::vector<Row> rows = {
      {"empty", {}, nullptr},
      {"only umbrellas: the highest of them",
       {span("app.ui", 9), span("prompt.build", 30), span("agent.ui", 4)},
       "prompt.build"},
      {"umbrellas tie: the later wins", {span("app.ui", 30), span("prompt.build", 30)}, "prompt.build"},
      {"a leaf beats a hotter umbrella", {span("app.ui", 90), span("agent.drain", 2)}, "agent.drain"},
      {"leaves tie: the later wins",
       {span("scm.diff", 5), span("app.logic", 50), span("editor.ui", 5), span("graph.step", 1)},
       "editor.ui"},
      {"main.status_bar is a leaf", {span("main.status_bar", 3), span("app.ui", 40)}, "main.status_bar"},
  };
  for (const auto& r : rows) {
    const PerfSpanStat* hot = hottest_leaf_span(r.spans);
    if (!r.want) {
      EXPECT_EQ(hot, nullptr) << r.what;
    } else {
      // Ends the test before the null pointer would be dereferenced below.
      ASSERT_NE(hot, nullptr) << r.what;
      EXPECT_EQ(hot->name, r.want) << r.what;
    }
  }
  for (const char* name :
       {"app.ui", "app.logic", "agent.ui", "board.blueprint", "prompt.build", "prompt.system", "prompt.brief",
        "prompt.brief.compose", "prompt.brief.skills", "prompt.brief.recall"}) {
    EXPECT_TRUE(is_umbrella_perf_span(name)) << name;
  }
  // Umbrellas are matched by full name. Sharing the prefix "prompt.brief" does not make a span one
  // of them.
  EXPECT_FALSE(is_umbrella_perf_span("prompt.brief.render"));
}

// Folders are cut off at either kind of slash, and stray quotes around the text disappear. Several
// causes are joined with a comma, and an empty list reads "none".
TEST(FormatRepaintCauses, Table) {
  struct Row {
    std::vector<RepaintCause> causes;
    const char* want;
  };
  const std::vector<Row> rows = {
      {{}, "none"},
      {{{"/home/dev/mossvane/app/src/main/status_bar.cpp", 133, "after 60000ms"}}, "status_bar.cpp:133 after 60000ms"},
      {{{"C:\\src\\app\\perf\\panel.cpp", 7, "now"}, {"plain.cpp", 2, "now"}},
       "panel.cpp:7 now, plain.cpp:2 now"},
      {{{"\"/quoted/dir/view.cpp", 9, "now'"}}, "view.cpp:9 now"},
  };
  for (const auto& r : rows) EXPECT_EQ(format_repaint_causes(r.causes), r.want);
}

// A clock the test moves by hand.
struct ManualClock {
  steady_clock::time_point now{seconds(1000)};
  // The returned function points back at this object, so the clock must stay in place and outlive
  // the recorder. The tests declare it first for that reason.
  PerfRecorder::Clock fn() {
    return [this] { return now; };
  }
};

TEST(PerfSnapshotOf, SpansByP95AndCountersByValueTiesInNameOrder) {
  PerfRecorder rec;
  for (const float ms : {1.0f, 2.0f, 3.0f}) rec.record("scm.diff", ms);
  rec.record("agent.drain", 3.0f);  // the same p95 as scm.diff, earlier name
  rec.record("app.ui", 20.0f);
  rec.record("app.ui", 40.0f);
  rec.count("stream", 2);
  rec.count("graph", 5);
  rec.count("agent_tail", 2);
  const PerfSnapshot snap = rec.snapshot(true);
  ASSERT_EQ(snap.spans.size(), 3u);
  // With two samples the median position is 0.5, which rounds up to 1, so p50 is 40 and not 20 or
  // an average.
  EXPECT_EQ(snap.spans[0], (PerfSpanStat{"app.ui", 2, 40.0f, 40.0f, 40.0f}));
  EXPECT_EQ(snap.spans[1].name, "agent.drain");
  // Three samples put p50 at position 1, the value 2, and p95 at 1.9, which rounds to 2, the value
  // 3.
  EXPECT_EQ(snap.spans[2], (PerfSpanStat{"scm.diff", 3, 2.0f, 3.0f, 3.0f}));
  ASSERT_EQ(snap.counters.size(), 3u);
  EXPECT_EQ(snap.counters[0], (PerfCounterStat{"graph", 5}));
  EXPECT_EQ(snap.counters[1], (PerfCounterStat{"agent_tail", 2}));
  EXPECT_EQ(snap.counters[2], (PerfCounterStat{"stream", 2}));
  EXPECT_EQ(snap.frame_samples, 2u);
  EXPECT_EQ(snap.slow_frames, 2u);
  EXPECT_EQ(snap.very_slow_frames, 1u);
  EXPECT_EQ(snap.frame_p50_ms, 40.0f);
  EXPECT_TRUE(snap.trace_enabled);
  EXPECT_TRUE(snap.panel_only);
}

TEST(PerfPeriodicReport, TheThreeLinesOfAFixedRecorderExactly) {
  ManualClock clock;
  PerfRecorder rec(clock.fn());
  // Four frames put p50 at position 1.5, rounded to 2, which is 30. The frames of 20, 30 and 40 ms
  // are slow, and the one of 40 ms is very slow.
  for (const float ms : {10.0f, 20.0f, 30.0f, 40.0f}) rec.record("app.ui", ms);
  rec.record("agent.drain", 1.25f);
  rec.record("agent.drain", 3.0f);
  rec.count("stream", 4);
  rec.count("agent_drain", 1);
  const PerfReportFrame frame{true, 812, 1, {{"/src/app/src/perf/perf_panel_view.cpp", 151, "after 250ms"}}};

  // Together the two steps make exactly 5000 ms, which shows that the limit itself is already due.
  clock.now += milliseconds(4999);
  EXPECT_FALSE(rec.periodic_report(frame)) << "not due before five seconds";
  clock.now += milliseconds(1);
  const auto lines = rec.periodic_report(frame);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0],
            "[perf] 5s frames=4 p50=30.0ms p95=40.0ms p99=40.0ms slow>16=3 slow>33=1 requested_repaint=true "
            "frame=812 pass=1 causes=[perf_panel_view.cpp:151 after 250ms]");
  EXPECT_EQ((*lines)[1], "[perf] hot p95/max/count app.ui=40.0/40.0ms/4 agent.drain=3.0/3.0ms/2");
  // Counters stand in name order here, not by value as in a snapshot, which would put stream
  // first.
  EXPECT_EQ((*lines)[2], "[perf] wake agent_drain=1 stream=4");

  // Counters and slow counts restart; windows stay.
  EXPECT_TRUE(rec.counters().empty());
  EXPECT_EQ(rec.slow_frames(), 0u);
  EXPECT_EQ(rec.frame_window().size(), 4u);
  // The next interval runs from the last report, so the same wait applies again.
  clock.now += milliseconds(4999);
  EXPECT_FALSE(rec.periodic_report(frame));
  clock.now += milliseconds(1);
  // The default frame carries no repaint data, which gives false, zeros and "none" in the first
  // line.
  const auto quiet = rec.periodic_report(PerfReportFrame{});
  ASSERT_TRUE(quiet);
  ASSERT_EQ(quiet->size(), 2u) << "no wake line without counters";
  EXPECT_EQ((*quiet)[0],
            "[perf] 5s frames=4 p50=30.0ms p95=40.0ms p99=40.0ms slow>16=0 slow>33=0 requested_repaint=false "
            "frame=0 pass=0 causes=[none]");
}

TEST(PerfPeriodicReport, KeepsTwelveHottestSpans) {
  ManualClock clock;
  PerfRecorder rec(clock.fn());
  // The p95 of each span equals its index, so the twelve kept are span119 down to span108.
  for (int i = 0; i < 20; ++i) rec.record("span" + std::to_string(100 + i), static_cast<float>(i));
  clock.now += seconds(5);
  const auto lines = rec.periodic_report(PerfReportFrame{});
  ASSERT_TRUE(lines);
  const std::string& hot = (*lines)[1];
  EXPECT_EQ(hot.rfind("[perf] hot p95/max/count span119=19.0/19.0ms/1 span118=18.0/18.0ms/1", 0), 0u) << hot;
  // Each entry holds one equals sign and the heading holds none, so this counts the entries.
  EXPECT_EQ(std::count(hot.begin(), hot.end(), '='), 12);
}

// The restart must not depend on printing, or counters would pile up for as long as just the panel
// is open.
TEST_F(PerfTrace, InPanelModeCountersRestartEveryFiveSecondsButNothingIsPrinted) {
  ManualClock clock;
  PerfRecorder rec(clock.fn());
  set_perf_trace_mode(PerfTraceMode::PanelSwitch);
  set_perf_panel_enabled(true);
  rec.count("perf.panel", 20);

  ::testing::internal::CaptureStderr();
  perf_periodic_report(rec, PerfReportFrame{});  // not due yet
  EXPECT_EQ(rec.counter("perf.panel"), 20u);
  clock.now += seconds(5);
  perf_periodic_report(rec, PerfReportFrame{});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rec.counter("perf.panel"), 0u);

  set_perf_trace_mode(PerfTraceMode::Always);
  rec.count("perf.panel", 1);
  clock.now += seconds(5);
  ::testing::internal::CaptureStderr();
  perf_periodic_report(rec, PerfReportFrame{});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.rfind("[perf] 5s frames=0 ", 0), 0u) << printed;
  // The line breaks on both sides show that the wake line stands on a line of its own.
  EXPECT_NE(printed.find("\n[perf] wake perf.panel=1\n"), std::string::npos) << printed;
}

TEST(PerfRecorderThreads, RecordsFromManyThreads) {
  PerfRecorder rec;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&rec] {
      for (int i = 0; i < 1000; ++i) {
        rec.record("memory.center", 1.0f);
        rec.count("graph", 1);
      }
    });
  }
  // The threads use the recorder by reference, so they must be finished before it is read or
  // destroyed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(rec.samples("memory.center").size(), kPerfWindowSamples);
  // Four threads times 1000 additions: a lost update would show as a smaller number. The sample
  // window stays capped however many records arrive.
  EXPECT_EQ(rec.counter("graph"), 4000u);
}

// Dots separate non-empty parts made of lower-case letters, digits and underscores. One part alone
// is enough, but a leading, trailing or doubled dot is not allowed.
TEST(PerfSpanName, DottedLowerCase) {
  for (const char* good : {"app.ui", "agent.drain", "prompt.build", "agents.ensure_loaded", "x", "a.b.c1"}) {
    EXPECT_TRUE(is_valid_perf_span_name(good)) << good;
  }
  for (const char* bad : {"", "App.ui", "app..ui", ".app", "app.", "app ui", "app-ui"}) {
    EXPECT_FALSE(is_valid_perf_span_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace mossvane
