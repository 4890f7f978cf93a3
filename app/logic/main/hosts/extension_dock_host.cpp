/*
 * Connects the tools docked at the agent seam to the rest of the application: a pass first has
 * their data caught up, then takes copies of the views to draw, then hands back what was clicked.
 * The open flags in `app.extension_dockables` decide whose blocks are queued, while loading and
 * actions themselves are left to the extension views host.
 */
#include "main/hosts/extension_dock_host.hpp"

#include <algorithm>
#include <utility>

#include "main/frame/dock_frame.hpp"
#include "main/hosts/extension_views_host.hpp"

namespace mossvane {

namespace {

std::vector<std::string> dock_disabled_extensions(const App& app) {
  // Without a settings store no extension counts as disabled.
  if (!app.settings) return {};
  return app.settings->snapshot()->disabled_extensions;
}

}  // namespace

void prepare_extension_dockables(App& app) {
  const bool any_open = std::any_of(app.extension_dockables.begin(), app.extension_dockables.end(),
                                    [](const ExtDockableState& d) { return d.open; });
  // With no tool open the sidebar's view is not queued here either.
  if (!any_open) return;
  reload_workspace_panels(app);
  if (const std::optional<ExtensionViewId> active = app.frame.strip.selected_view)
    load_mcp_result_fixture(app, active->extension_id, active->view_id, false);
  // The ids are copied: a load may not touch the list, but it is not ours
  // to rely on.
  std::vector<std::pair<std::string, std::string>> open;
  for (const ExtDockableState& d : app.extension_dockables)
    if (d.open) open.emplace_back(d.extension_id, d.view_id);
  for (const auto& [extension, view] : open) load_mcp_result_fixture(app, extension, view, false);
  start_next_extension_mcp_call(app);
}

std::vector<ExtDockableView> extension_dockable_views(const App& app) {
  std::vector<ExtDockableView> out;
  for (const EnabledView& v :
       enabled_dockable_views(app.extension_list.extensions, dock_disabled_extensions(app)))
    out.push_back(ExtDockableView{v.extension->manifest.id, *v.view});
  return out;
}

void run_extension_dockable_actions(App& app, const std::vector<ExtTakenAction>& actions) {
  for (const ExtTakenAction& a : actions) run_extension_action(app, a.action, a.extension_id, a.view_id);
  if (!actions.empty()) start_next_extension_mcp_call(app);
}

bool open_extension_dockable(App& app, const std::string& extension_id, const std::string& view_id) {
  for (ExtDockableState& d : app.extension_dockables) {
    // Both ids must match, since two extensions may use the same view id.
    if (d.extension_id != extension_id || d.view_id != view_id) continue;
    // Opened from the sidebar, before the seam's pass notes what was open:
    // the tools that give way close here.
    const OpenDocksBefore before = note_open_docks(app);
    // `before` is taken ahead of this line, so it shows the tool as open only if it already was.
    d.open = true;
    arbitrate_docks(app, before);
    if (app.waker) app.waker->request_repaint();
    return true;
  }
  return false;
}

}  // namespace mossvane
