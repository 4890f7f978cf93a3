// The small tab that collapses and expands a panel edge: a faint fill, an
// outline and a chevron, all in one colour, stronger while hovered.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <imgui.h>

#include "theme/colour.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

// `up` points the chevron up (else down); `highlight` draws it as hovered.
void paint_tab_handle(ImDrawList& dl, const Rect& rect, bool hovered, bool up, Rgba colour, bool highlight);

}  // namespace mossvane
