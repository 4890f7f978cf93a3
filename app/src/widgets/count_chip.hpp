// A small tinted chip with a label and a count ("High 3"), shared by the
// mission board and the source-control panel's risk counts.
//
// Interface thread, inside an ImGui window. Never fails.
#pragma once

#include <cstdint>
#include <string_view>

#include "theme/colour.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

// Allocates the text's width plus 16 and its height plus 6 points in the
// current layout (hover only): 11-point text in `colour` on a fill of the
// colour scaled by 0.16 with a 1-point stroke scaled by 0.55.
WidgetResponse count_chip(std::string_view label, std::uint64_t count, Rgba colour);

}  // namespace mossvane
