// Installs the bodies of the Artifacts, Skills, Agents and Missions tabs in
// the sidebar's seams, each bound to its state in `App` and lent the job
// services it uses.
//
// Interface thread, once after the application is built. Never fails.
#pragma once

#include "main/app.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

void install_sidebar_tab_hosts(App& app);

// The agents view of the main area: its header card over `area`.
void draw_agents_page(App& app, const Rect& area);

}  // namespace mossvane
