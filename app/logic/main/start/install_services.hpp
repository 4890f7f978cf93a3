// Points the logic pass's seams at the window's own services (commit
// watcher, roster reload, phone upkeep, the editor snapshot).
//
// Interface or boot thread, once per `App`. Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void install_window_services(App& app);

}  // namespace mossvane
