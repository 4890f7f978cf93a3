/*
 * Lends the Source Control painters to other panels by wrapping each in a callback of
 * ChangeListPieces. The lambdas capture nothing, so the result can be kept without tying it to any
 * object here.
 */
#include "source_control/change_pieces_source.hpp"

#include "source_control/file_cards.hpp"
#include "source_control/scm_painters.hpp"

namespace mossvane {

ChangeListPieces source_control_change_pieces() {
  ChangeListPieces pieces;
  pieces.group_header = [](char32_t glyph, std::string_view label, Rgba colour, std::size_t count,
                           bool dark) { show_change_group_header(glyph, label, colour, count, dark); };
  pieces.status_letter = [](char letter, Rgba colour) { (void)paint_git_status_badge(letter, colour); };
  pieces.count_chip = [](std::string_view text, bool added) { return diff_count_chip(text, added); };
  return pieces;
}

}  // namespace mossvane
