// The project start offer's button, for the views that show it (the memory
// tab's empty state and toolbar, the chat's start card): "Start Project" or
// "Initialize Project" by how the folder looks, with its hover text and a
// slow pulse. The callers read the folder on jobs and draw it only while
// the workspace is not set up.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <cfloat>

#include "base/waker.hpp"
#include "project_init/project_init.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct ProjectInitCardStyle {
  Rgba highlight;          // the theme's highlight colour
  Waker* waker = nullptr;  // the pulse's repaints
};

// The button for a caller that already knows whether the folder looks new
// and that it was never set up (read off the interface thread); it touches
// no file. True when the button was clicked in this frame. Narrower than
// `max_width` allows for the whole label, the button carries the short
// one ("Start", "Initialize"), so a narrow toolbar never cuts it.
bool project_init_card(bool looks_new, bool suppressed, const ProjectInitCardStyle& style,
                       float max_width = FLT_MAX);
// How wide that button is drawn within `max_width`.
float project_init_card_width(bool looks_new, float max_width = FLT_MAX);

}  // namespace mossvane
