// A page header card tinted from one colour: a rounded card as wide as the
// available width, its fill and outline derived from the colour, holding
// the glyph and the title on one row, then the subtitle, then the note.
//
// Interface thread, inside an ImGui frame. Never fails.
#pragma once

#include <string_view>

#include "theme/colour.hpp"

namespace mossvane {

void draw_tinted_badge(Rgba colour, char32_t glyph, std::string_view title, std::string_view subtitle,
                       std::string_view note);

}  // namespace mossvane
