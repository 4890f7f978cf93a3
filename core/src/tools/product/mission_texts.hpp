// Texts of the mission tools that the run loop reads back from a tool's
// answer; both sides use these constants so a rewording cannot break the
// run's hook and verification events.
#pragma once

#include <string_view>

namespace mossvane {

// Every refusal by a completion hook contains this.
inline constexpr std::string_view kPreMissionCompleteHookMarker = "PreMissionComplete hook";
// The refusal of a completion whose verification command failed contains
// this.
inline constexpr std::string_view kVerificationFailedMarker = "verification command failed";
// The answer to a to-do list that changed nothing begins with this.
inline constexpr std::string_view kTodosDuplicatePrefix = "MissionTodos unchanged; duplicate suppressed.";

}  // namespace mossvane
