// The mission resume strip's content row: the resume icon, "Resume", the
// mission's title cut in the middle (whole on hover), and at the right end
// the filled Resume button with a frameless "Show on board" to its left.
//
// Interface thread, inside the host's card. Never fails.
#pragma once

#include <string_view>

#include "theme/colour.hpp"

namespace mossvane {

void draw_mission_resume_row(std::string_view title, Rgba accent, Rgba button_text_colour,
                             bool& resume_clicked, bool& show_on_board_clicked);

}  // namespace mossvane
