/*
 * Draws the sidebar's Memory tab and the remember form over one shared memory state, with jobs
 * lent by the same helper. Installing fills only hooks that are still empty, so a body set earlier
 * stays.
 */
#include "main/hosts/memory_tab_host.hpp"

#include <imgui.h>

#include <utility>

#include "main/hosts/memory_host.hpp"
#include "memory/memory_ui.hpp"
#include "memory/remember_form_view.hpp"

namespace mossvane {

void draw_memory_tab_host(App& app) {
  // The project start button's pulse holds still while the window's effects
  // are paused.
  MemoryUiHost host;
  host.still = app.frame.effects_pause_until > ImGui::GetTime();
  memory_ui(app.memory_tab, memory_tab_jobs(app), app.workspace_view.workspace_path, host);
  forward_memory_tab_requests(app.memory_tab, app.hub.actions);
}

void install_memory_tab_view(App& app) {
  auto& body = app.sidebar_hooks.tabs[static_cast<std::size_t>(SidebarTab::Memory)];
  if (!body) body = [](App& a, SidebarRequests&) { draw_memory_tab_host(a); };
  if (!app.draw_hooks.show_remember_form) {
    app.draw_hooks.show_remember_form = [](App& a, bool* close) {
      draw_remember_form(a.memory_tab, memory_tab_jobs(a), a.workspace_view.workspace_path);
      // The exchange comes first in the condition, so the request is cleared even when close is
      // null and cannot close a form opened later.
      if (std::exchange(a.memory_tab.remember.close_requested, false) && close) *close = true;
    };
  }
}

}  // namespace mossvane
