// Performance spans: named timings ("app.ui", "agent.drain", ...) kept for
// the performance panel. A `PerfSpan` guard reads the monotonic clock only
// when tracing is on and records the elapsed time under its name when it
// ends; when tracing is off it costs two relaxed atomic loads.
// Whether spans are timed follows MOSSVANE_PERF_TRACE, read once per
// process: unset → only while the performance panel's switch is on; "0",
// "false", "off" or "no" (ASCII case ignored, no trimming) → never; any other
// value, the empty one included → always.
// The recorder keeps the most recent samples per name in a bounded ring.
// Any thread may open spans, record and snapshot; opening, ending and
// recording never fail or throw.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mossvane {

enum class PerfTraceMode {
  PanelSwitch,  // variable unset: timed while the panel's switch is on
  Never,
  Always,
};

// The mode for a value of MOSSVANE_PERF_TRACE; nullptr means unset.
PerfTraceMode perf_trace_mode_from_env(const char* value);

// The process's mode (decided from the environment on first use).
PerfTraceMode perf_trace_mode();
// Replaces the process's mode (a front end's command-line switch, tests).
void set_perf_trace_mode(PerfTraceMode mode);

// The performance panel's switch; consulted only in PanelSwitch mode.
void set_perf_panel_enabled(bool enabled);
bool perf_panel_enabled();

// Whether spans opened now are timed.
bool perf_tracing_on();

// True for dotted lower-case names: segments of [a-z0-9_] separated by
// single dots, at least one segment ("app.ui", "terminal.drain").
bool is_valid_perf_span_name(std::string_view name);

struct PerfSpanStats {
  std::string name;
  std::size_t samples = 0;  // samples in the ring (at most kPerfSamplesPerName)
  std::uint64_t total = 0;  // every sample ever recorded (saturating)
  double last_ms = 0;
  double min_ms = 0;
  double avg_ms = 0;
  double max_ms = 0;
};

inline constexpr std::size_t kPerfSamplesPerName = 240;

class PerfRecorder {
 public:
  void record(std::string_view name, double elapsed_ms);
  // One entry per name, sorted by name; statistics over the ring.
  std::vector<PerfSpanStats> snapshot() const;
  // The samples of one name, oldest first.
  std::vector<double> samples(std::string_view name) const;
  void clear();

 private:
  struct Ring {
    std::array<double, kPerfSamplesPerName> values{};
    std::size_t next = 0;
    std::size_t count = 0;
    std::uint64_t total = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Ring, std::less<>> rings_;
};

// The process-wide recorder that spans write to.
PerfRecorder& perf_recorder();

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

// Named counters of the performance trace ("stream", "agent_drain", ...):
// `perf_count` adds n to the counter when tracing is on (two relaxed loads
// otherwise). Counts saturate. Any thread.
void perf_count(std::string_view name, std::uint64_t n = 1);
// The counter's total (0 for a name never counted).
std::uint64_t perf_counter_value(std::string_view name);
// Every counter, sorted by name.
std::vector<std::pair<std::string, std::uint64_t>> perf_counters();
void clear_perf_counters();

class PerfSpan {
 public:
  // `name` must outlive the span (a string literal).
  explicit PerfSpan(const char* name) noexcept;
  ~PerfSpan() { end(); }
  PerfSpan(const PerfSpan&) = delete;
  PerfSpan& operator=(const PerfSpan&) = delete;

  // Records now instead of at scope end; later calls record nothing.
  void end() noexcept;
  bool timed() const { return timed_; }

 private:
  const char* name_;
  bool timed_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace mossvane
