// Installs the Source Control tab in the sidebar's seam: each frame the
// host lends the panel its services (the app's job runner, the waker, the
// clock) and draws `scm_sidebar` over the workspace view's state.
//
// Interface thread, once after the application is built. Never fails.
#pragma once

#include "main/app.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

void install_source_control_tab(App& app);
// The Change Review pane over the main area, with the panel's services.
void draw_change_review_area(App& app, const Rect& area);

}  // namespace mossvane
