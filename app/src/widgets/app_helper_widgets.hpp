// Two drawing helpers of the window chrome that several panels share: the
// sidebar's activity button (38 × 38, with its count badge) and the
// statistic tile of the usage dashboard. The status glyphs are
// `paint_status_glyph` (chrome_widgets.hpp).
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <cstdint>
#include <string_view>

#include "widgets/widgets.hpp"

namespace mossvane {

WidgetResponse activity_bar_button(char32_t glyph, bool selected, bool badge, std::uint64_t count);

// A framed tile at the full available width: the caption, then 4 points
// below it the value.
void stat_card(std::string_view caption, std::string_view value);

}  // namespace mossvane
