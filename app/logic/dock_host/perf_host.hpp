// The performance panel's host: whether the panel asks the trace to record
// (while it is open, or while its handle is kept shown) and how it is shown
// this frame: docked in the agent seam, floating, or not at all.
//
// Interface thread; a pure rule. Nothing fails: a docked panel without a
// seam to hang from is simply not drawn this frame.
#pragma once

#include <cstdint>

#include "perf/perf_dock.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

enum class PerfPanelShow : std::uint8_t { None, Docked, Floating };

struct PerfHostStep {
  bool wants_tracing = false;
  PerfPanelShow show = PerfPanelShow::None;
};

PerfHostStep performance_host_step(const PerfDock& dock, const Rect& dock_rect);

}  // namespace mossvane
