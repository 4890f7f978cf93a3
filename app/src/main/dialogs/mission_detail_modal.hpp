// The mission detail window's host: while the board's detail is open for
// a mission it still holds, draws "mission_detail_modal" over the window
// (title bar, then the body in a vertical scroll area) and carries out the
// action the body yielded; it closes the window when the mission is gone.
//
// Interface thread, in the drawing pass after the main area.
#pragma once

#include "main/app.hpp"

namespace mossvane {

void show_mission_detail_modal(App& app);

}  // namespace mossvane
