// The window's hover texts, one look for all: the theme's popup fill,
// outline and text colours (never whatever colours the caller had pushed
// for its own widgets), and wrapped so that none is wider than the window,
// which lets the toolkit keep every one whole inside it. The first one
// asked for in a frame is the one shown.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

namespace mossvane {

// A hover text from a printf-style format, as ImGui::SetTooltip takes it.
void show_tooltip(const char* fmt, ...) IM_FMTARGS(1);
// A hover text with content of its own between the two: end_tooltip only
// when begin_tooltip said yes. One hover text a frame: when another was
// begun this frame already (an item inside another, each with its own),
// the first one stands and this one is not begun, as the toolkit would
// otherwise add its words under the first one's in the same box.
[[nodiscard]] bool begin_tooltip();
// More of the hover text the same item began this frame, under its words
// in the same box (a new one when none was begun); end it with end_tooltip.
void continue_tooltip();
void end_tooltip();
// The widest a hover text's lines run before they wrap, in points.
float tooltip_wrap_width();

}  // namespace mossvane
