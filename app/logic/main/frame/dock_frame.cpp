/*
 * Binds the dockable tools to the application's state: settings and loaded extensions go in, hooks
 * draw the tools, and the outcome is written back to each panel's own flags. A floating pass first
 * records which tools are open, then draws panels and handles, and last compares against that
 * record to decide which tools close. Built-in tools keep their flags in separate panel structs,
 * so they are gathered into arrays for arbitration and copied back by index. Several functions
 * share a name with an overload that takes plain data instead of the application.
 */
#include "main/frame/dock_frame.hpp"

#include <cmath>
#include <utility>

#include "dockable_overlay/dock_geometry.hpp"

#include "base/perf.hpp"
#include "dock_host/extension_docks.hpp"
#include "dock_host/perf_host.hpp"
#include "hub/missions_tab.hpp"
#include "hub/skills_tab.hpp"
#include "main/app.hpp"
#include "main/hosts/lend_services.hpp"
#include "main/hosts/memory_host.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

namespace {

// Returns a copy because the snapshot holding the list may be released when this returns. Without
// a settings store no extension counts as disabled.
std::vector<std::string> disabled_extensions(const App& app) {
  if (!app.settings) return {};
  return app.settings->snapshot()->disabled_extensions;
}

}  // namespace

void collect_extension_dockables(App& app) {
  // The three-argument overload, so this is not a recursion.
  collect_extension_dockables(app.extension_dockables, app.extension_list.extensions,
                              disabled_extensions(app));
}

void clear_stale_extension_view(App& app) {
  std::optional<ExtensionViewId>& selected = app.frame.strip.selected_view;
  if (!selected) return;
  if (!is_enabled_sidebar_view(app.extension_list.extensions, disabled_extensions(app),
                               selected->extension_id, selected->view_id)) {
    selected.reset();
  }
}

// The hooks capture nothing and find their panel through the application they are handed, so they
// hold no pointer to a particular one.
void install_dock_hooks(App& app) {
  app.logic_hooks.collect_extension_dockables = [](App& a) { collect_extension_dockables(a); };
  app.logic_hooks.clear_stale_extension_view = [](App& a) { clear_stale_extension_view(a); };
  // The workspace-bound panels catch up through their own loads, on the
  // jobs the host lends them.
  DockHooks& h = app.dock_hooks;
  h.refresh_board_if_stale = [](App& a, const std::filesystem::path& root) {
    refresh_board_if_stale(
        a.board, lend_panel_jobs<MissionBoardState>(a, [](App& x) -> MissionBoardState& { return x.board; }),
        root);
  };
  h.ensure_memories_loaded = [](App& a, const std::filesystem::path& root) {
    ensure_memories_loaded(a.memory_tab, memory_tab_jobs(a), root);
  };
  h.ensure_skills_loaded = [](App& a, const std::filesystem::path& root) {
    ensure_skills_loaded(
        a.skills_tab,
        lend_panel_jobs<SkillsTabState>(a, [](App& x) -> SkillsTabState& { return x.skills_tab; }), root);
  };
}

DebugDock build_debug_dock(const Settings& settings) {
  DebugDock dock;
  dock.attached = settings.debug_attached;
  dock.attach_fraction = bounded_attach_fraction(settings.debug_dock_anchor_y, kDebugDefaultFraction);
  // A place with a NaN or infinite coordinate leaves `fab_pos` empty, and a later switch to
  // floating then queues no button place.
  if (const auto& pos = settings.debug_fab_pos; pos && std::isfinite((*pos)[0]) && std::isfinite((*pos)[1])) {
    dock.fab_pos = *pos;
  }
  return dock;
}

bool apply_debug_attach_request(DebugDock& dock) {
  // The request is taken even when it is then ignored: asking for attached while already attached
  // clears it, returns false and leaves `open` alone.
  const std::optional<bool> requested = std::exchange(dock.requested_attached, std::nullopt);
  if (!requested || *requested == dock.attached) return false;
  dock.attached = *requested;
  dock.open = true;
  // Built after `attached` has changed, so the queued layout carries the new presentation.
  dock.pending_layout = DockAttach{dock.attached, bounded_attach_fraction(dock.attach_fraction, kDebugDefaultFraction)};
  if (!dock.attached && dock.fab_pos) dock.pending_fab_pos = dock.fab_pos;
  return true;
}

