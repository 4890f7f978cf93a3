// The window's side of the performance panel: what it hands the panel each
// frame (the frame-time history and its statistics, the drawing pass's
// build time, whether a run is active, the sizes other panels keep) and the
// seams it fills: the panel and its handle for the dockable host, and the
// status bar chip's toggle.
//
// Interface thread. Nothing fails.
#pragma once

#include "main/app.hpp"
#include "perf/perf_panel.hpp"

namespace mossvane {

PerfPanelInputs perf_panel_inputs(const App& app);
void install_performance_panel_view(App& app);

}  // namespace mossvane
