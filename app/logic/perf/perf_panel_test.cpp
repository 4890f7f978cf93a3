// The performance panel's rules on plain values: its sizes and places, what
// its controls do to the dock state, the snapshot and memory throttles, and
// the compact report.
#include "perf/perf_panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mossvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Both rectangles hold x0, y0, x1, y1. The seam's height of 700 turns points into attach fractions
// below: y = 400 gives (400 - 50) / 700 = 0.5.
const Rect kPerfScreen{0, 0, 1200, 800};
// An agent panel 700 points high whose left edge is the seam at x = 800.
const Rect kPerfSeam{800, 50, 1200, 750};

TEST(PerfPanelSizes, OnA1200By800Screen) {
  const PerfPanelSize docked = perf_docked_size(kPerfScreen, kPerfSeam);
  EXPECT_FLOAT_EQ(docked.width, 500.0f);
  EXPECT_FLOAT_EQ(docked.height, 406.0f);
  const PerfPanelSize popper = perf_popper_size(kPerfScreen);
  EXPECT_FLOAT_EQ(popper.width, 500.0f);
  EXPECT_FLOAT_EQ(popper.height, 576.0f);

  // Eased progress 1 must give the same size as perf_docked_size, so the opening animation ends
  // without a jump. The fraction 0.72 puts the attach point at 50 + 504 = 554.
  const PerfDockedPlace open = perf_docked_place(kPerfScreen, kPerfSeam, 0.72f, 1.0f);
  EXPECT_FLOAT_EQ(open.rect.width(), 500.0f);
  EXPECT_FLOAT_EQ(open.rect.height(), 406.0f);
  EXPECT_FLOAT_EQ(open.rect.x1, 800.0f - 38.0f) << "its right edge stands 38 left of the seam";
  EXPECT_FLOAT_EQ(open.anchor_y, 50.0f + 0.72f * 700.0f);
  // At progress 0 the rectangle does not shrink to nothing: it keeps 48 points of width and 55 %
  // of the open height, 223.3 of 406.
  const PerfDockedPlace closed = perf_docked_place(kPerfScreen, kPerfSeam, 0.72f, 0.0f);
  EXPECT_FLOAT_EQ(closed.rect.width(), 48.0f);
  EXPECT_FLOAT_EQ(closed.rect.height(), 0.55f * 406.0f);
}

TEST(PerfPanelSizes, TheFirstButtonSits84FromTheRightAnd64FromTheBottom) {
  PerfDock dock;
  // With no stored corner the place follows the screen, here (1116, 736). A stored corner wins
  // over it.
  const Point o = perf_fab_origin(dock, kPerfScreen);
  EXPECT_FLOAT_EQ(kPerfScreen.x1 - o.x, 84.0f);
  EXPECT_FLOAT_EQ(kPerfScreen.y1 - o.y, 64.0f);
  dock.fab_pos = Point{10, 20};
  EXPECT_FLOAT_EQ(perf_fab_origin(dock, kPerfScreen).x, 10.0f);
}

TEST(PerfDockState, ComesFromTheSettingsWithTheFractionBounded) {
  struct Row {
    float stored;
    float want;
  };
  // Finite values are clamped to the nearer bound, but NaN and infinity both fall back to 0.72.
  // Infinity is therefore not treated as a very large fraction, which would give 0.95.
  for (const Row r : {Row{0.3f, 0.3f}, Row{2.0f, 0.95f}, Row{0.0f, 0.05f},
                      Row{std::numeric_limits<float>::quiet_NaN(), 0.72f},
                      Row{std::numeric_limits<float>::infinity(), 0.72f}}) {
    Settings s;
    s.performance_dock_anchor_y = r.stored;
    EXPECT_FLOAT_EQ(build_perf_dock(s).attach_fraction, r.want) << r.stored;
  }
  Settings s;
  s.performance_attached = false;
  // One bad coordinate is enough to drop the whole place, even though y = 3 is usable, so the
  // button goes back to its default corner instead of mixing stored and default values.
  s.performance_fab_pos = FabPos{std::numeric_limits<float>::quiet_NaN(), 3};
  const PerfDock d = build_perf_dock(s);
  EXPECT_FALSE(d.attached);
  EXPECT_FALSE(d.fab_pos) << "a place that is not finite is dropped";
  s.performance_fab_pos = FabPos{40, 60};
  ASSERT_TRUE(build_perf_dock(s).fab_pos);
  EXPECT_FLOAT_EQ(build_perf_dock(s).fab_pos->y, 60.0f);
  EXPECT_FALSE(build_perf_dock(s).shown) << "switched off: no handle";
  // This setting brings back only the handle. The panel itself starts closed whatever the settings
  // say here.
  s.performance_dockable_enabled = true;
  EXPECT_TRUE(build_perf_dock(s).shown) << "switched on in an earlier run: the handle is out";
  EXPECT_FALSE(build_perf_dock(s).open);
}

