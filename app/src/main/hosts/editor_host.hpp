// The main area's editor host: draws the front workspace's editor tabs
// with the window's fonts, theme, clipboard, input method and settings.
//
// Interface thread, inside the frame's drawing pass. Nothing fails.
#pragma once

#include "main/app.hpp"
#include "main/frame/frame_parts.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// True when it drew the area (a workspace is open).
bool draw_editor_area(App& app, const FrameContext& ctx, const Rect& area);

}  // namespace mossvane
