// Installs the bodies of the Artifacts, Skills, Agents and Missions tabs in
// the sidebar's seams, each bound to its state in `App` and lent the job
// services it uses.
//
// Interface thread, once after the application is built. Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void install_sidebar_tab_hosts(App& app);

}  // namespace mossvane
