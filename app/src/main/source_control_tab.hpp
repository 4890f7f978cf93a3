// Installs the Source Control tab in the sidebar's seam: each frame the
// host lends the panel its services (the app's job runner, the waker, the
// clock) and draws `scm_sidebar` over the workspace view's state.
//
// Interface thread, once after the application is built. Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void install_source_control_tab(App& app);

}  // namespace mossvane
