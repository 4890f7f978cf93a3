// The performance panel's host: when it asks the trace to record and how
// the panel shows, docked, floating or not at all.
#include "dock_host/perf_host.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(PerformanceHost, TracingFollowsOpenElseShownAndADockNeedsASeam) {
  const Rect seam{800, 40, 1200, 760};
  const struct {
    const char* name;
    PerfDock dock;
    Rect rect;
    bool tracing;
    PerfPanelShow show;
  } cases[] = {
      {"closed and hidden", {false, false, false, true}, seam, false, PerfPanelShow::None},
      {"open and docked", {true, false, false, true}, seam, true, PerfPanelShow::Docked},
      {"shown from the status bar", {false, true, false, true}, seam, true, PerfPanelShow::Docked},
      {"docked with an empty seam still traces",
       {true, false, false, true},
       Rect{},
       true,
       PerfPanelShow::None},
      {"docked with a zero-width seam",
       {true, false, false, true},
       Rect{800, 40, 800, 760},
       true,
       PerfPanelShow::None},
      {"floating needs no seam", {true, false, false, false}, Rect{}, true, PerfPanelShow::Floating},
  };
  for (const auto& c : cases) {
    const PerfHostStep step = performance_host_step(c.dock, c.rect);
    EXPECT_EQ(step.wants_tracing, c.tracing) << c.name;
    EXPECT_EQ(step.show, c.show) << c.name;
  }
}

}  // namespace
}  // namespace mossvane