TEST(PerfDockState, AnAttachPointDragOf0002OrLessChangesNothing) {
  PerfDock dock;
  dock.attach_fraction = 0.5f;
  const float y_at = kPerfSeam.y0 + 0.5f * kPerfSeam.height();
  // The pointer moves 0.002 × 700 × 0.99 = 1.386 points, a change of 0.00198, just under the
  // threshold. The factor 0.99 keeps float rounding away from the exact limit.
  EXPECT_FALSE(drag_perf_attach_point(dock, kPerfSeam, y_at + 0.002f * kPerfSeam.height() * 0.99f));
  EXPECT_FLOAT_EQ(dock.attach_fraction, 0.5f);
  // The refused drag left 0.5 in place, so this one is measured from there: 1.75 points are 0.0025
  // of the seam. Small moves add up against the stored fraction and are not lost.
  EXPECT_TRUE(drag_perf_attach_point(dock, kPerfSeam, y_at + 0.0025f * kPerfSeam.height()));
  EXPECT_NEAR(dock.attach_fraction, 0.5025f, 1e-5);
  // The pointer at y = 1250 would give 1200 / 700, about 1.71, before the bound is applied.
  EXPECT_TRUE(drag_perf_attach_point(dock, kPerfSeam, kPerfSeam.y1 + 500));
  EXPECT_FLOAT_EQ(dock.attach_fraction, 0.95f) << "the pointer past the seam's end keeps it in bounds";
}

TEST(PerfDockState, UndockingWithoutAPlacePutsTheButtonBesideTheHandle) {
  PerfDock dock;
  // The handle's centre is at 534 + 20 = 554, the attach point's height for the fraction 0.72 on
  // the seam above.
  const Rect handle{772, 534, 800, 574};
  request_perf_attach(dock, false, kPerfScreen, handle, 554.0f);
  ASSERT_TRUE(dock.fab_pos);
  EXPECT_FLOAT_EQ(dock.fab_pos->x, 772.0f - 78.0f);
  EXPECT_FLOAT_EQ(dock.fab_pos->y, 554.0f - 15.0f);
  // The request only queues the change. The presentation switches when apply_perf_attach_request
  // runs, so a frame being drawn keeps one layout throughout.
  EXPECT_EQ(dock.pending_attach, std::optional<bool>(false));

  // Near the screen's edge the button stays 8 points inside.
  PerfDock edge;
  // Unbounded, the button would land at x = 40 - 78 = -38 and y = 800 - 15 = 785. Both are pulled
  // inside; the lower limit also leaves room for the button's 30 points of height, giving 762.
  request_perf_attach(edge, false, kPerfScreen, Rect{40, 780, 68, 820}, 800.0f);
  ASSERT_TRUE(edge.fab_pos);
  EXPECT_FLOAT_EQ(edge.fab_pos->x, 8.0f);
  EXPECT_FLOAT_EQ(edge.fab_pos->y, 800.0f - 30.0f - 8.0f);

  // A stored place is kept; asking for what is already so queues nothing.
  PerfDock placed;
  placed.fab_pos = Point{5, 5};
  request_perf_attach(placed, false, kPerfScreen, handle, 554.0f);
  EXPECT_FLOAT_EQ(placed.fab_pos->x, 5.0f);
  PerfDock docked;
  // A new dock is already attached, so this request matches the current state and leaves
  // pending_attach empty.
  request_perf_attach(docked, true, kPerfScreen, handle, 554.0f);
  EXPECT_FALSE(docked.pending_attach);
}

