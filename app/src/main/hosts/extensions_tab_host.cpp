/*
 * Draws the extension manager in the sidebar's Extensions tab and carries out the requests it
 * returns once the list is drawn. The disabled ids are read again on each draw, so a changed
 * setting shows on the next one. A list of views for the rail is also supplied, but one already
 * installed is kept.
 */
#include "main/hosts/extensions_tab_host.hpp"

#include "hub/extensions_tab_view.hpp"
#include "main/hosts/extensions_tab_binding.hpp"

namespace mossvane {

namespace {

void draw_extensions_tab(App& app, SidebarRequests&) {
  const std::vector<std::string> disabled = disabled_extension_ids(app);
  ExtensionManagerRequests requests =
      show_extensions_tab(app.extension_list.extensions, app.extension_list.errors, disabled);
  carry_out_extensions_tab(app, std::move(requests));
}

std::vector<RailExtensionView> sidebar_extension_views(App& app) {
  std::vector<RailExtensionView> out;
  for (const EnabledView& v :
       enabled_extension_views(app.extension_list.extensions, disabled_extension_ids(app))) {
    // Views placed anywhere but the panel get no entry in this list.
    if (v.view->placement != ViewPlacement::Panel) continue;
    out.push_back(RailExtensionView{v.extension->manifest.id, v.view->id, v.view->title, v.view->icon});
  }
  return out;
}

}  // namespace

void install_extensions_tab_host(App& app) {
  app.sidebar_hooks.tabs[static_cast<std::size_t>(SidebarTab::Extensions)] = draw_extensions_tab;
  if (!app.draw_hooks.enabled_extension_views)
    app.draw_hooks.enabled_extension_views = sidebar_extension_views;
}

}  // namespace mossvane
