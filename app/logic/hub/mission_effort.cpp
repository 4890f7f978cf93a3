/*
 * Maps effort values to labels and popup rows to efforts.
 */
#include "hub/mission_effort.hpp"

namespace mossvane {

std::string_view mission_effort_label(std::uint8_t effort) {
  static constexpr std::string_view kLabels[] = {"Auto",   "None", "Minimal",    "Light",
                                                 "Medium", "High", "Extra High", "Ultra"};
  return effort < std::size(kLabels) ? kLabels[effort] : std::string_view("Inherit app Run Settings");
}

std::uint8_t mission_effort_result(std::optional<std::size_t> picked_row) {
  // Row 0 is inherit, so row 5 gives effort 4, while row 9 lies past the last entry.
  if (!picked_row || *picked_row >= kMissionEffortChoices.size()) return kEffortNotPicked;
  return kMissionEffortChoices[*picked_row];
}

}  // namespace mossvane