TEST(PerfDockState, AQueuedChangeIsAppliedOnceAndWrittenToTheSettings) {
  PerfDock dock;
  dock.pending_attach = false;
  dock.fab_pos = Point{100, 200};
  dock.attach_fraction = 0.4f;
  // True tells the caller to write the layout. Undocking also sets open and shown, so the panel
  // stays visible when it changes place.
  ASSERT_TRUE(apply_perf_attach_request(dock));
  EXPECT_FALSE(dock.attached);
  EXPECT_TRUE(dock.open);
  EXPECT_TRUE(dock.shown);
  EXPECT_FALSE(apply_perf_attach_request(dock)) << "the request is gone";
  Settings s;
  write_perf_layout(dock, s);
  EXPECT_FALSE(s.performance_attached);
  EXPECT_FLOAT_EQ(s.performance_dock_anchor_y, 0.4f);
  ASSERT_TRUE(s.performance_fab_pos);
  EXPECT_FLOAT_EQ((*s.performance_fab_pos)[0], 100.0f);

  // A request equal to the current state returns false, so no settings are written, yet it is
  // still cleared. Otherwise it would linger and could take effect after a later change.
  dock.pending_attach = false;  // the same as now: nothing to apply
  EXPECT_FALSE(apply_perf_attach_request(dock));
  EXPECT_FALSE(dock.pending_attach);
}

TEST(PerfDockState, DroppingTheButtonOnTheSeamAttachesAtTheDropHeight) {
  PerfDock dock;
  dock.attached = false;
  // The button's centre is at y = 400, which is where the fraction 0.5 comes from; its top edge at
  // 385 would give about 0.479.
  const Rect fab{790, 400 - 15, 858, 400 + 15};
  // The rectangle straddles the seam at x = 800, but the caller's near_seam flag alone decides.
  // With false the dock state is left alone.
  EXPECT_FALSE(drop_perf_fab(dock, fab, kPerfSeam, false));
  EXPECT_FALSE(dock.pending_attach);
  ASSERT_TRUE(drop_perf_fab(dock, fab, kPerfSeam, true));
  EXPECT_FLOAT_EQ(dock.attach_fraction, 0.5f);
  EXPECT_EQ(dock.pending_attach, std::optional<bool>(true));
  EXPECT_TRUE(dock.open);
}

TEST(PerfDockState, TheChipAndTheHandleOpenAndClose) {
  PerfDock dock;
  toggle_performance_panel(dock);
  EXPECT_TRUE(dock.open);
  EXPECT_TRUE(dock.shown);
  toggle_performance_panel(dock);
  EXPECT_FALSE(dock.open);
  EXPECT_TRUE(dock.shown) << "the handle stays";
  perf_handle_clicked(dock);
  EXPECT_TRUE(dock.open);
  perf_handle_clicked(dock);
  EXPECT_FALSE(dock.open);
}

TEST(FormatBytes, Table) {
  struct Row {
    std::optional<std::uint64_t> bytes;
    const char* want;
  };
  // The unit is chosen from the raw byte count before rounding. One byte under 2^20 is therefore
  // still in KB and rounds up to "1024 KB" instead of becoming "1 MB".
  const std::vector<Row> rows = {
      {std::nullopt, "n/a"},
      {0, "0 KB"},
      {1536, "2 KB"},
      {(1u << 20) - 1, "1024 KB"},
      {1u << 20, "1 MB"},
      {300ull << 20, "300 MB"},
      {(1ull << 30) + (1ull << 29), "1.5 GB"},
  };
  for (const auto& r : rows) EXPECT_EQ(format_bytes(r.bytes), r.want);
}

