/*
 * Rebuilds the extension list first, so that the stale-view check and the dockable collection both
 * work on the new entries.
 */
#include "main/hosts/extension_host.hpp"

#include "extensions/extension_list.hpp"

namespace mossvane {

void load_extensions(App& app) {
  load_extension_list(app.extension_list, app.workspace_view.workspace_path);
  if (app.logic_hooks.clear_stale_extension_view) app.logic_hooks.clear_stale_extension_view(app);
  if (app.logic_hooks.collect_extension_dockables) app.logic_hooks.collect_extension_dockables(app);
}

}  // namespace mossvane
