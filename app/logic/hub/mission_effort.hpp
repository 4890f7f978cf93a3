// The reasoning effort of a mission as its picker shows it: the eight
// efforts, "Inherit app Run Settings" (255: the application's run settings
// apply) and 254 for "nothing picked this frame".
//
// Any thread; pure. Never fails: an unknown value reads as inherit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mossvane {

inline constexpr std::uint8_t kEffortInherit = 255;
inline constexpr std::uint8_t kEffortNotPicked = 254;

// The popup's entries in order: inherit, then the efforts 0 to 7.
inline constexpr std::array<std::uint8_t, 9> kMissionEffortChoices = {kEffortInherit, 0, 1, 2, 3, 4, 5, 6, 7};

// "Auto", "None", ..., "Ultra"; any other value "Inherit app Run Settings".
std::string_view mission_effort_label(std::uint8_t effort);

// The picker's result for the popup row picked this frame (none: 254).
std::uint8_t mission_effort_result(std::optional<std::size_t> picked_row);

}  // namespace mossvane
