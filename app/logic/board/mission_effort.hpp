// The reasoning effort of a mission as its picker shows it: the eight
// efforts, "Inherit app Run Settings" (255: the application's run settings
// apply) and 254 for "nothing picked this frame"; the popup's rows with
// their hover texts, which tell inheriting apart from "Auto" (the
// provider's own default, with no effort sent at all).
//
// Any thread; pure. Never fails: an unknown value reads as inherit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "providers/model_catalog.hpp"

namespace mossvane {

inline constexpr std::uint8_t kEffortInherit = 255;
inline constexpr std::uint8_t kEffortNotPicked = 254;

// The popup's entries in order: inherit, then the efforts 0 to 7.
inline constexpr std::array<std::uint8_t, 9> kMissionEffortChoices = {kEffortInherit, 0, 1, 2, 3, 4, 5, 6, 7};

// "Auto", "None", ..., "Ultra"; any other value "Inherit app Run Settings".
std::string_view mission_effort_label(std::uint8_t effort);

// The hover text of a popup row.
std::string_view mission_effort_hover(std::uint8_t effort);

// A separator follows this row of the popup (the inherit row alone).
inline constexpr bool effort_row_has_separator_after(std::uint8_t effort) { return effort == kEffortInherit; }

// The picker's result for the popup row picked this frame (none: 254).
std::uint8_t mission_effort_result(std::optional<std::size_t> picked_row);

// The picker's value of a stored effort (none: 255).
std::uint8_t mission_effort_value(const std::optional<ReasoningEffort>& effort);

// What a picker result asks for: none while nothing was picked; else the
// effort to store, none for inherit.
std::optional<std::optional<ReasoningEffort>> mission_effort_choice(std::uint8_t result);

}  // namespace mossvane
