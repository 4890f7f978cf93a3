// The registered verification gate of a mission: the command lines of its
// verification plan. The Verify tool runs them, the end-of-run settlement
// and the campaign report read them.
//
// Threads: any; the store overload reads the quest store through its cache.
// Failures: none; an unknown mission has no commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "brain/quest.hpp"

namespace mossvane {

// The steps of kind "command" (any ASCII case) whose value is not blank,
// trimmed, in order.
std::vector<std::string> mission_verify_commands(const Quest& quest);
// The same for the mission with exactly this id; empty when it is not found.
std::vector<std::string> mission_verify_commands(const std::filesystem::path& root,
                                                 std::string_view mission_id);

}  // namespace mossvane
