/*
 * Checks the texts that diagnostics produce: the version report, the periodic idle line and the
 * names given to repaint causes. The report test changes the process's PATH and has the git
 * version looked up again after each change. The idle tests pass their own clock values, so no
 * test waits for real time. The naming tests feed made-up source paths, which need not exist on
 * disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config_sandbox.hpp"
#include "diagnostics/idle_trace.hpp"
#include "diagnostics/version_report.hpp"
#include "git/verbs.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// Text after the last line feed is kept as a line, even when empty: "a\nb" gives two entries, and
// so does "a\n". A report ending in a line feed would therefore count one line more.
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
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_path != nullptr ? old_path : "";
  // An empty folder as the whole PATH guarantees that no git is found, whatever the machine has
  // installed.
  testing::TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  (void)recheck_git_version();
  // Built while git is hidden, but checked after PATH is back: a failing ASSERT returns at once
  // and would otherwise leave the changed PATH to later tests.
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
  // A disabled trace doesn't even schedule, so the first enabled pass starts from a clean 0.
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
  // The report was due at 11.0 and comes at 15.5. Both counters span the whole time since
  // enabling, giving two logic ticks and one frame. Visibility is None because occlusion is
  // unknown.
  const auto line = idle_trace_tick(trace, 15.5, window);
  ASSERT_TRUE(line);
  EXPECT_EQ(
      *line,
      "[idle-trace] logic_ticks=2 ui_frames=1 requested_repaint=true frame=42 pass=1 "
      "viewport={focused=Some(true), minimized=Some(false), maximized=None, occluded=None, visible=None} "
      "causes=[]\n");
  EXPECT_EQ(trace.logic_ticks, 0u);
  EXPECT_EQ(trace.ui_frames, 0u);
  // One second from the report, not from the missed due time, so the gap brings no burst of late
  // lines.
  EXPECT_EQ(trace.next_report, 16.5);

  struct Row {
    std::optional<bool> minimized, occluded;
    const char* visible;
  };
  // A single true is enough for hidden, while visible needs both values known and false.
  const Row rows[] = {{true, std::nullopt, "Some(false)"},
                      {std::nullopt, true, "Some(false)"},
                      {false, false, "Some(true)"},
                      {std::nullopt, false, "None"},
                      {false, std::nullopt, "None"}};
  double now = 20;
  for (const Row& row : rows) {
    window.minimized = row.minimized;
    window.occluded = row.occluded;
    // Steps of exactly one second land on next_report itself, which counts as due, so each row
    // gets its line.
    now += 1;
    const auto l = idle_trace_tick(trace, now, window);
    ASSERT_TRUE(l);
    EXPECT_NE(l->find(std::string("visible=") + row.visible + "}"), std::string::npos) << *l;
  }
}

TEST(IdleTrace, RepaintCausesAreTheWakersListInDebugForm) {
  EXPECT_EQ(repaint_causes_debug_list({}), "[]");
  EXPECT_EQ(
      repaint_causes_debug_list({{"/src/app/src/main/status_bar.cpp", 133, "after 60000ms"},
                                 {"/src/app/src/perf/perf_panel_view.cpp", 9, "now"}}),
      "[/src/app/src/main/status_bar.cpp:133 after 60000ms, /src/app/src/perf/perf_panel_view.cpp:9 now]");
}

TEST(WakeCauseName, NamesTheViewOrJobByItsPathInItsTree) {
  struct Row {
    RepaintCause cause;
    const char* want;
  };
  // Covers an absolute path, a relative one, backslashes, a path naming two trees, and two without
  // a tree, one of them lacking both folder and extension.
  const Row rows[] = {
      {{"/home/dev/mossvane/app/src/agent_panel/transcript/messages.cpp", 600, "after 16ms"},
       "wake agent_panel/transcript/messages:600"},
      {{"../app/logic/terminal_panel/terminal_drain.cpp", 88, "after 100ms"},
       "wake logic/terminal_panel/terminal_drain:88"},
      {{"/build/core/src/run/run_event_sink.cpp", 133, "now"}, "wake core/run/run_event_sink:133"},
      {{"C:\\work\\app\\src\\main\\status_bar.cpp", 138, "now"}, "wake main/status_bar:138"},
      // A checkout inside a folder named like a tree: the last tree counts.
      {{"/core/src/old/app/src/perf/perf_panel_view.cpp", 208, "now"}, "wake perf/perf_panel_view:208"},
      {{"/usr/include/c++/12/bits/std_function.h", 5, "now"}, "wake std_function:5"},
      {{"widget", 3, "now"}, "wake widget:3"},
  };
  for (const Row& r : rows) EXPECT_EQ(wake_cause_name(r.cause), r.want) << r.cause.file;
}

}  // namespace
}  // namespace mossvane
