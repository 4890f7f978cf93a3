// Installs the Extensions tab's body in the sidebar's seam: the manager's
// list drawn from the loaded extensions, then its requests carried out. Until
// the extension views' host fills the rail's list of extension views, a
// plain one is installed: the enabled extensions' sidebar views.
//
// Interface thread, once after the application is built. Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void install_extensions_tab_host(App& app);

}  // namespace mossvane
