// The Memory tab's host half: the job services lent to the tab (bound to
// `App::memory_tab`), and the pump's memory review and project start
// bodies, which the tab's requests reach through the panel action slots.
//
// Interface thread.
#pragma once

#include "main/app.hpp"
#include "memory/memory_detail.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

MemoryTabJobs memory_tab_jobs(App& app);
MemoryDetailJobs memory_detail_jobs(App& app);

// Shows the detail window's memory in the memory centre: selected there
// with its reveal flags up, the centre in the main area and the Memory tab
// in the sidebar; the window closes.
void reveal_memory_detail(App& app);

// Hands the tab's review and project-start requests to the panel actions.
void forward_memory_tab_requests(MemoryTabState& tab, PanelActionSlots& actions);

// Fills the pump's memory review and project start seams when unset.
void install_memory_tab(App& app);

}  // namespace mossvane
