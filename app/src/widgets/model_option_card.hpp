// One model of the model menus as a card: a check marker when it is the
// current choice, the label cut in the middle to 30 characters, an
// optional subtitle (the provider, in the filtered list) and a badge at the
// right end. Every card's content is 310 points wide, so a column of them
// lines up whatever the labels. The card only draws and reports its
// interaction; the caller picks the model on a click.
//
// Interface thread, inside the menu's window. Never fails.
#pragma once

#include <optional>
#include <string_view>

#include "theme/colour.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

inline constexpr float kModelCardContentWidth = 310.0f;

// `accent` colours the selected card's texts and badge fill (black on a
// dark interface, white on a light one).
WidgetResponse model_option_card(std::string_view label, std::optional<std::string_view> subtitle,
                                 std::string_view badge, bool selected, Rgba accent);

}  // namespace mossvane