TEST(ResidentMemory, ReadFromStatmEvery750Ms) {
  // The second number is the resident page count: 3000 × 4096 = 12288000 bytes. The first, 12000,
  // must be present but is not used in the result.
  EXPECT_EQ(resident_bytes_from_statm("12000 3000 500 1 0 900 0\n", 4096),
            std::optional<std::uint64_t>(3000u * 4096));
  EXPECT_EQ(resident_bytes_from_statm("12000", 4096), std::nullopt);
  EXPECT_EQ(resident_bytes_from_statm("", 4096), std::nullopt);
  const auto own = read_resident_memory();
  ASSERT_TRUE(own) << "this process can read its own memory";
  EXPECT_GT(*own, 1u << 20);

  PerfDock dock;
  int reads = 0;
  std::optional<std::uint64_t> next = 100;
  // The lambda captures by reference, so changing next alters what later reads return, and reads
  // shows whether the throttle let a call through. Passing the time in avoids any sleeping.
  const auto read = [&] {
    ++reads;
    return next;
  };
  const steady_clock::time_point t0{std::chrono::seconds(50)};
  refresh_memory_reading(dock, t0, read);
  next = 200;
  refresh_memory_reading(dock, t0 + milliseconds(749), read);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(dock.memory->bytes, std::optional<std::uint64_t>(100));
  // The limit is inclusive: 749 ms keeps the old value, 750 ms reads again and restarts the
  // interval.
  refresh_memory_reading(dock, t0 + milliseconds(750), read);
  EXPECT_EQ(reads, 2);
  next = std::nullopt;
  // A failed reading replaces the earlier 200 instead of leaving it on show. dock.memory itself
  // stays set; only its bytes are empty.
  refresh_memory_reading(dock, t0 + milliseconds(1500), read);
  EXPECT_EQ(format_bytes(dock.memory->bytes), "n/a");
}

// The trace mode and the panel switch are shared by the whole process. The fixture saves both
// before a test and restores them afterwards, even when an assertion ends the test early, so other
// tests see no change.
class PerfSnapshotRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    mode_ = perf_trace_mode();
    panel_ = perf_panel_enabled();
  }
  void TearDown() override {
    set_perf_trace_mode(mode_);
    set_perf_panel_enabled(panel_);
  }
  PerfTraceMode mode_{};
  bool panel_ = false;
};

TEST_F(PerfSnapshotRefresh, AtMostEvery500MsAndOnlyWhileTracing) {
  PerfRecorder rec;
  rec.record("editor.ui", 3.0f);
  PerfSnapshot snap;
  const steady_clock::time_point t0{std::chrono::seconds(70)};

  set_perf_trace_mode(PerfTraceMode::Never);
  refresh_perf_snapshot(snap, rec, t0);
  EXPECT_FALSE(snap.trace_enabled) << "nothing is copied while tracing is off";

  set_perf_trace_mode(PerfTraceMode::PanelSwitch);
  set_perf_panel_enabled(true);
  // The time is the same t0 as in the refused call above. A call made while tracing is off must
  // not start the 500 ms interval, or this rebuild would be skipped.
  refresh_perf_snapshot(snap, rec, t0);
  ASSERT_EQ(snap.spans.size(), 1u);
  EXPECT_TRUE(snap.panel_only);
  rec.record("scm.diff", 1.0f);
  refresh_perf_snapshot(snap, rec, t0 + milliseconds(499));
  EXPECT_EQ(snap.spans.size(), 1u) << "too soon";
  refresh_perf_snapshot(snap, rec, t0 + milliseconds(500));
  EXPECT_EQ(snap.spans.size(), 2u);

  // The panel stops sampling: the snapshot keeps what it had.
  set_perf_panel_enabled(false);
  // The recorder still accepts this sample while the switch is off; only the copy into the
  // snapshot stops. That is why three spans appear once tracing is on again.
  rec.record("graph.step", 1.0f);
  refresh_perf_snapshot(snap, rec, t0 + milliseconds(5000));
  EXPECT_EQ(snap.spans.size(), 2u);

  set_perf_trace_mode(PerfTraceMode::Always);
  refresh_perf_snapshot(snap, rec, t0 + milliseconds(5000));
  EXPECT_EQ(snap.spans.size(), 3u);
  EXPECT_FALSE(snap.panel_only);
}

#ifdef NDEBUG
// The report names the build kind, so the expected text has to change with NDEBUG as well.
constexpr const char* kBuildKind = "optimized";
#else
constexpr const char* kBuildKind = "debug";
#endif

