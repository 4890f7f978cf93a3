/*
 * Keeps bounded windows of span durations and saturating counters, and turns them into snapshots
 * and periodic report lines. A timed span's duration passes through perf_record_span and
 * perf_record_span_ms into the process-wide recorder, then to the observer if one is set. The mode
 * and the panel switch are folded into one atomic flag, which the free span functions test and the
 * recorder's own methods do not. The recorder's windows, counters and report time share one mutex.
 * A due report clears the counters and slow-frame totals but leaves the sample windows alone.
 */
#include "base/perf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/float_order.hpp"
#include "base/saturating.hpp"

namespace mossvane {

namespace perf_detail {
std::atomic<bool> g_tracing_active{false};
}  // namespace perf_detail

namespace {

std::atomic<PerfTraceMode> g_mode{PerfTraceMode::PanelSwitch};
std::atomic<bool> g_panel_enabled{false};

// Recomputes the folded flag from its two inputs. A change to either input must be followed by
// this call, or perf_tracing_on keeps giving the old answer.
void update_tracing_active() {
  const PerfTraceMode mode = g_mode.load(std::memory_order_relaxed);
  const bool active = mode == PerfTraceMode::Always ||
                      (mode == PerfTraceMode::PanelSwitch && g_panel_enabled.load(std::memory_order_relaxed));
  perf_detail::g_tracing_active.store(active, std::memory_order_relaxed);
}

// The environment is read once, while the process starts (before any
// thread of ours runs); code that records before this only finds tracing
// off.
[[maybe_unused]] const bool g_mode_read = [] {
  g_mode.store(perf_trace_mode_from_env(std::getenv("MOSSVANE_PERF_TRACE")), std::memory_order_relaxed);
  update_tracing_active();
  return true;
}();

// Matched by whole name, so a child such as "prompt.brief.compose" needs its own entry beside
// "prompt.brief". The array size must equal the number of names: a larger one would add empty
// names.
constexpr std::array<std::string_view, 10> kUmbrellaSpans{"app.ui",
                                                          "app.logic",
                                                          "agent.ui",
                                                          "board.blueprint",
                                                          "prompt.build",
                                                          "prompt.system",
                                                          "prompt.brief",
                                                          "prompt.brief.compose",
                                                          "prompt.brief.skills",
                                                          "prompt.brief.recall"};

// Makes room before appending, so the window never exceeds its limit and stays in order of
// arrival. With 240 samples held, 240 - 240 + 1 = 1 sample goes from the front.
void push_bounded(std::vector<float>& window, float ms) {
  if (window.size() >= kPerfWindowSamples) {
    window.erase(window.begin(),
                 window.begin() + static_cast<std::ptrdiff_t>(window.size() - kPerfWindowSamples + 1));
  }
  window.push_back(ms);
}

// Starts from 0, so an empty window or one holding only NaN gives 0.
float max_of(const std::vector<float>& samples) {
  float max = 0;
  for (const float s : samples) {
    if (!std::isnan(s) && s > max) max = s;
  }
  return max;
}

// The comparison is strict: a sample equal to the limit is not counted, and neither is NaN.
std::uint32_t count_above(const std::vector<float>& samples, float limit) {
  std::uint32_t n = 0;
  for (const float s : samples) {
    if (s > limit) n = saturating_add<std::uint32_t>(n, 1);
  }
  return n;
}

// The index `sample_percentile` takes in n sorted samples.
std::size_t percentile_index(std::size_t n, float q) {
  // n must be at least 1, since n - 1 would wrap for 0; both callers return early on an empty
  // window. For n = 240 and q = 0.95 the position 227.05 rounds to index 227. Testing for a
  // positive position keeps NaN and negative values away from the unsigned cast.
  const float position = std::round(q * static_cast<float>(n - 1));
  const std::size_t index = position > 0 ? static_cast<std::size_t>(position) : 0;
  return std::min(index, n - 1);
}

// Turns a total-order key back into its float. For a negative key the shifts give the mask
// 0x7FFFFFFF, so every bit but the sign is flipped; otherwise the mask is 0 and nothing changes.
// The sign bit is never touched, so applying the same step twice restores the input.
float from_total_order_key(std::int32_t key) {
  return std::bit_cast<float>(key ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 31) >> 1));
}

