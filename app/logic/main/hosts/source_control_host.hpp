// The host's half of the source control panel: the services it lends the
// panel (the app's job runner, the waker, the clock) and the seams it fills
// with the panel's operations (the session's start and message
// application, the pump's sync, commit, refresh and Change Review hooks).
//
// Interface thread only. Never fails.
#pragma once

#include "main/app.hpp"
#include "source_control/source_control.hpp"

namespace mossvane {

// The panel's services bound to `app` (its state is the workspace view's).
ScmServices source_control_services(App& app);

// Applies one source-control message to the workspace view on screen; its
// first one for the opened workspace ends the "preparing" indicator.
void apply_scm_message(App& app, ScmMessage message);

// Points the session's and the pump's source-control seams at the panel
// (a seam a test already set is kept).
void install_source_control(App& app);

}  // namespace mossvane
