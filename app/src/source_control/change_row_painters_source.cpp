/*
 * Wraps three Source Control drawing functions in lambdas that capture nothing, so the returned
 * set depends on no object's lifetime; the letter painter discards the badge's result, while the
 * chip's is passed back.
 */
#include "source_control/change_row_painters_source.hpp"

#include "source_control/file_cards.hpp"
#include "source_control/scm_painters.hpp"

namespace mossvane {

ChangeRowPainters source_control_change_painters() {
  ChangeRowPainters painters;
  painters.group_header = [](char32_t glyph, std::string_view label, Rgba colour, std::size_t count,
                           bool dark) { show_change_group_header(glyph, label, colour, count, dark); };
  painters.status_letter = [](char letter, Rgba colour) { (void)paint_git_status_badge(letter, colour); };
  painters.count_chip = [](std::string_view text, bool added) { return diff_count_chip(text, added); };
  return painters;
}

}  // namespace mossvane
