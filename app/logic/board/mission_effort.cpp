/*
 * Converts a mission's effort between the stored optional and the single byte the picker works
 * with, and words that byte for display. A stored effort becomes a byte through
 * mission_effort_value. A picked row becomes a byte through mission_effort_result, which
 * mission_effort_choice then turns into what to store.
 */
#include "board/mission_effort.hpp"

namespace mossvane {

namespace {

// Has to agree with the label table and kMissionEffortChoices: the label checks the table's own
// size, the hover text and the choice check this count.
constexpr std::uint8_t kEffortCount = 8;

}  // namespace

std::string_view mission_effort_label(std::uint8_t effort) {
  static constexpr std::string_view kLabels[] = {"Auto",   "None", "Minimal",    "Light",
                                                 "Medium", "High", "Extra High", "Ultra"};
  return effort < std::size(kLabels) ? kLabels[effort] : std::string_view("Inherit app Run Settings");
}

std::string_view mission_effort_hover(std::uint8_t effort) {
  if (effort == static_cast<std::uint8_t>(ReasoningEffort::Auto))
    return "Use this provider/model's default and omit the effort request field.";
  if (effort < kEffortCount)
    return "Use this effort only when this mission launches. Unsupported targets safely fall back to their "
           "default.";
  return "Use the current Run Settings effort when this mission launches.";
}

std::uint8_t mission_effort_result(std::optional<std::size_t> picked_row) {
  if (!picked_row || *picked_row >= kMissionEffortChoices.size()) return kEffortNotPicked;
  return kMissionEffortChoices[*picked_row];
}

std::uint8_t mission_effort_value(const std::optional<ReasoningEffort>& effort) {
  return effort ? static_cast<std::uint8_t>(*effort) : kEffortInherit;
}

std::optional<std::optional<ReasoningEffort>> mission_effort_choice(std::uint8_t result) {
  std::optional<std::optional<ReasoningEffort>> out;
  if (result == kEffortNotPicked) return out;
  // The outer optional now holds an empty inner one, which means "store inherit". 255 stays that
  // way, while 6 goes on to fill the inner value.
  out.emplace(std::nullopt);
  if (result < kEffortCount) out->emplace(static_cast<ReasoningEffort>(result));
  return out;
}

}  // namespace mossvane
