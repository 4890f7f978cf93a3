#include "base/perf.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/saturating.hpp"

namespace mossvane {

namespace {

std::atomic<PerfTraceMode>& mode_cell() {
  static std::atomic<PerfTraceMode> cell{perf_trace_mode_from_env(std::getenv("MOSSVANE_PERF_TRACE"))};
  return cell;
}

std::atomic<bool> g_panel_enabled{false};

}  // namespace

PerfTraceMode perf_trace_mode_from_env(const char* value) {
  if (value == nullptr) return PerfTraceMode::PanelSwitch;
  const std::string_view v(value);
  for (const std::string_view off : {"0", "false", "off", "no"}) {
    if (ascii_iequal(v, off)) return PerfTraceMode::Never;
  }
  return PerfTraceMode::Always;
}

PerfTraceMode perf_trace_mode() { return mode_cell().load(std::memory_order_relaxed); }

void set_perf_trace_mode(PerfTraceMode mode) { mode_cell().store(mode, std::memory_order_relaxed); }

void set_perf_panel_enabled(bool enabled) { g_panel_enabled.store(enabled, std::memory_order_relaxed); }

bool perf_panel_enabled() { return g_panel_enabled.load(std::memory_order_relaxed); }

bool perf_tracing_on() {
  switch (perf_trace_mode()) {
    case PerfTraceMode::Always:
      return true;
    case PerfTraceMode::Never:
      return false;
    case PerfTraceMode::PanelSwitch:
      return perf_panel_enabled();
  }
  return false;
}

bool is_valid_perf_span_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char prev = 0;
  for (const char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word && c != '.') return false;
    if (c == '.' && prev == '.') return false;
    prev = c;
  }
  return true;
}

void PerfRecorder::record(std::string_view name, double elapsed_ms) {
  try {
    std::lock_guard lock(mutex_);
    auto it = rings_.find(name);
    if (it == rings_.end()) it = rings_.emplace(std::string(name), Ring{}).first;
    Ring& r = it->second;
    r.values[r.next] = elapsed_ms;
    r.next = (r.next + 1) % kPerfSamplesPerName;
    r.count = std::min(r.count + 1, kPerfSamplesPerName);
    r.total = saturating_add<std::uint64_t>(r.total, 1);
  } catch (...) {
    // Out of memory for a new name: the sample is lost.
  }
}

std::vector<PerfSpanStats> PerfRecorder::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<PerfSpanStats> out;
  out.reserve(rings_.size());
  for (const auto& [name, r] : rings_) {
    PerfSpanStats s;
    s.name = name;
    s.samples = r.count;
    s.total = r.total;
    if (r.count > 0) {
      const std::size_t first = (r.next + kPerfSamplesPerName - r.count) % kPerfSamplesPerName;
      double sum = 0;
      s.min_ms = r.values[first];
      s.max_ms = r.values[first];
      for (std::size_t k = 0; k < r.count; ++k) {
        const double v = r.values[(first + k) % kPerfSamplesPerName];
        sum += v;
        s.min_ms = std::min(s.min_ms, v);
        s.max_ms = std::max(s.max_ms, v);
      }
      s.avg_ms = sum / static_cast<double>(r.count);
      s.last_ms = r.values[(r.next + kPerfSamplesPerName - 1) % kPerfSamplesPerName];
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<double> PerfRecorder::samples(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<double> out;
  const auto it = rings_.find(name);
  if (it == rings_.end()) return out;
  const Ring& r = it->second;
  const std::size_t first = (r.next + kPerfSamplesPerName - r.count) % kPerfSamplesPerName;
  for (std::size_t k = 0; k < r.count; ++k) out.push_back(r.values[(first + k) % kPerfSamplesPerName]);
  return out;
}

void PerfRecorder::clear() {
  std::lock_guard lock(mutex_);
  rings_.clear();
}

namespace {
struct PerfCounters {
  std::mutex mutex;
  std::map<std::string, std::uint64_t, std::less<>> values;
};
PerfCounters& perf_counter_table() {
  static PerfCounters table;
  return table;
}
}  // namespace

void perf_count(std::string_view name, std::uint64_t n) {
  if (!perf_tracing_on()) return;
  PerfCounters& table = perf_counter_table();
  std::lock_guard lock(table.mutex);
  auto it = table.values.find(name);
  if (it == table.values.end()) it = table.values.emplace(std::string(name), 0).first;
  it->second = it->second > UINT64_MAX - n ? UINT64_MAX : it->second + n;
}

std::uint64_t perf_counter_value(std::string_view name) {
  PerfCounters& table = perf_counter_table();
  std::lock_guard lock(table.mutex);
  const auto it = table.values.find(name);
  return it == table.values.end() ? 0 : it->second;
}

std::vector<std::pair<std::string, std::uint64_t>> perf_counters() {
  PerfCounters& table = perf_counter_table();
  std::lock_guard lock(table.mutex);
  return {table.values.begin(), table.values.end()};
}

void clear_perf_counters() {
  PerfCounters& table = perf_counter_table();
  std::lock_guard lock(table.mutex);
  table.values.clear();
}

PerfRecorder& perf_recorder() {
  // Never destroyed: spans on other threads may end during static teardown.
  static PerfRecorder* recorder = new PerfRecorder;
  return *recorder;
}

namespace {
std::atomic<PerfSampleObserver> g_sample_observer{nullptr};
thread_local std::uint64_t t_perf_run = 0;
}  // namespace

std::uint64_t current_perf_run() noexcept { return t_perf_run; }

PerfRunScope::PerfRunScope(std::uint64_t run_id) noexcept : previous_(t_perf_run) { t_perf_run = run_id; }

PerfRunScope::~PerfRunScope() { t_perf_run = previous_; }

void set_perf_sample_observer(PerfSampleObserver observer) { g_sample_observer.store(observer); }

PerfSpan::PerfSpan(const char* name) noexcept : name_(name), timed_(perf_tracing_on()) {
  if (timed_) start_ = std::chrono::steady_clock::now();
}

void PerfSpan::end() noexcept {
  if (!timed_) return;
  timed_ = false;
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  perf_recorder().record(name_, ms);
  if (PerfSampleObserver observer = g_sample_observer.load()) observer(name_, ms);
}

}  // namespace mossvane
