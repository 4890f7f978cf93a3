/*
 * Ties the tab's state in `App` to the job runtime, the settings store and the window. A frame's
 * requests enter through `carry_out_extensions_tab`, which lends the tab its jobs, gets effects
 * back and applies them through a host of callbacks. A job's answer comes in later over the
 * message queue and runs the same function with empty requests, so both paths end in the same
 * effects.
 */
#include "main/hosts/extensions_tab_binding.hpp"

#include <utility>

#include "main/hosts/extension_host.hpp"
#include "main/hosts/lend_services.hpp"

namespace mossvane {

ExtensionsTabJobs extensions_tab_jobs(App& app) {
  ExtensionsTabJobs jobs = lend_panel_jobs<ExtensionsTabState>(
      app, [](App& a) -> ExtensionsTabState& { return a.extensions_tab; });
  // An answer (a finished install, a saved share-pack) reaches the window
  // even while another tab is shown.
  jobs.post = [tx = app.message_tx](ExtensionsTabJobs::Result result) mutable {
    // The message is handed the `App` when it is delivered, so it needs to carry the result alone.
    tx.send([result = std::move(result)](App& a) mutable {
      result(a.extensions_tab);
      // Without this pass the result would change the tab's state but not the window.
      carry_out_extensions_tab(a, ExtensionManagerRequests{});
    });
  };
  return jobs;
}

ExtensionPlaces extension_places(const App& app) {
  return ExtensionPlaces{app.extension_list.global_dir, app.workspace_view.workspace_path};
}

std::vector<std::string> disabled_extension_ids(const App& app) {
  if (!app.settings) return {};
  return app.settings->snapshot()->disabled_extensions;
}

ExtensionsTabHost extensions_tab_host(App& app) {
  ExtensionsTabHost host;
  host.reload_extensions = [&app] {
    if (app.logic_hooks.load_extensions) {
      app.logic_hooks.load_extensions(app);
    } else {
      load_extensions(app);
    }
  };
  host.extensions = [&app]() -> const std::vector<LoadedExtension>& { return app.extension_list.extensions; };
  host.edit_disabled = [&app](const std::function<void(std::vector<std::string>&)>& edit) {
    // Without a settings store the edit is never called and the toggle is dropped.
    if (app.settings) app.settings->update([&](Settings& s) { edit(s.disabled_extensions); });
  };
  host.collect_views = [&app] {
    if (app.logic_hooks.collect_extension_dockables) app.logic_hooks.collect_extension_dockables(app);
  };
  host.open_dockable = [&app](const ExtensionView& view) {
    if (app.sidebar_hooks.open_extension_dockable)
      app.sidebar_hooks.open_extension_dockable(app, view.first, view.second);
  };
  host.show_view = [&app](const ExtensionView& view) {
    app.frame.strip.selected_view = ExtensionViewId{view.first, view.second};
    app.frame.strip.sidebar_visible = true;
  };
  host.set_status = [&app](std::string text) { app.hub.status_message = std::move(text); };
  return host;
}

void carry_out_extensions_tab(App& app, ExtensionManagerRequests requests) {
  // Copied before any effect runs, so an edit of the stored list below does not change it midway.
  const std::vector<std::string> disabled = disabled_extension_ids(app);
  ExtensionsTabEffects effects =
      carry_out_extension_requests(app.extensions_tab, extensions_tab_jobs(app), extension_places(app),
                                   app.extension_list.extensions, disabled, std::move(requests));
  apply_extensions_tab_effects(std::move(effects), extensions_tab_host(app));
}

}  // namespace mossvane
