// The account manager as a modal of the window: opened on the agent
// panel's request, drained and drawn while open, closed by its close
// button, "Done", a backdrop click or Escape, and the sign-in it asked for
// carried out every frame.
//
// Interface thread, inside the drawing pass after `begin_modal_frame`.
// Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void show_account_manager_modal(App& app);

}  // namespace mossvane
