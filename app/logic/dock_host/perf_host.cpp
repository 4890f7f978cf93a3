/*
 * Derives the panel's tracing request and display mode from the dock; tracing is settled first, so
 * a panel without room still asks for it.
 */
#include "dock_host/perf_host.hpp"

namespace mossvane {

PerfHostStep performance_host_step(const PerfDock& dock, const Rect& dock_rect) {
  PerfHostStep step;
  step.wants_tracing = dock.open ? true : dock.shown;
  if (!dock.open && !dock.shown) return step;
  if (!dock.attached) {
    step.show = PerfPanelShow::Floating;
  } else if (dock_rect.width() > 0 && dock_rect.height() > 0) {
    step.show = PerfPanelShow::Docked;
  }
  return step;
}

}  // namespace mossvane