// Several percentiles of one window (each as `sample_percentile` gives it)
// without sorting it: the samples as total-order keys, partially ordered
// once per wanted position, largest position first.
template <std::size_t N>
std::array<float, N> window_percentiles(const std::vector<float>& samples, const std::array<float, N>& qs,
                                        std::vector<std::int32_t>& keys) {
  std::array<float, N> out{};
  if (samples.empty()) return out;
  // The caller owns this scratch buffer, so one allocation can serve many windows.
  keys.resize(samples.size());
  std::transform(samples.begin(), samples.end(), keys.begin(), f32_total_order_key);
  std::size_t end = keys.size();
  for (std::size_t k = N; k-- > 0;) {  // the positions ascend with q
    const std::size_t at = percentile_index(keys.size(), qs[k]);
    // After nth_element, no key before `at` is larger than the one there, so the next, smaller
    // position needs a search of the front part only. For 240 samples with 0.5 and 0.95, index 227
    // is settled first over all keys, then index 120 within the first 227. A position equal to
    // `end` was settled by the previous round and is just read. This holds only if `qs` ascends.
    if (at < end) {
      std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(at),
                       keys.begin() + static_cast<std::ptrdiff_t>(end));
      end = at;
    }
    out[k] = from_total_order_key(keys[at]);
  }
  return out;
}

// Removes any number of quotes from either end, paired or not. The result is a view into the
// caller's text and must not outlive it.
std::string_view trim_quotes(std::string_view text) {
  const auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!text.empty() && quote(text.front())) text.remove_prefix(1);
  while (!text.empty() && quote(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

PerfTraceMode perf_trace_mode_from_env(const char* value) {
  if (value == nullptr) return PerfTraceMode::PanelSwitch;
  const std::string_view v(value);
  for (const std::string_view off : {"0", "false", "off", "no"}) {
    if (ascii_iequal(v, off)) return PerfTraceMode::Never;
  }
  return PerfTraceMode::Always;
}

PerfTraceMode perf_trace_mode() { return g_mode.load(std::memory_order_relaxed); }

void set_perf_trace_mode(PerfTraceMode mode) {
  // Stored first, because update_tracing_active reads the mode back.
  g_mode.store(mode, std::memory_order_relaxed);
  update_tracing_active();
}

void set_perf_panel_enabled(bool enabled) {
  // The exchange returns the former value, so repeating the same setting skips the recomputation.
  if (g_panel_enabled.exchange(enabled, std::memory_order_relaxed) != enabled) update_tracing_active();
}

bool perf_panel_enabled() { return g_panel_enabled.load(std::memory_order_relaxed); }

bool is_valid_perf_span_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char prev = 0;
  for (const char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word && c != '.') return false;
    // Dots at the ends were refused above, so only doubled ones such as in "a..b" are left to
    // catch here.
    if (c == '.' && prev == '.') return false;
    prev = c;
  }
  return true;
}

float sample_percentile(std::vector<float>& samples, float q) {
  if (samples.empty()) return 0;
  if (samples.size() > 1) {
    // Plain `<` is not a valid ordering for std::sort once a NaN is present; the total order gives
    // every value a definite place.
    std::sort(samples.begin(), samples.end(), [](float a, float b) { return f32_total_cmp(a, b) < 0; });
  }
  return samples[percentile_index(samples.size(), q)];
}

bool is_umbrella_perf_span(std::string_view name) {
  return std::find(kUmbrellaSpans.begin(), kUmbrellaSpans.end(), name) != kUmbrellaSpans.end();
}

// The result points into `spans` and is valid only while that vector is unchanged. The second pass
// runs only when the first found no leaf span.
const PerfSpanStat* hottest_leaf_span(const std::vector<PerfSpanStat>& spans) {
  const PerfSpanStat* best = nullptr;
  for (const PerfSpanStat& span : spans) {
    if (is_umbrella_perf_span(span.name)) continue;
    if (!best || f32_total_cmp(span.p95_ms, best->p95_ms) >= 0) best = &span;
  }
  if (best) return best;
  for (const PerfSpanStat& span : spans) {
    if (!best || f32_total_cmp(span.p95_ms, best->p95_ms) >= 0) best = &span;
  }
  return best;
}

