// The Source Control panel's painters that other panels draw changed files
// with, handed to them as plain callables: the group header (glyph, label,
// colour, count), the status badge's letter in its colour, and the small
// line-count chip that opens a file's diff. The Source Control views fill
// it (source_control/change_row_painters_source.hpp) and a host lends it, so a
// panel draws them without reaching into another panel.
//
// Interface thread, inside an ImGui window. A missing piece is drawn as
// plain text by its user. Never fails.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "theme/colour.hpp"
#include "widgets/widgets.hpp"

namespace mossvane {

struct ChangeRowPainters {
  std::function<void(char32_t glyph, std::string_view label, Rgba colour, std::size_t count, bool dark)>
      group_header;
  std::function<void(char letter, Rgba colour)> status_letter;
  std::function<WidgetResponse(std::string_view text, bool added)> count_chip;
};

}  // namespace mossvane
