// The performance trace: named timing spans ("app.ui", "agent.drain", ...)
// and wake-up counters ("scm_worker", "status.clock", ...) that every panel
// and worker records, kept by one process-wide recorder for the
// performance panel, the status bar's frame indicator, the run records and
// a report printed every five seconds.
//
// Whether anything is recorded follows MOSSVANE_PERF_TRACE, read once per
// process: unset → only while the performance panel samples; exactly "0",
// "false", "off" or "no" (ASCII case ignored, no trimming) → never; any other
// value, the empty one included → always, and then the periodic report is
// also printed to standard error.
//
// While nothing is recorded every operation costs one relaxed atomic test:
// no clock read, no lock, no allocation, so spans can stay in hot code.
// Windows are bounded (240 samples per span and for the frames) and counters
// saturate instead of wrapping. Any thread may record, count, snapshot and
// report; the recorder's state sits behind one lock held for a single
// update. Nothing here throws or fails: a sample that cannot be stored (out
// of memory for a new name) is dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossvane {

enum class PerfTraceMode {
  PanelSwitch,  // variable unset: recorded while the performance panel samples
  Never,
  Always,
};

// The mode for a value of MOSSVANE_PERF_TRACE; nullptr means unset.
PerfTraceMode perf_trace_mode_from_env(const char* value);

// The process's mode (decided from the environment on first use).
PerfTraceMode perf_trace_mode();
// Replaces the process's mode (tests, benchmarks).
void set_perf_trace_mode(PerfTraceMode mode);

// Whether the performance panel samples (it is open, or its button or seam
// handle is shown); consulted only in PanelSwitch mode. An atomic, written
// by the interface thread and read by every thread (a reader may lag by a
// frame, which only shifts where sampling starts or ends).
void set_perf_panel_enabled(bool enabled);
bool perf_panel_enabled();

namespace perf_detail {
// The mode and the panel's switch folded into one flag, so the test every
// operation makes is a single relaxed load.
extern std::atomic<bool> g_tracing_active;
void count(std::string_view name, std::uint64_t amount);
}  // namespace perf_detail

// The fast paths below are inlined even where the optimiser would not (the
// debug-friendly builds), so a span in hot code costs one load.
#define MOSSVANE_PERF_INLINE [[gnu::always_inline]] inline

// Whether anything is recorded now.
MOSSVANE_PERF_INLINE bool perf_tracing_on() {
  return perf_detail::g_tracing_active.load(std::memory_order_relaxed);
}

// True for dotted lower-case names: segments of [a-z0-9_] separated by
// single dots, at least one segment ("app.ui", "terminal.drain").
bool is_valid_perf_span_name(std::string_view name);

inline constexpr std::size_t kPerfWindowSamples = 240;
// Frames strictly above these many milliseconds are slow and very slow.
inline constexpr float kPerfSlowFrameMs = 16.6f;
inline constexpr float kPerfVerySlowFrameMs = 33.3f;
inline constexpr std::chrono::seconds kPerfReportInterval{5};

// One span's window: samples, their median, 95th percentile and largest.
struct PerfSpanStat {
  std::string name;
  std::uint64_t count = 0;
  float p50_ms = 0;
  float p95_ms = 0;
  float max_ms = 0;
  bool operator==(const PerfSpanStat&) const = default;
};

struct PerfCounterStat {
  std::string name;
  std::uint64_t value = 0;
  bool operator==(const PerfCounterStat&) const = default;
};

// A copy of the recorder for the performance panel and the status bar.
struct PerfSnapshot {
  std::vector<PerfSpanStat> spans;        // by p95, highest first; ties in name order
  std::vector<PerfCounterStat> counters;  // by value, largest first; ties in name order
  std::uint64_t frame_samples = 0;
  float frame_p50_ms = 0;
  float frame_p95_ms = 0;
  float frame_p99_ms = 0;
  std::uint32_t slow_frames = 0;       // of the frame window, above 16.6 ms
  std::uint32_t very_slow_frames = 0;  // above 33.3 ms
  bool trace_enabled = false;          // filled from the recorder
  bool panel_only = false;             // taken only because the panel samples
  std::optional<std::chrono::steady_clock::time_point> refreshed_at;
};

// 0 for no samples; else the sample at q × (n − 1) of the samples sorted by
// the IEEE total order, that product in 32-bit floats rounded half away
// from zero, at most n − 1. Sorts `samples` in place.
float sample_percentile(std::vector<float>& samples, float q);

// The ten spans that wrap other spans ("app.ui", "prompt.build", ...).
bool is_umbrella_perf_span(std::string_view name);
// The span that is not an umbrella with the highest p95 (the later one on a
// tie); the highest over all spans when every one is an umbrella; null for
// none.
const PerfSpanStat* hottest_leaf_span(const std::vector<PerfSpanStat>& spans);

// A place in the program that asked the window for a frame, and how.
struct RepaintCause {
  std::string file;
  std::uint32_t line = 0;
  std::string reason;
  bool operator==(const RepaintCause&) const = default;
};
// "none" for no causes; else each cause as "file:line reason" reduced to
// what follows its last slash (backslashes count as slashes, quotation marks
// at either end trimmed), joined with ", ".
std::string format_repaint_causes(const std::vector<RepaintCause>& causes);

