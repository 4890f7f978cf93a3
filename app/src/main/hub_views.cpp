/*
 * Fills the hub's share of the app's hook tables: the left sidebar, the sidebar's tab bodies, the
 * campaign planner's pump step and the job-result pump. The hooks capture nothing and work on the
 * `App` passed to each call.
 */
#include "main/hub_views.hpp"

#include "hub/campaign_planner.hpp"
#include "hub/campaign_planner_view.hpp"
#include "main/account_manager_host.hpp"
#include "main/extensions_tab_host.hpp"
#include "main/memory_tab_host.hpp"
#include "main/sidebar_tab_hosts.hpp"
#include "main/pump.hpp"
#include "main/sidebar.hpp"

namespace mossvane {

void install_hub_views(App& app) {
  app.draw_hooks.draw_left_sidebar = [](App& a) { draw_left_sidebar(a); };
  install_memory_tab_view(app);
  install_sidebar_tab_hosts(app);
  install_extensions_tab_host(app);
  app.pump_hooks.campaign_planner = [](App& a) {
    // Without an open workspace the planner is skipped, which also guards the dereference of the
    // path below.
    if (!a.workspace_view.workspace_path) return;
    LiveSession& s = a.agent_panel.session;
    PlannerOutputs out;
    show_campaign_draft_modal(s.campaign_draft, s.running, out);
    apply_campaign_planner(a.agent_panel, app_panel_gui(a), *a.workspace_view.workspace_path, out);
  };
  app.draw_hooks.pump_job_results = [](App& a, bool, bool) {
    PumpFrame frame;
    frame.now = interface_clock().now_seconds();
    pump_job_results(a, frame);
  };
}

}  // namespace mossvane
