#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config_sandbox.hpp"
#include "diagnostics/idle_trace.hpp"
#include "diagnostics/perf_report.hpp"
#include "diagnostics/version_report.hpp"
#include "git/verbs.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  out.push_back(text.substr(start));
  return out;
}

TEST(VersionReport, SixLinesWithoutGitOnPath) {
  testing::ConfigSandbox sandbox;
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  testing::TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  (void)recheck_git_version();
  const std::string report = build_version_report();
  ::setenv("PATH", saved.c_str(), 1);
  (void)recheck_git_version();

  const auto lines = lines_of(report);
  ASSERT_EQ(lines.size(), 6u) << report;
  EXPECT_EQ(lines[0], "Mossvane 0.2.10");
  EXPECT_EQ(lines[1], std::string("build: ") + kBuildCommit + " (" + kBuildDate + ")");
  EXPECT_EQ(lines[2].rfind("variant: ", 0), 0u);
  EXPECT_EQ(lines[3], std::string("os: linux ") + kBuildArch);
  EXPECT_EQ(lines[4], "git: NOT INSTALLED (or not on PATH)");
  EXPECT_EQ(lines[5], "config: " + sandbox.config_dir().string());
  EXPECT_NE(report.back(), '\n');

  // With git back on PATH its own version line shows.
  const auto with_git = lines_of(build_version_report());
  EXPECT_EQ(with_git[4].rfind("git: git version ", 0), 0u) << with_git[4];
}

TEST(IdleTrace, OneLineASecondUnderAnInjectedClock) {
  IdleTrace trace;
  IdleTraceWindow window;
  EXPECT_EQ(idle_trace_tick(trace, 10.0, window), std::nullopt);  // disabled: nothing
  EXPECT_EQ(trace.next_report, 0);

  trace.enabled = true;
  ++trace.logic_ticks;
  EXPECT_EQ(idle_trace_tick(trace, 10.0, window), std::nullopt);  // the first pass only schedules
  EXPECT_EQ(trace.next_report, 11.0);
  ++trace.ui_frames;
  EXPECT_EQ(idle_trace_tick(trace, 10.5, window), std::nullopt);
  // A five-second sleep: one line covering the whole gap.
  ++trace.logic_ticks;
  window.repaint_requested = true;
  window.frame = 42;
  window.pass = 1;
  window.focused = true;
  window.minimized = false;
  window.occluded = std::nullopt;
  const auto line = idle_trace_tick(trace, 15.5, window);
  ASSERT_TRUE(line);
  EXPECT_EQ(
      *line,
      "[idle-trace] logic_ticks=2 ui_frames=1 requested_repaint=true frame=42 pass=1 "
      "viewport={focused=Some(true), minimized=Some(false), maximized=None, occluded=None, visible=None} "
      "causes=[]\n");
  EXPECT_EQ(trace.logic_ticks, 0u);
  EXPECT_EQ(trace.ui_frames, 0u);
  EXPECT_EQ(trace.next_report, 16.5);

  struct Row {
    std::optional<bool> minimized, occluded;
    const char* visible;
  };
  const Row rows[] = {{true, std::nullopt, "Some(false)"},
                      {std::nullopt, true, "Some(false)"},
                      {false, false, "Some(true)"},
                      {std::nullopt, false, "None"},
                      {false, std::nullopt, "None"}};
  double now = 20;
  for (const Row& row : rows) {
    window.minimized = row.minimized;
    window.occluded = row.occluded;
    now += 1;
    const auto l = idle_trace_tick(trace, now, window);
    ASSERT_TRUE(l);
    EXPECT_NE(l->find(std::string("visible=") + row.visible + "}"), std::string::npos) << *l;
  }
}

TEST(PerfReport, LinesEveryFiveSeconds) {
  using namespace std::chrono;
  const steady_clock::time_point t0{seconds(100)};
  FrameStats stats;
  PerfReportWindow window{false, 7, 2, ""};
  EXPECT_EQ(perf_report_lines(stats, t0, {}, window), std::nullopt);  // schedules
  EXPECT_EQ(perf_report_lines(stats, t0 + seconds(4), {}, window), std::nullopt);

  // No frames, no spans, no wakes: one line with zeros.
  auto empty = perf_report_lines(stats, t0 + seconds(5), {}, window);
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ((*empty)[0],
            "[perf] 5s frames=0 p50=0.0ms p95=0.0ms p99=0.0ms slow>16=0 slow>33=0 requested_repaint=false "
            "frame=7 pass=2 causes=[]");

  for (float ms : {2.0f, 4.0f, 20.0f, 40.0f}) stats.record_frame(ms);
  stats.record_wake("input");
  stats.record_wake("input");
  stats.record_wake("job");
  std::vector<std::pair<std::string, std::vector<double>>> spans;
  for (int i = 0; i < 20; ++i) spans.push_back({"span" + std::to_string(i), {double(i), double(i) / 2}});
  spans.push_back({"empty", {}});
  auto report = perf_report_lines(stats, t0 + seconds(10), spans, window);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->size(), 3u);
  EXPECT_NE((*report)[0].find("frames=4 p50=20.0ms p95=40.0ms p99=40.0ms slow>16=2 slow>33=1"),
            std::string::npos)
      << (*report)[0];
  const std::string& hot = (*report)[1];
  EXPECT_EQ(hot.rfind("[perf] hot p95/max/count span19=19.0/19.0ms/2 span18=18.0/18.0ms/2", 0), 0u) << hot;
  EXPECT_EQ(std::count(hot.begin(), hot.end(), '='), 12);
  EXPECT_EQ((*report)[2], "[perf] wake input=2 job=1");
  EXPECT_TRUE(stats.wake_causes.empty());

  // Nothing woke the window since: no wake line.
  auto quiet = perf_report_lines(stats, t0 + seconds(15), {}, window);
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->size(), 1u);
}

}  // namespace
}  // namespace mossvane