// The toolkit's facts of the frame a report is made in.
struct PerfReportFrame {
  bool repaint_pending = false;
  std::uint64_t frame = 0;
  std::uint64_t pass = 0;
  std::vector<RepaintCause> causes;
};

class PerfRecorder {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // `clock` (the monotonic clock when empty) times the periodic report;
  // the first one is due five seconds after construction.
  explicit PerfRecorder(Clock clock = {});
  PerfRecorder(const PerfRecorder&) = delete;
  PerfRecorder& operator=(const PerfRecorder&) = delete;

  std::chrono::steady_clock::time_point now() const;

  // Appends a sample to the name's window (and, for "app.ui", to the frame
  // window with the slow-frame counts). No tracing test: the free functions
  // below make it.
  void record(std::string_view name, float ms);
  // Adds to the name's counter (saturating); nothing for 0.
  void count(std::string_view name, std::uint64_t amount);

  PerfSnapshot snapshot(bool panel_only) const;

  // The three report lines when one is due (each without a line feed):
  // frames, hot spans (when any span exists) and wake sources (when any
  // counter exists). Counters and slow-frame counts are cleared and the next
  // report is due five seconds on. None while not due.
  std::optional<std::vector<std::string>> periodic_report(const PerfReportFrame& frame);

  std::vector<float> samples(std::string_view name) const;
  std::vector<float> frame_window() const;
  std::uint32_t slow_frames() const;
  std::uint32_t very_slow_frames() const;
  std::uint64_t counter(std::string_view name) const;
  std::vector<std::pair<std::string, std::uint64_t>> counters() const;
  void clear_counters();
  // Everything back to a fresh recorder (tests).
  void clear();

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point next_report_;
  std::vector<float> frames_;
  std::map<std::string, std::vector<float>, std::less<>> spans_;
  std::map<std::string, std::uint64_t, std::less<>> counters_;
  std::uint32_t slow_frames_ = 0;
  std::uint32_t very_slow_frames_ = 0;
};

// The process-wide recorder, created on first use and never destroyed.
PerfRecorder& perf_recorder();

// Records a duration measured elsewhere under `name` (a string constant),
// when tracing is on at this moment (so a span that ends after tracing
// stopped records nothing).
void perf_record_span(const char* name, std::uint64_t seconds, std::uint32_t nanoseconds);
void perf_record_span_ms(const char* name, float ms);

// Adds `amount` to the named counter while tracing is on; returns whether
// tracing is on (an amount of 0 adds nothing and creates no counter).
MOSSVANE_PERF_INLINE bool perf_count(std::string_view name, std::uint64_t amount = 1) {
  if (!perf_tracing_on()) return false;
  perf_detail::count(name, amount);
  return true;
}
// The counter's value in the current five-second period (0 when none).
std::uint64_t perf_counter_value(std::string_view name);
void clear_perf_counters();

// Called once per frame right after "app.ui" ended: every five seconds,
// while tracing is on, reports and clears the counters; prints the lines to
// standard error only in the Always mode.
void perf_periodic_report(const PerfReportFrame& frame);
// The same over a given recorder (tests).
void perf_periodic_report(PerfRecorder& recorder, const PerfReportFrame& frame);

// One process-wide listener told of every sample a span records, after the
// recorder has it (the run captures of the sessions layer, which this layer
// cannot name). Called on the span's thread: it must not block or throw.
// Null removes it.
using PerfSampleObserver = void (*)(std::string_view name, double elapsed_ms);
void set_perf_sample_observer(PerfSampleObserver observer);

// The run the calling thread works for (0: none, as on the interface
// thread), so a sample can go to the capture of the run that produced it.
std::uint64_t current_perf_run() noexcept;

// Names the run the calling thread works for until the scope ends (then the
// previous one is back). Set where a run's work starts on a thread.
class PerfRunScope {
 public:
  explicit PerfRunScope(std::uint64_t run_id) noexcept;
  ~PerfRunScope();
  PerfRunScope(const PerfRunScope&) = delete;
  PerfRunScope& operator=(const PerfRunScope&) = delete;

 private:
  std::uint64_t previous_;
};

class PerfSpan {
 public:
  // `name` must outlive the span (a string literal).
  [[gnu::always_inline]] explicit PerfSpan(const char* name) noexcept : timed_(perf_tracing_on()) {
    if (timed_) {
      name_ = name;
      start_ticks_ = start_ticks();
    }
  }
  [[gnu::always_inline]] ~PerfSpan() { end(); }
  PerfSpan(const PerfSpan&) = delete;
  PerfSpan& operator=(const PerfSpan&) = delete;

  // Records now instead of at scope end; later calls record nothing.
  [[gnu::always_inline]] void end() noexcept {
    if (timed_) {
      timed_ = false;
      record(name_, start_ticks_);
    }
  }
  [[gnu::always_inline]] bool timed() const { return timed_; }

 private:
  // Given values, never the span itself: a span whose address went out of
  // line would live in memory, and with tracing off its flag would be
  // stored and read back around every use instead of staying in a register.
  static std::chrono::steady_clock::rep start_ticks() noexcept;
  static void record(const char* name, std::chrono::steady_clock::rep start_ticks) noexcept;

  // The rest is filled when the span starts timing. (Kept in registers, a
  // span off never stores the starting values.)
  bool timed_;
  const char* name_ = nullptr;
  std::chrono::steady_clock::rep start_ticks_ = 0;
};

}  // namespace mossvane
