// Run performance records: while an agent run goes on, the timings of the
// interface's frames ("app.ui") and of every named perf span are collected
// into a capture of that run; when the run ends they are boiled down into
// one `RunPerfRecord` (frame percentiles, slow-frame counts, the hottest
// spans, a verdict) that is appended to "<root>/.mossvane/perf/runs.jsonl"
// (the newest 50 remain) and written alone to "latest.json". The newest
// records come back to the model through `last_run_performance_section`.
//
// Captures are kept per run (several runs may be measured side by side) in
// `RunPerfCaptures`, which is thread-safe. Record files are written on a
// short-lived "mossvane-perf-log" thread, one writer at a time, so two runs
// that end together never lose a record.
//
// Failures: nothing here reports an error; a missing or unreadable file
// reads as no records and a failed write ends silently.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/perf.hpp"
#include "base/result.hpp"

namespace mossvane {

inline constexpr std::size_t kRunPerfMaxSamples = 1800;
inline constexpr std::size_t kRunPerfMaxRecords = 50;
inline constexpr std::size_t kRunPerfMaxSpans = 8;

// A span of a run's record: the same statistics the live trace keeps.
using RunSpan = PerfSpanStat;

struct RunPerfRecord {
  std::uint64_t ts_unix_ms = 0;
  std::uint64_t duration_ms = 0;
  std::string stop_reason;
  std::optional<std::string> route;
  std::optional<std::string> task;
  std::optional<std::string> outcome;
  std::string build = "release";
  std::uint64_t frame_count = 0;
  float p50_ms = 0;
  float p95_ms = 0;
  float p99_ms = 0;
  std::uint32_t slow_16 = 0;
  std::uint32_t slow_33 = 0;
  std::optional<std::string> hottest;
  float hottest_p95_ms = 0;
  std::optional<std::string> prompt_hottest;
  float prompt_hottest_p95_ms = 0;
  std::vector<RunSpan> spans;
  std::string verdict;
  bool operator==(const RunPerfRecord&) const = default;
};

// The samples of one run.
struct RunPerfCapture {
  std::vector<float> frames;
  std::optional<std::string> route;  // "<provider>:<model>"
  std::optional<std::string> task;   // the mission worked on
  std::chrono::steady_clock::time_point started;
  std::map<std::string, std::vector<float>> spans;
  std::uint32_t slow_16 = 0;
  std::uint32_t slow_33 = 0;

  // Adds one span sample (and, for "app.ui", one frame sample).
  void add_span_sample(std::string_view name, float ms);
};

// "success", "cancelled" or "failure" for a stop reason.
std::string run_perf_outcome(std::string_view stop_reason);
// "hot" above 33.3 ms, "watch" above 16.6 ms, else "nominal".
std::string run_perf_verdict(float hottest_p95_ms);
// Stop reasons that end a run for now only (parked on a background job,
// handed off, idle): no record, the capture goes on.
bool run_perf_keeps_capture(std::string_view stop_reason);

// The record of a capture; none when it holds neither frames nor spans.
std::optional<RunPerfRecord> build_run_perf_record(RunPerfCapture capture, std::string_view stop_reason,
                                                   std::uint64_t ts_unix_ms,
                                                   std::chrono::steady_clock::time_point now);

// Compact (indent < 0) or indented JSON text; f32 numbers in their shortest
// form, non-finite as null.
std::string render_run_perf_record(const RunPerfRecord& record, int indent = -1);
// One JSON value of the record shape (object or array of the 19 values).
std::optional<RunPerfRecord> parse_run_perf_record(std::string_view text);

// root/.mossvane/perf
std::filesystem::path perf_dir(const std::filesystem::path& root);
// The lines of a file, ends removed and trimmed, blank ones left out;
// empty when the file cannot be read.
std::vector<std::string> read_nonblank_lines(const std::filesystem::path& path);
// The lines that parse, in order.
std::vector<RunPerfRecord> parse_run_perf_records(const std::vector<std::string>& lines);
// Appends to runs.jsonl (the newest 50 lines remain), then replaces
// latest.json. Serialised process-wide; failures end it silently.
void write_run_perf_record(const std::filesystem::path& root, const RunPerfRecord& record);

// The captures of the runs being measured, keyed by run id.
class RunPerfCaptures {
 public:
  // Starts (or restarts) the capture of a run; nothing when perf tracing is
  // off.
  void begin(std::uint64_t run_id, std::optional<std::string> route, std::optional<std::string> task);
  // Sets or clears the task of a run's capture (the prompt build links the
  // mission).
  void set_task(std::uint64_t run_id, std::optional<std::string> task);
  // Feeds one span sample to the capture of the run that produced it; a
  // sample of no run (0: the interface's frames) goes to every capture.
  void add_span_sample(std::uint64_t run_id, std::string_view name, float ms);
  // Takes the run's capture out and builds its record, unless the stop
  // reason keeps the capture running or tracing is off. None when there is
  // nothing to record.
  std::optional<RunPerfRecord> finish(std::uint64_t run_id, std::string_view stop_reason);
  bool has(std::uint64_t run_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, RunPerfCapture> captures_;
};

// The process-wide captures.
RunPerfCaptures& run_perf_captures();

// At run end: builds the run's record and writes it on a new
// "mossvane-perf-log" thread that nobody waits for.
void record_run_performance(const std::filesystem::path& root, std::uint64_t run_id,
                            std::string_view stop_reason);

// The "## Last run performance" section for the model, from the newest 5
// records of root's runs.jsonl; empty without a usable record.
std::string last_run_performance_section(const std::filesystem::path& root);

}  // namespace mossvane
