/*
 * Gathers the figures the performance panel shows and installs the hooks that draw it, draw its
 * dock handle and toggle it. Inputs and services are put together afresh for each draw, so the
 * panel's view gets current values.
 */
#include "main/hosts/perf_panel_host.hpp"

#include "main/frame/frame_layout.hpp"
#include "main/hosts/retained_counts.hpp"
#include "perf/perf_panel_view.hpp"

namespace mossvane {

namespace {

PerfPanelServices services_of(App& app) { return PerfPanelServices{app.settings.get(), app.waker.get()}; }

}  // namespace

PerfPanelInputs perf_panel_inputs(const App& app) {
  PerfPanelInputs in;
  // A pointer into the app, not a copy, so the inputs must not outlive it.
  in.frame_times = &app.frame.frame_times;
  const FrameRate rate = frame_rate(app.frame.frame_times);
  in.fps = rate.fps;
  in.mean_frame_ms = rate.mean_ms;
  in.worst_frame_ms = rate.max_ms;
  in.ui_build_ms = app.ui_build_ms;
  in.active_run = any_agent_run_active(app.agent_panel);
  in.retained = retained_state_counts(app);
  return in;
}

void install_performance_panel_view(App& app) {
  app.dock_hooks.show_performance_panel = [](App& a, const std::optional<Rect>& dock) {
    show_performance_panel(a.perf_panel, perf_panel_inputs(a), services_of(a), dock);
  };
  app.dock_hooks.show_performance_dock_handle = [](App& a, const Rect& dock, bool compact) {
    show_performance_dock_handle(a.perf_panel, dock, compact, services_of(a));
  };
  app.draw_hooks.toggle_performance_panel = [](App& a) {
    // Taken before the toggle, so that arbitrate_docks can compare it with the docks open
    // afterwards.
    const OpenDocksBefore before = note_open_docks(a);
    toggle_performance_panel(a.perf_panel);
    arbitrate_docks(a, before);
    // Asks for a frame so the change shows without waiting for other input.
    if (a.waker) a.waker->request_repaint();
  };
}

}  // namespace mossvane
