/*
 * Puts the Source Control panel into its sidebar tab, with its services gathered anew for each
 * draw.
 */
#include "main/source_control_tab.hpp"

#include "main/source_control_host.hpp"
#include "source_control/scm_sidebar.hpp"

namespace mossvane {

void install_source_control_tab(App& app) {
  auto& body = app.sidebar_hooks.tabs[static_cast<std::size_t>(SidebarTab::SourceControl)];
  // Keeps a body that is already there.
  if (body) return;
  body = [](App& a, SidebarRequests&) {
    ScmServices services = source_control_services(a);
    scm_sidebar(a.workspace_view.scm, services, ScmSidebarContext{});
  };
}

}  // namespace mossvane
