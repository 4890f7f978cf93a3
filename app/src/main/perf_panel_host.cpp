/*
 * Connects the performance panel to the dock and draw hooks. Each time the panel is shown, its
 * inputs are gathered anew from the app's frame times, run state and retained collections.
 * Toggling also settles which docks stay open.
 */
#include "main/perf_panel_host.hpp"

#include "main/frame_layout.hpp"
#include "perf/perf_panel_view.hpp"

namespace mossvane {

namespace {

// The sizes of what the built panels keep; the others stay 0 until their
// panels count for themselves.
RetainedStateCounts retained_counts(const App& app) {
  RetainedStateCounts c;
  const EditorTabs& editor = app.workspace_view.editor;
  c.editor_docs = editor.tabs.size();
  c.editor_recent = editor.recent_files.size();
  c.board_campaigns = app.board.campaigns.size();
  c.board_quests = app.board.missions.size();
  c.terminal_slots = app.terminal.sessions.size();
  // Slots count every session, while live ones are those still running: three sessions with one
  // ended give 3 and 2.
  for (const TerminalSession& s : app.terminal.sessions) {
    if (s.running()) ++c.terminal_live;
  }
  return c;
}

// Lends plain pointers without ownership; either is null when the app has no such service.
PerfPanelServices services_of(App& app) { return PerfPanelServices{app.settings.get(), app.waker.get()}; }

}  // namespace

PerfPanelInputs perf_panel_inputs(const App& app) {
  PerfPanelInputs in;
  // Points into `app` instead of copying, so the inputs must not outlive it.
  in.frame_times = &app.frame.frame_times;
  const FrameRate rate = frame_rate(app.frame.frame_times);
  in.fps = rate.fps;
  in.mean_frame_ms = rate.mean_ms;
  in.worst_frame_ms = rate.max_ms;
  in.ui_build_ms = app.ui_build_ms;
  in.active_run = any_agent_run_active(app.agent_panel);
  in.retained = retained_counts(app);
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
    // The open docks are noted before the toggle, because the arbitration compares that earlier
    // state with the new one.
    const OpenDocksBefore before = note_open_docks(a);
    toggle_performance_panel(a.perf_panel);
    arbitrate_docks(a, before);
    if (a.waker) a.waker->request_repaint();
  };
}

}  // namespace mossvane
