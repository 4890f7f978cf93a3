// The settings window as a modal of the window: drawn every frame from
// the view context the host builds of `App`, then what it asked of other
// panels carried out, in the same frame.
//
// Interface thread, inside the drawing pass. Never fails.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void show_settings_modal(App& app);

}  // namespace mossvane
