// The main area's editor host: follows the workspace layout's active file
// (read on a job) and draws its tab body with the window's fonts, theme,
// clipboard and input method.
//
// Interface thread, inside the frame's drawing pass. Nothing fails.
#pragma once

#include "main/app.hpp"
#include "main/frame_parts.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// The layout's active file, if any.
std::optional<std::filesystem::path> layout_active_file(const EditorLayout& layout);

// True when it drew the area (a file is shown, read or failed to read).
bool draw_editor_area(App& app, const FrameContext& ctx, const Rect& area);

}  // namespace mossvane
