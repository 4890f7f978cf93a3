#include "base/perf.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(PerfTraceMode, FollowsTheEnvironmentRule) {
  struct Row {
    const char* value;
    PerfTraceMode mode;
  };
  const std::vector<Row> rows = {
      {nullptr, PerfTraceMode::PanelSwitch}, {"0", PerfTraceMode::Never},
      {"false", PerfTraceMode::Never},       {"FALSE", PerfTraceMode::Never},
      {"Off", PerfTraceMode::Never},         {"no", PerfTraceMode::Never},
      {"NO", PerfTraceMode::Never},          {"1", PerfTraceMode::Always},
      {"true", PerfTraceMode::Always},       {"yes", PerfTraceMode::Always},
      {"", PerfTraceMode::Always},           {" off", PerfTraceMode::Always},  // no trimming
      {"off ", PerfTraceMode::Always},       {"00", PerfTraceMode::Always},
      {"nope", PerfTraceMode::Always},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(perf_trace_mode_from_env(r.value), r.mode) << (r.value ? r.value : "(unset)");
  }
}

class PerfSpans : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_mode_ = perf_trace_mode();
    saved_panel_ = perf_panel_enabled();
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

TEST_F(PerfSpans, TimedOnlyWhenTheModeSaysSo) {
  struct Row {
    PerfTraceMode mode;
    bool panel;
    bool timed;
  };
  const std::vector<Row> rows = {
      {PerfTraceMode::PanelSwitch, false, false}, {PerfTraceMode::PanelSwitch, true, true},
      {PerfTraceMode::Never, true, false},        {PerfTraceMode::Never, false, false},
      {PerfTraceMode::Always, false, true},       {PerfTraceMode::Always, true, true},
  };
  for (const auto& r : rows) {
    perf_recorder().clear();
    set_perf_trace_mode(r.mode);
    set_perf_panel_enabled(r.panel);
    EXPECT_EQ(perf_tracing_on(), r.timed);
    { PerfSpan span("app.ui"); }
    EXPECT_EQ(perf_recorder().samples("app.ui").size(), r.timed ? 1u : 0u)
        << static_cast<int>(r.mode) << " panel " << r.panel;
  }
}

TEST_F(PerfSpans, EndRecordsOnceAndTheScopeEndAddsNothing) {
  set_perf_trace_mode(PerfTraceMode::Always);
  {
    PerfSpan span("terminal.drain");
    EXPECT_TRUE(span.timed());
    span.end();
    span.end();
    EXPECT_FALSE(span.timed());
  }
  const auto samples = perf_recorder().samples("terminal.drain");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_GE(samples[0], 0.0);
}

TEST_F(PerfSpans, ASpanOpenedWhileOffStaysUntimed) {
  set_perf_trace_mode(PerfTraceMode::PanelSwitch);
  set_perf_panel_enabled(false);
  {
    PerfSpan span("scm.sidebar");
    set_perf_panel_enabled(true);  // switched on mid-span: no start time to measure from
  }
  EXPECT_TRUE(perf_recorder().samples("scm.sidebar").empty());
}

TEST(PerfRecorder, KeepsTheLastSamplesPerNameWithStats) {
  PerfRecorder rec;
  for (int i = 1; i <= 300; ++i) rec.record("agent.drain", i);
  rec.record("app.logic", 2.0);
  rec.record("app.logic", 4.0);
  const auto samples = rec.samples("agent.drain");
  ASSERT_EQ(samples.size(), kPerfSamplesPerName);
  EXPECT_EQ(samples.front(), 61.0) << "the oldest 60 fell out of the ring";
  EXPECT_EQ(samples.back(), 300.0);

  const auto snap = rec.snapshot();
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0].name, "agent.drain");  // sorted by name
  EXPECT_EQ(snap[0].samples, kPerfSamplesPerName);
  EXPECT_EQ(snap[0].total, 300u);
  EXPECT_EQ(snap[0].min_ms, 61.0);
  EXPECT_EQ(snap[0].max_ms, 300.0);
  EXPECT_DOUBLE_EQ(snap[0].avg_ms, (61.0 + 300.0) / 2);
  EXPECT_EQ(snap[0].last_ms, 300.0);
  EXPECT_EQ(snap[1].name, "app.logic");
  EXPECT_EQ(snap[1].min_ms, 2.0);
  EXPECT_EQ(snap[1].avg_ms, 3.0);
  EXPECT_EQ(snap[1].max_ms, 4.0);
  EXPECT_TRUE(rec.samples("missing").empty());
  rec.clear();
  EXPECT_TRUE(rec.snapshot().empty());
}

TEST(PerfRecorder, RecordsFromManyThreads) {
  PerfRecorder rec;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&rec] {
      for (int i = 0; i < 1000; ++i) rec.record("memory.center", 1.0);
    });
  }
  for (auto& t : threads) t.join();
  const auto snap = rec.snapshot();
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].total, 4000u);
  EXPECT_EQ(snap[0].samples, kPerfSamplesPerName);
}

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

namespace mossvane {
namespace {

TEST_F(PerfSpans, CountersAddOnlyWhileTracingAndSaturate) {
  clear_perf_counters();
  set_perf_trace_mode(PerfTraceMode::Never);
  perf_count("stream", 3);
  EXPECT_EQ(perf_counter_value("stream"), 0u);

  set_perf_trace_mode(PerfTraceMode::Always);
  perf_count("stream");
  perf_count("stream", 4);
  perf_count("agent_drain", UINT64_MAX - 1);
  perf_count("agent_drain", 5);
  EXPECT_EQ(perf_counter_value("stream"), 5u);
  EXPECT_EQ(perf_counter_value("agent_drain"), UINT64_MAX);
  const auto all = perf_counters();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].first, "agent_drain");  // by name
  clear_perf_counters();
}

}  // namespace
}  // namespace mossvane