std::string format_repaint_causes(const std::vector<RepaintCause>& causes) {
  if (causes.empty()) return "none";
  std::string out;
  for (const RepaintCause& cause : causes) {
    std::string text = fmt::format("{}:{} {}", cause.file, cause.line, cause.reason);
    std::string_view trimmed = trim_quotes(text);
    std::string item(trimmed);
    std::replace(item.begin(), item.end(), '\\', '/');
    if (const auto slash = item.rfind('/'); slash != std::string::npos) item.erase(0, slash + 1);
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

PerfRecorder::PerfRecorder(Clock clock) : clock_(std::move(clock)) {
  next_report_ = now() + kPerfReportInterval;
}

std::chrono::steady_clock::time_point PerfRecorder::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void PerfRecorder::record(std::string_view name, float ms) {
  // PerfSpan ends inside noexcept functions, so an exception leaving this method would terminate
  // the process.
  try {
    const std::lock_guard lock(mutex_);
    auto it = spans_.find(name);
    // The map's transparent comparison lets find take the view directly, so a string is built only
    // for a new name.
    if (it == spans_.end()) it = spans_.emplace(std::string(name), std::vector<float>{}).first;
    push_bounded(it->second, ms);
    // An "app.ui" sample stands for a frame and lands in both windows. The two totals run since
    // the last report, and a 40 ms frame raises both, being above 16.6 and 33.3.
    if (name == "app.ui") {
      push_bounded(frames_, ms);
      if (ms > kPerfSlowFrameMs) slow_frames_ = saturating_add<std::uint32_t>(slow_frames_, 1);
      if (ms > kPerfVerySlowFrameMs) very_slow_frames_ = saturating_add<std::uint32_t>(very_slow_frames_, 1);
    }
  } catch (...) {
    // Out of memory for a new name or a longer window: the sample is lost.
  }
}

void PerfRecorder::count(std::string_view name, std::uint64_t amount) {
  if (amount == 0) return;
  try {
    const std::lock_guard lock(mutex_);
    auto it = counters_.find(name);
    if (it == counters_.end()) it = counters_.emplace(std::string(name), 0).first;
    it->second = saturating_add<std::uint64_t>(it->second, amount);
  } catch (...) {
    // Out of memory for a new name: the count is lost.
  }
}

PerfSnapshot PerfRecorder::snapshot(bool panel_only) const {
  PerfSnapshot snap;
  // Held until the snapshot is complete, so spans, counters and frame figures agree with each
  // other; threads that record meanwhile wait.
  const std::lock_guard lock(mutex_);
  snap.spans.reserve(spans_.size());
  std::vector<std::int32_t> keys;
  keys.reserve(kPerfWindowSamples);
  for (const auto& [name, samples] : spans_) {
    PerfSpanStat stat;
    stat.name = name;
    stat.count = samples.size();
    stat.max_ms = max_of(samples);
    const auto p = window_percentiles<2>(samples, {0.5f, 0.95f}, keys);
    stat.p50_ms = p[0];
    stat.p95_ms = p[1];
    snap.spans.push_back(std::move(stat));
  }
  // The map iterates in name order, and a stable sort keeps that order among equal values, here
  // and for the counters below.
  std::stable_sort(snap.spans.begin(), snap.spans.end(), [](const PerfSpanStat& a, const PerfSpanStat& b) {
    return f32_total_cmp(a.p95_ms, b.p95_ms) > 0;
  });
  snap.counters.reserve(counters_.size());
  for (const auto& [name, value] : counters_) snap.counters.push_back(PerfCounterStat{name, value});
  std::stable_sort(snap.counters.begin(), snap.counters.end(),
                   [](const PerfCounterStat& a, const PerfCounterStat& b) { return a.value > b.value; });
  snap.frame_samples = frames_.size();
  // Counted afresh from the frame window, not taken from slow_frames_, which restarts at every
  // report.
  snap.slow_frames = count_above(frames_, kPerfSlowFrameMs);
  snap.very_slow_frames = count_above(frames_, kPerfVerySlowFrameMs);
  const auto frame_p = window_percentiles<3>(frames_, {0.5f, 0.95f, 0.99f}, keys);
  snap.frame_p50_ms = frame_p[0];
  snap.frame_p95_ms = frame_p[1];
  snap.frame_p99_ms = frame_p[2];
  snap.trace_enabled = true;
  snap.panel_only = panel_only;
  return snap;
}

std::optional<std::vector<std::string>> PerfRecorder::periodic_report(const PerfReportFrame& frame) {
  // Read before locking, so a supplied clock is never called with the mutex held.
  const auto at = now();
  const std::lock_guard lock(mutex_);
  if (at < next_report_) return std::nullopt;
  std::vector<std::string> lines;
  // sample_percentile sorts what it is given. Working on a copy keeps frames_ in order of arrival,
  // which push_bounded relies on to drop the oldest samples.
  std::vector<float> copy(frames_.begin(), frames_.end());
  const std::size_t frames = copy.size();
  const float p50 = sample_percentile(copy, 0.5f);
  const float p95 = sample_percentile(copy, 0.95f);
  const float p99 = sample_percentile(copy, 0.99f);
  lines.push_back(
      fmt::format("[perf] 5s frames={} p50={:.1f}ms p95={:.1f}ms p99={:.1f}ms slow>16={} slow>33={} "
                  "requested_repaint={} frame={} pass={} causes=[{}]",
                  frames, p50, p95, p99, slow_frames_, very_slow_frames_, frame.repaint_pending, frame.frame,
                  frame.pass, format_repaint_causes(frame.causes)));
  if (!spans_.empty()) {
    struct Hot {
      // Points at the map's key, which stays valid because the lock is held and spans_ is not
      // changed here.
      const std::string* name;
      float p95;
      float max;
      std::size_t count;
    };
    std::vector<Hot> hot;
    hot.reserve(spans_.size());
    for (const auto& [name, samples] : spans_) {
      copy.assign(samples.begin(), samples.end());
      hot.push_back(Hot{&name, sample_percentile(copy, 0.95f), max_of(samples), samples.size()});
    }
    std::stable_sort(hot.begin(), hot.end(),
                     [](const Hot& a, const Hot& b) { return f32_total_cmp(a.p95, b.p95) > 0; });
    // Cut only after sorting, so the twelve spans with the highest p95 remain.
    if (hot.size() > 12) hot.resize(12);
    std::string line = "[perf] hot p95/max/count";
    for (const Hot& h : hot) line += fmt::format(" {}={:.1f}/{:.1f}ms/{}", *h.name, h.p95, h.max, h.count);
    lines.push_back(std::move(line));
  }
  if (!counters_.empty()) {
    std::string line = "[perf] wake";
    for (const auto& [name, value] : counters_) line += fmt::format(" {}={}", name, value);
    lines.push_back(std::move(line));
  }
  // The sample windows are kept, so the percentiles cover up to the last 240 samples, whereas the
  // counters and slow-frame totals cover one report period.
  counters_.clear();
  slow_frames_ = 0;
  very_slow_frames_ = 0;
  // Counted from the present time, not from the missed deadline: a report due at 5 s but made at 7
  // s is followed by one due at 12 s.
  next_report_ = at + kPerfReportInterval;
  return lines;
}

std::vector<float> PerfRecorder::samples(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  const auto it = spans_.find(name);
  // The copy is made before the lock is released, so the caller can use it while other threads
  // record.
  return it == spans_.end() ? std::vector<float>{} : it->second;
}

std::vector<float> PerfRecorder::frame_window() const {
  const std::lock_guard lock(mutex_);
  return frames_;
}

std::uint32_t PerfRecorder::slow_frames() const {
  const std::lock_guard lock(mutex_);
  return slow_frames_;
}

std::uint32_t PerfRecorder::very_slow_frames() const {
  const std::lock_guard lock(mutex_);
  return very_slow_frames_;
}

std::uint64_t PerfRecorder::counter(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  const auto it = counters_.find(name);
  return it == counters_.end() ? 0 : it->second;
}

std::vector<std::pair<std::string, std::uint64_t>> PerfRecorder::counters() const {
  const std::lock_guard lock(mutex_);
  return {counters_.begin(), counters_.end()};
}

void PerfRecorder::clear_counters() {
  const std::lock_guard lock(mutex_);
  counters_.clear();
}

void PerfRecorder::clear() {
  const auto at = now();
  const std::lock_guard lock(mutex_);
  frames_.clear();
  spans_.clear();
  counters_.clear();
  slow_frames_ = 0;
  very_slow_frames_ = 0;
  next_report_ = at + kPerfReportInterval;
}

PerfRecorder& perf_recorder() {
  // Never destroyed: spans on other threads may end during static teardown.
  static PerfRecorder* recorder = new PerfRecorder;
  return *recorder;
}

namespace {
std::atomic<PerfSampleObserver> g_sample_observer{nullptr};
// Every thread has its own value, starting at 0. A new thread does not inherit the run of the
// thread that started it.
thread_local std::uint64_t t_perf_run = 0;
}  // namespace

void perf_record_span_ms(const char* name, float ms) {
  if (!perf_tracing_on()) return;
  perf_recorder().record(name, ms);
  // The recorder has released its lock by now, so an observer may read from it without deadlock.
  // The pointer is loaded once into a local, so clearing the observer meanwhile cannot make the
  // call go through null, though a call already begun may still finish after the removal.
  if (PerfSampleObserver observer = g_sample_observer.load(std::memory_order_acquire)) observer(name, ms);
}

void perf_record_span(const char* name, std::uint64_t seconds, std::uint32_t nanoseconds) {
  if (!perf_tracing_on()) return;
  // For 2 s and 500,000,000 ns this gives (0.5 + 2) * 1000 = 2500 ms.
  const float ms = (static_cast<float>(nanoseconds) / 1e9f + static_cast<float>(seconds)) * 1000.0f;
  perf_record_span_ms(name, ms);
}

void perf_detail::count(std::string_view name, std::uint64_t amount) { perf_recorder().count(name, amount); }

std::uint64_t perf_counter_value(std::string_view name) { return perf_recorder().counter(name); }

void clear_perf_counters() { perf_recorder().clear_counters(); }

void perf_periodic_report(const PerfReportFrame& frame) { perf_periodic_report(perf_recorder(), frame); }

void perf_periodic_report(PerfRecorder& recorder, const PerfReportFrame& frame) {
  if (!perf_tracing_on()) return;
  // Taken before the mode is tested, so that counters also restart every period in PanelSwitch
  // mode, where nothing is printed.
  auto lines = recorder.periodic_report(frame);
  if (!lines || perf_trace_mode() != PerfTraceMode::Always) return;
  for (const std::string& line : *lines) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
  }
}

std::uint64_t current_perf_run() noexcept { return t_perf_run; }

// The former id is saved before it is replaced, so scopes can nest. The scope must end on the
// thread that created it, because both steps act on that thread's own value.
PerfRunScope::PerfRunScope(std::uint64_t run_id) noexcept : previous_(t_perf_run) { t_perf_run = run_id; }

PerfRunScope::~PerfRunScope() { t_perf_run = previous_; }

void set_perf_sample_observer(PerfSampleObserver observer) {
  g_sample_observer.store(observer, std::memory_order_release);
}

// Raw ticks in the clock's own period; record rebuilds the time point from them, so the unit must
// stay the same in both.
std::chrono::steady_clock::rep PerfSpan::start_ticks() noexcept {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

void PerfSpan::record(const char* name, std::chrono::steady_clock::rep start_ticks) noexcept {
  const auto elapsed =
      std::chrono::steady_clock::now() -
      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(start_ticks));
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  // Only the part below one second is left here: 1.25 s splits into 1 second and 250,000,000
  // nanoseconds, which fits 32 bits.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  // Negative parts become 0, since casting them to unsigned would yield huge durations.
  perf_record_span(name, secs.count() < 0 ? 0 : static_cast<std::uint64_t>(secs.count()),
                   nanos.count() < 0 ? 0 : static_cast<std::uint32_t>(nanos.count()));
}

}  // namespace mossvane
