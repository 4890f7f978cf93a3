/*
 * Lends the memory tab and its detail window their job services, and routes the tab's requests to
 * the agent panel. A request starts as a flag in the tab, is forwarded into the panel action
 * slots, and ends in the pump bodies filled in here.
 */
#include "main/hosts/memory_host.hpp"

#include "agent_panel/slash_commands.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/hosts/lend_services.hpp"

namespace mossvane {

MemoryTabJobs memory_tab_jobs(App& app) {
  return lend_panel_jobs<MemoryTabState>(app, [](App& a) -> MemoryTabState& { return a.memory_tab; });
}

MemoryDetailJobs memory_detail_jobs(App& app) {
  return lend_panel_jobs<MemoryDetailWindow>(app, [](App& a) -> MemoryDetailWindow& { return a.memory_detail; });
}

void reveal_memory_detail(App& app) {
  // With nothing selected the main view and the sidebar stay as they are.
  if (!app.memory_detail.selected_id) return;
  reveal_memory_in_centre(app.memory_detail, app.memory_tab);
  app.main_view = MainView::MemoryCentre;
  app.sidebar_tab = SidebarTab::Memory;
}

void forward_memory_tab_requests(MemoryTabState& tab, PanelActionSlots& actions) {
  // Reading the flag also clears it, so one request raises the slot once; a slot already raised is
  // never lowered here.
  if (std::exchange(tab.review_requested, false)) actions.review_memory = true;
  if (std::exchange(tab.project_start_requested, false)) actions.initialize_project = true;
}

void install_memory_tab(App& app) {
  PumpHooks& pump = app.pump_hooks;
  // A body set earlier is kept, so a second call changes nothing.
  if (!pump.start_memory_review)
    pump.start_memory_review = [](App& a) { start_memory_review(a.agent_panel); };
  if (!pump.initialize_project) {
    pump.initialize_project = [](App& a, const std::optional<std::filesystem::path>& root) {
      initialize_project(a.agent_panel, app_panel_gui(a), root);
    };
  }
}

}  // namespace mossvane