// Both lists must keep the same order as `BuiltinDock`, since the arbitration result is indexed by
// that enum.
BuiltinDockFlags builtin_dock_flags(const App& app) {
  BuiltinDockFlags f;
  f.open = {app.learning_center.open, app.debug_dock.open, app.perf_panel.open, app.terminal.console_open};
  f.keep_open = {app.learning_center.locked_open, app.debug_dock.locked_open, app.perf_panel.locked_open,
                 app.terminal.lock_open};
  return f;
}

OpenDocksBefore note_open_docks(const App& app) {
  OpenDocksBefore before;
  before.builtin = builtin_dock_flags(app).open;
  before.extension_keys = open_dockable_keys(app.extension_dockables);
  return before;
}

void arbitrate_docks(App& app, const OpenDocksBefore& before) {
  // These flags are a local copy, so a built-in tool closes only through the write-backs below.
  BuiltinDockFlags flags = builtin_dock_flags(app);
  const auto closed = arbitrate_docks(flags, app.extension_dockables, before);
  if (closed[static_cast<std::size_t>(BuiltinDock::LearningCenter)]) app.learning_center.open = false;
  if (closed[static_cast<std::size_t>(BuiltinDock::Debug)]) app.debug_dock.open = false;
  if (closed[static_cast<std::size_t>(BuiltinDock::Performance)]) app.perf_panel.open = false;
  if (closed[static_cast<std::size_t>(BuiltinDock::Console)]) {
    TerminalPanel& console = app.terminal;
    console.console_open = false;
    // Only a floating console has these two requests cleared; an attached one keeps them.
    if (!console.attached) {
      console.focus_request = false;
      console.floating_reveal = false;
    }
  }
}

void run_performance_host(App& app, const Rect& dock) {
  const PerfHostStep step = performance_host_step(app.perf_panel, dock);
  // Published before the early return, so tracing follows the panel's wish even when nothing is
  // shown or no hook is set.
  set_perf_panel_enabled(step.wants_tracing);
  if (step.show == PerfPanelShow::None || !app.dock_hooks.show_performance_panel) return;
  app.dock_hooks.show_performance_panel(
      app, step.show == PerfPanelShow::Docked ? std::optional<Rect>(dock) : std::nullopt);
}

void show_floating_panels(App& app, const Rect& dock) {
  // One snapshot serves the whole pass, so the flags read from it agree with each other. Without a
  // store the defaults apply.
  const std::shared_ptr<const Settings> settings =
      app.settings ? app.settings->snapshot() : std::make_shared<Settings>();
  const bool compact = settings->dockable_tabs_compact;
  const bool performance = settings->performance_dockable_enabled && !app.perf_panel.attached;
  const bool learning = settings->learning_dockable_enabled && !app.learning_center.attached;
  DockHooks& h = app.dock_hooks;

  // Must come before the first hook. A tool opened by a handle later in this pass would otherwise
  // already be in the record and would not count as newly opened.
  const OpenDocksBefore before = note_open_docks(app);
  if (h.show_extension_dockable) h.show_extension_dockable(app, dock, ExtDockPlacement::Detached, false, compact);
  if (performance) run_performance_host(app, dock);
  if (learning && h.show_learning_center_panel) {
    h.show_learning_center_panel(app, dock, settings->completed_tour_ids, app.tour.current);
  }
  if (performance && h.show_performance_dock_handle) h.show_performance_dock_handle(app, dock, compact);
  if (learning && h.show_learning_dock_handle) h.show_learning_dock_handle(app, dock, compact);
  if (h.show_extension_dockable) h.show_extension_dockable(app, dock, ExtDockPlacement::Detached, true, compact);
  arbitrate_docks(app, before);
}

void reload_workspace_panels(App& app) {
  WorkspacePanelReloads reloads;
  DockHooks& h = app.dock_hooks;
  // An unset hook leaves its callback empty. The callbacks borrow `app`, so they must not be kept
  // beyond its lifetime.
  if (h.refresh_board_if_stale)
    reloads.board = [&](const std::filesystem::path& p) { h.refresh_board_if_stale(app, p); };
  if (h.ensure_memories_loaded)
    reloads.memories = [&](const std::filesystem::path& p) { h.ensure_memories_loaded(app, p); };
  if (h.ensure_skills_loaded)
    reloads.skills = [&](const std::filesystem::path& p) { h.ensure_skills_loaded(app, p); };
  reload_workspace_panels(app.workspace_view.workspace_path, reloads);
}

}  // namespace mossvane
