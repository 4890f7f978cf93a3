#include "extensions/extension_list.hpp"

#include <utility>

#include "main/app.hpp"

namespace mossvane {

void load_extensions(App& app) {
  ExtensionLoad load = load_all_extensions(app.extension_list.global_dir, app.workspace_view.workspace_path);
  app.extension_list.extensions = std::move(load.extensions);
  app.extension_list.errors = std::move(load.errors);
  if (app.logic_hooks.clear_stale_extension_view) app.logic_hooks.clear_stale_extension_view(app);
  if (app.logic_hooks.collect_extension_dockables) app.logic_hooks.collect_extension_dockables(app);
}

}  // namespace mossvane