TEST(CompactReport, WithTracingOffExactly) {
  PerfDock dock;  // an empty snapshot: tracing never filled it
  dock.memory = MemoryReading{300ull << 20, steady_clock::now()};
  dock.facts.focused = true;
  // Intervals are in seconds and become 10 and 30 ms. With two samples p50 is the upper one, 30.0,
  // not the average of 20, so all three percentiles agree.
  const std::deque<float> times{0.010f, 0.030f};
  PerfPanelInputs in;
  in.frame_times = &times;
  in.fps = 50.0f;
  in.mean_frame_ms = 20.0f;
  in.worst_frame_ms = 30.0f;
  in.ui_build_ms = 1.5f;
  const PerfPanelModel m = build_perf_panel_model(dock, in);
  // The whole text is compared, so any change to wording, order or decimals in the report has to
  // be made here too.
  EXPECT_EQ(m.compact_report,
            std::string("Mossvane performance\nbuild ") + kBuildKind +
                "\nactive run no\nFPS 50.0\nframe 20.00 ms (worst 30.0)\np50/p95/p99 30.0/30.0/30.0 ms\n"
                "UI build 1.50 ms\nmemory 300 MB\nrepaint causes: [none]\nwake events: none\n"
                "viewport focused=true minimized=false occluded=false\n"
                "trace enabled=false debug_always=false session_only=false frames=0 slow16=0 slow33=0\n"
                "hot spans:\n(sampling off)");
  EXPECT_EQ(perf_mode_badge(dock.snapshot), "sampling off");
}

TEST(CompactReport, WithSamplesListsWakesAndHotSpans) {
  PerfDock dock;
  dock.snapshot.trace_enabled = true;
  dock.snapshot.panel_only = true;
  for (int i = 0; i < 12; ++i)
    dock.snapshot.spans.push_back(PerfSpanStat{"s" + std::to_string(i), 3, 1, 2, 4});
  // The counts run from 9 down to 1. The report lists eight wakes, so c8=1 is left out, while the
  // panel's own wake lines allow ten.
  for (int i = 0; i < 9; ++i)
    dock.snapshot.counters.push_back(PerfCounterStat{"c" + std::to_string(i), 9u - i});
  dock.facts.causes = {{"a/b/status_bar.cpp", 12, "now"}};
  // Default inputs carry a null frame_times, so building the model has to cope with having no
  // history at all.
  const PerfPanelModel m = build_perf_panel_model(dock, PerfPanelInputs{});
  EXPECT_NE(m.compact_report.find("\nrepaint causes: [status_bar.cpp:12 now]\n"), std::string::npos);
  EXPECT_NE(m.compact_report.find("\nwake events: c0=9, c1=8, c2=7, c3=6, c4=5, c5=4, c6=3, c7=2\n"),
            std::string::npos)
      << m.compact_report;
  EXPECT_NE(m.compact_report.find("session_only=true"), std::string::npos);
  // The 11 skips "hot spans:" and its line break, leaving only the span lines. Ten lines without a
  // final break hold nine breaks.
  const std::string tail = m.compact_report.substr(m.compact_report.find("hot spans:\n") + 11);
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 9) << "ten spans";
  EXPECT_EQ(tail.rfind("s0 p50 1.0 p95 2.0 max 4.0 ms n=3\n", 0), 0u) << tail;
  EXPECT_EQ(perf_mode_badge(dock.snapshot), "sampling (panel)");
  dock.snapshot.panel_only = false;
  EXPECT_EQ(perf_mode_badge(dock.snapshot), "trace env");

  // Tracing on with no spans yet must read differently from tracing off, which prints "(sampling
  // off)".
  dock.snapshot.spans.clear();
  EXPECT_NE(
      build_perf_panel_model(dock, PerfPanelInputs{})
          .compact_report.find("hot spans:\n(waiting for samples \xE2\x80\x94 keep the panel open a second)"),
      std::string::npos);
}

TEST(PerfPanelLines, WakeAndSpanRowsArePadded) {
  // The 12-character name is padded to 20 and followed by one space before the count.
  const auto wakes = perf_wake_lines({{"status.clock", 3}});
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0], "status.clock         3");
  const auto spans = perf_span_lines({{"agent.drain", 7, 1.5f, 12.5f, 40.0f}});
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], "agent.drain            p50   1.5 p95  12.5 max  40.0 n=7");
  // Zero counts do not drop a line, so the section keeps its height whatever the other panels
  // hold.
  EXPECT_EQ(retained_state_lines(RetainedStateCounts{}).size(), 13u);
  EXPECT_EQ(retained_state_lines(RetainedStateCounts{}).back(), "terminal slots/live 0/0 raw 0B jobs 0");
}

}  // namespace
}  // namespace mossvane
