/*
 * Builds the board's id and effort texts, cutting ids with utf8_cut and taking effort names from
 * effort_label.
 */
#include "board/board_labels.hpp"

#include "base/utf8.hpp"
#include "providers/provider_choice.hpp"

namespace mossvane {

std::string compact_id_label(std::string_view id) {
  const std::size_t underscore = id.find('_');
  if (underscore == std::string_view::npos) return std::string(utf8_cut(id, 10));
  // Splitting at the first underscore leaves later ones in the tail: "a_b_cdefghij" becomes "a",
  // "_" and "b_cdef".
  return std::string(id.substr(0, underscore)) + "_" + std::string(utf8_cut(id.substr(underscore + 1), 6));
}

std::string_view effort_picker_label(ReasoningEffort effort) { return effort_label(effort); }

std::string effort_override_label(const std::optional<ReasoningEffort>& effort) {
  if (!effort) return "inherits app Run Settings";
  return std::string(effort_picker_label(*effort)) + " \xC2\xB7 mission";
}

}  // namespace mossvane
