// The block a panel shows when it has nothing to list: 18 points of space,
// then, each line centred, a large icon in the weak text colour, 4 points,
// the title in strong text and the explanation in small weak text. Lines
// wider than the panel follow the region's wrap mode; here they are cut to
// one line ending in an ellipsis.
//
// Interface thread, inside an ImGui frame. Nothing fails.
#pragma once

#include <string_view>

namespace mossvane {

void empty_state_message(char32_t icon_glyph, std::string_view title, std::string_view body);

}  // namespace mossvane
