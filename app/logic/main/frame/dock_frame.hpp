// The window's host of the dockable tools: keeps the extension dockable
// list and the sidebar's selected extension view in step with the loaded
// extensions, notes which tools were open before a frame's tools ran and
// closes the ones that give way afterwards, hosts the performance panel,
// draws the floating tools in their order, and lets the workspace-bound
// panels catch up when a tool shows them.
//
// Interface thread; the tools' bodies are their subsystems' seams (unset
// ones are skipped). Nothing fails.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dock_host/dock_arbitration.hpp"
#include "commands/panel_requests.hpp"
#include "dock_host/workspace_panels.hpp"
#include "extension_dockable/ext_dockable.hpp"
#include "settings/settings.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

struct App;

// The debug panel's dockable state. Debug builds draw the panel; every
// build keeps its layout in the settings and writes back what changes.
inline constexpr float kDebugDefaultFraction = 0.55f;
struct DebugDock {
  bool open = false;
  bool locked_open = false;
  bool attached = true;
  float attach_fraction = kDebugDefaultFraction;
  std::optional<FabPos> fab_pos;
  // A presentation asked for by the panel's Dock button, applied at the
  // start of the next console-dock pass.
  std::optional<bool> requested_attached;
  // The layout (and the floating button's place) for the host to write.
  std::optional<DockAttach> pending_layout;
  std::optional<FabPos> pending_fab_pos;
};

// From the settings: the fraction clamped (0.55 when not finite), the
// button's place only when both coordinates are finite.
DebugDock build_debug_dock(const Settings& settings);
// A requested presentation that differs from the current one: taken, the
// panel opens, and its layout (with the button's place when it now floats)
// is queued for the settings. True when it changed anything.
bool apply_debug_attach_request(DebugDock& dock);

// The dockable tools' bodies, drawn by their own subsystems, and the
// workspace-bound panels' catch-ups.
struct DockHooks {
  // The extension tools of one presentation (the console dock draws the
  // attached ones, the floating layer the detached ones): first pass
  // (panels), then second pass (handles and buttons); `dock` is the agent
  // column's rectangle of this frame.
  std::function<void(App&, const Rect& dock, ExtDockPlacement placement, bool second_pass, bool compact)>
      show_extension_dockable;
  // The performance panel docked in `dock`, or floating when none.
  std::function<void(App&, const std::optional<Rect>& dock)> show_performance_panel;
  std::function<void(App&, const Rect& dock, bool compact)> show_performance_dock_handle;
  std::function<void(App&, const Rect& dock, const std::vector<std::string>& completed_tours,
                     const std::optional<std::string>& running_tour)>
      show_learning_center_panel;
  std::function<void(App&, const Rect& dock, bool compact)> show_learning_dock_handle;
  // Each given the application and a copy of the workspace's path.
  std::function<void(App&, const std::filesystem::path&)> refresh_board_if_stale;
  std::function<void(App&, const std::filesystem::path&)> ensure_memories_loaded;
  std::function<void(App&, const std::filesystem::path&)> ensure_skills_loaded;
};

// The list follows the enabled dockable views of the loaded extensions.
void collect_extension_dockables(App& app);
// The sidebar's extension view is dropped when it is no longer an enabled
// sidebar view (its extension disabled or removed, the view gone).
void clear_stale_extension_view(App& app);
// Installs the two above at the end of every extension load.
void install_dock_hooks(App& app);

// The four built-in tools' flags as they stand, in `BuiltinDock` order.
BuiltinDockFlags builtin_dock_flags(const App& app);
OpenDocksBefore note_open_docks(const App& app);
// Closes the tools that give way to one opened since `before`; a closed
// console also drops its focus and, floating, its reveal.
void arbitrate_docks(App& app, const OpenDocksBefore& before);

// Publishes whether the performance panel wants the trace, and shows it.
void run_performance_host(App& app, const Rect& dock);

// The floating tools after the command palette: the extension tools, the
// performance panel and the Learning Center with their handles (each while
// enabled and not docked), then the tools that give way close.
void show_floating_panels(App& app, const Rect& dock);

void reload_workspace_panels(App& app);

}  // namespace mossvane
