/*
 * Installs the sidebar, its tabs, the oversight views, the campaign planner's dialog and the job
 * pump as hooks on the application. The hooks set directly here capture nothing and work on the
 * App they are handed.
 */
#include "main/hosts/hub_views.hpp"

#include "hub/campaign_planner.hpp"
#include "board/campaign_draft_modal.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/hosts/extensions_tab_host.hpp"
#include "main/hosts/extension_views_view.hpp"
#include "main/hosts/memory_tab_host.hpp"
#include "main/frame/oversight_views.hpp"
#include "main/hosts/sidebar_tab_hosts.hpp"
#include "main/frame/pump.hpp"
#include "main/hosts/sidebar.hpp"
#include "widgets/toolkit_modal.hpp"

namespace mossvane {

void install_hub_views(App& app) {
  app.draw_hooks.draw_left_sidebar = [](App& a) { draw_left_sidebar(a); };
  install_memory_tab_view(app);
  install_sidebar_tab_hosts(app);
  install_extensions_tab_host(app);
  install_extension_views_view(app);
  install_oversight_views(app);
  app.pump_hooks.campaign_planner = [](App& a) {
    // Without a workspace the dialog is not drawn; the return also protects the dereference of the
    // path in the last call.
    if (!a.workspace_view.workspace_path) return;
    LiveSession& s = a.agent_panel.session;
    PlannerOutputs out;
    bool open = true;
    toolkit_modal("campaign_planner_modal", &open, 604.0f, [&]() -> bool {
      show_campaign_draft_modal(s.campaign_draft, s.running, out);
      return out.close;
    });
    // A backdrop click or Escape closes like Cancel, except while an
    // approval is being written.
    if (!open && !s.campaign_draft.approving) out.close = true;
    // Called on every frame with a workspace, pressed or not, which is why the outputs are built
    // anew each time.
    apply_campaign_planner(a.agent_panel, app_panel_gui(a), *a.workspace_view.workspace_path, out);
  };
  // The two flags are ignored; the pump gets a single clock reading taken beforehand.
  app.draw_hooks.pump_job_results = [](App& a, bool, bool) {
    PumpFrame frame;
    frame.now = interface_clock().now_seconds();
    pump_job_results(a, frame);
  };
}

}  // namespace mossvane
