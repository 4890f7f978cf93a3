// A full-width settings row that switches one thing on or off: a title, a
// weak subtitle below it and "On" or "Off" at the right, filled on hover.
// It reports the click; the caller changes the state.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <string_view>

namespace mossvane {

// True when the row was clicked this frame (its id is the title's).
bool toggle_row(std::string_view title, std::string_view subtitle, bool on);

}  // namespace mossvane
