// The periodic performance report: with performance tracing on, every five
// seconds three "[perf] " lines summarise the recent frame times, the
// slowest timing spans and what woke the window. The frame loop keeps the
// frame times and wake causes in `FrameStats`; the spans come from the
// process's perf recorder.
//
// Interface thread only (the recorder takes its own lock). Never fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/perf.hpp"

namespace mossvane {

inline constexpr std::size_t kFrameSamplesKept = 240;
inline constexpr std::chrono::seconds kPerfReportInterval{5};

struct FrameStats {
  std::deque<float> frame_ms;                        // the most recent frames, oldest first
  std::uint32_t slow_16 = 0;                         // frames slower than 16 ms (saturating)
  std::uint32_t slow_33 = 0;                         // frames slower than 33 ms (saturating)
  std::map<std::string, std::uint64_t> wake_causes;  // emptied by each report
  std::optional<std::chrono::steady_clock::time_point> next_report;

  void record_frame(float ms);
  void record_wake(const std::string& cause);
};

// The window's counters at report time.
struct PerfReportWindow {
  bool repaint_requested = false;
  std::uint64_t frame = 0;
  std::uint64_t pass = 0;
  std::string causes;
};

// Value at position round(p × (n − 1)) of the sorted samples; 0 for none.
double percentile(std::vector<double> samples, double p);

// The lines of one report when it is due at `now` (the first call only
// schedules the next report five seconds on), each without a line feed.
// `spans` are the recorder's samples by name. Empties the wake causes.
std::optional<std::vector<std::string>> perf_report_lines(
    FrameStats& stats, std::chrono::steady_clock::time_point now,
    const std::vector<std::pair<std::string, std::vector<double>>>& spans, const PerfReportWindow& window);

// The step at the end of the drawing pass: gated by the tracing mode, reads
// the process recorder, prints to standard error only in the "always" mode.
void run_perf_report(FrameStats& stats, const PerfReportWindow& window);

}  // namespace mossvane
