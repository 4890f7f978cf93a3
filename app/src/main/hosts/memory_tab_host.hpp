// The sidebar's Memory tab body: the tab drawn over `App::memory_tab`, its
// requests handed on to the panel actions.
//
// Interface thread.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void draw_memory_tab_host(App& app);
void install_memory_tab_view(App& app);

}  // namespace mossvane
