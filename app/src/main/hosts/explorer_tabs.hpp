// Installs the Explorer and Search tabs in the sidebar's seams: each frame
// the host hands the tab its state in the workspace record, its job
// services and the latest git status, and files what the tab asks to open
// in the sidebar's request slots.
//
// Interface thread, once after the application is built. Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void install_explorer_tabs(App& app);

}  // namespace mossvane
