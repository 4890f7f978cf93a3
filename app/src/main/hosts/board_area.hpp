// The main area's mission board: the board's per-frame step (the live
// copies from the agent panel), the board tab drawn over the area, and
// the action it yielded carried out after drawing.
//
// Interface thread, inside the main area's window. Never fails.
#pragma once

#include "main/app.hpp"
#include "main/frame/frame_parts.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

void draw_board_area(App& app, const FrameContext& ctx, const Rect& area);

}  // namespace mossvane
