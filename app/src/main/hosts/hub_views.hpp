// Fills the window frame's seams that the sidebar hub draws: the sidebar
// (`draw_left_sidebar`) and the agent column's event pump.
//
// Interface thread, once after the application is built. Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void install_hub_views(App& app);

}  // namespace mossvane
