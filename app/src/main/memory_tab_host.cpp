/*
 * Draws the memory tab in the sidebar, then forwards the requests that drawing left in its state.
 */
#include "main/memory_tab_host.hpp"

#include "main/memory_host.hpp"
#include "memory/memory_ui.hpp"

namespace mossvane {

void draw_memory_tab_host(App& app) {
  memory_ui(app.memory_tab, memory_tab_jobs(app), app.workspace_view.workspace_path);
  forward_memory_tab_requests(app);
}

void install_memory_tab_view(App& app) {
  auto& body = app.sidebar_hooks.tabs[static_cast<std::size_t>(SidebarTab::Memory)];
  // An existing body is kept, so installing twice is harmless.
  if (!body) body = [](App& a, SidebarRequests&) { draw_memory_tab_host(a); };
}

}  // namespace mossvane
