// The sidebar tab host: what the left panel shows this frame (the selected
// tab, or an extension view that took the panel over), the tab's title
// row, and the tab's body through its subsystem's seam. The host also
// hands what the rows asked to open to the panel actions, and shows the
// sidebar's notice line.
//
// Interface thread, inside the sidebar's ImGui window. Never fails: a tab
// without a body draws only its title; an extension view that is no longer
// enabled leaves the panel empty (the selection is kept).
#pragma once

#include "hub/hub_state.hpp"
#include "main/app.hpp"

namespace mossvane {

// The title row of a tab; none for Missions (it draws its own header).
const char* sidebar_tab_title(SidebarTab tab);

// One frame of the panel with the frame's request slots.
void show_sidebar_tabs(App& app, SidebarRequests& requests);

// The frame's sidebar callback: lends fresh slots to `show_sidebar_tabs`,
// then files what they hold as panel actions and draws the notice line.
void draw_left_sidebar(App& app);

}  // namespace mossvane
