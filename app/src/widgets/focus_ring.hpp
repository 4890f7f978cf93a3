// The ring that shows where Tab moved the keyboard: the toolkit of this
// window moves the keys between text fields on Tab but draws nothing to
// say which one has them. The field a Tab press made active is ringed in
// the selection colour until the keys leave it or a click takes them.
//
// Interface thread, once a frame at the end of the drawing pass. Never
// fails.
#pragma once

#include <optional>

#include "widgets/geometry.hpp"

namespace mossvane {

// The screen rectangle of the field Tab gave the keys to, while it keeps
// them; none after a click gave them, or with no field active.
std::optional<Rect> tabbed_field_rect();

// Notes this frame's Tab press and active field, and rings the field Tab
// gave the keys to over its own window.
void paint_tab_focus_ring();

}  // namespace mossvane
