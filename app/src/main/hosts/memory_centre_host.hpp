// The main area's Memory view: the memory centre drawn over
// `App::memory_tab` in the main area's rectangle.
//
// Interface thread.
#pragma once

#include "main/app.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// Draws the centre into `area`; true when it drew (a workspace is open or
// about to open).
bool draw_memory_centre_area(App& app, const Rect& area);

// While the memory centre was not drawn last frame, trims the open
// workspace's activity log so it never grows unseen; the centre drains it
// itself while shown.
void trim_hidden_brain_activity(App& app);

}  // namespace mossvane
