/*
 * Collects frame durations and wake causes, and turns them, together with the recorder's span
 * samples, into a few text lines at a fixed interval. run_perf_report checks the tracing mode and
 * the due time before it copies any samples, then hands them to perf_report_lines, which formats
 * the lines and sets the next due time. Both work on the caller's FrameStats: a report empties the
 * wake causes, while the frame window and the slow-frame counters carry on into the next one.
 */
#include "diagnostics/perf_report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mossvane {

void FrameStats::record_frame(float ms) {
  frame_ms.push_back(ms);
  while (frame_ms.size() > kFrameSamplesKept) frame_ms.pop_front();
  // The two counts overlap: a 40 ms frame raises both, and a frame of exactly 16 ms raises
  // neither.
  if (ms > 16.0f && slow_16 < UINT32_MAX) ++slow_16;
  if (ms > 33.0f && slow_33 < UINT32_MAX) ++slow_33;
}

void FrameStats::record_wake(const std::string& cause) {
  auto& n = wake_causes[cause];
  if (n < UINT64_MAX) ++n;
}

double percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // With 240 samples and p = 0.95 the position is 0.95 × 239 = 227.05, so index 227 is taken. The
  // empty check above keeps size() - 1 from wrapping.
  const auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(samples.size() - 1)));
  return samples[std::min(at, samples.size() - 1)];
}

std::optional<std::vector<std::string>> perf_report_lines(
    FrameStats& stats, std::chrono::steady_clock::time_point now,
    const std::vector<std::pair<std::string, std::vector<double>>>& spans, const PerfReportWindow& window) {
  if (!stats.next_report) {
    stats.next_report = now + kPerfReportInterval;
    return std::nullopt;
  }
  if (now < *stats.next_report) return std::nullopt;
  std::vector<std::string> lines;
  const std::vector<double> frames(stats.frame_ms.begin(), stats.frame_ms.end());
  lines.push_back(fmt::format(
      "[perf] 5s frames={} p50={:.1f}ms p95={:.1f}ms p99={:.1f}ms slow>16={} slow>33={} requested_repaint={} "
      "frame={} pass={} causes=[{}]",
      frames.size(), percentile(frames, 0.50), percentile(frames, 0.95), percentile(frames, 0.99),
      stats.slow_16, stats.slow_33, window.repaint_requested, window.frame, window.pass, window.causes));

  struct Hot {
    std::string name;
    double p95;
    double max;
    std::size_t count;
  };
  std::vector<Hot> hot;
  for (const auto& [name, samples] : spans) {
    if (samples.empty()) continue;
    hot.push_back(
        {name, percentile(samples, 0.95), *std::max_element(samples.begin(), samples.end()), samples.size()});
  }
  if (!hot.empty()) {
    // strong_order ranks NaN values too, which a plain > would not, so the comparator stays valid
    // for the sort. Ties keep the order of `spans`.
    std::stable_sort(hot.begin(), hot.end(), [](const Hot& a, const Hot& b) {
      return std::strong_order(a.p95, b.p95) == std::strong_ordering::greater;
    });
    // Cut only after sorting, so the spans that remain are those with the highest p95.
    if (hot.size() > 12) hot.resize(12);
    std::string line = "[perf] hot p95/max/count";
    for (const Hot& h : hot) line += fmt::format(" {}={:.1f}/{:.1f}ms/{}", h.name, h.p95, h.max, h.count);
    lines.push_back(std::move(line));
  }
  if (!stats.wake_causes.empty()) {
    std::string line = "[perf] wake";
    for (const auto& [cause, count] : stats.wake_causes) line += fmt::format(" {}={}", cause, count);
    lines.push_back(std::move(line));
    stats.wake_causes.clear();
  }
  // Counted from `now`, not from the missed due time, so a late report is not followed by a burst
  // of others.
  stats.next_report = now + kPerfReportInterval;
  return lines;
}

void run_perf_report(FrameStats& stats, const PerfReportWindow& window) {
  const PerfTraceMode mode = perf_trace_mode();
  if (mode == PerfTraceMode::Never) return;
  if (mode == PerfTraceMode::PanelSwitch && !perf_panel_enabled()) return;
  const auto now = std::chrono::steady_clock::now();
  // An unset next_report passes this check, because perf_report_lines has to schedule the first
  // report.
  if (stats.next_report && now < *stats.next_report) return;  // one clock read between reports
  std::vector<std::pair<std::string, std::vector<double>>> spans;
  for (const PerfSpanStats& s : perf_recorder().snapshot())
    spans.emplace_back(s.name, perf_recorder().samples(s.name));
  auto lines = perf_report_lines(stats, now, spans, window);
  // The lines are built even when they are not printed, so the wake causes are emptied and the
  // schedule moves on in the panel mode too.
  if (!lines || mode != PerfTraceMode::Always) return;
  for (const std::string& line : *lines) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace mossvane
