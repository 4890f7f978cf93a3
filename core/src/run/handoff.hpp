// Who takes over when the lead agent hands a mission off: the roster agent
// the model named (by display name, else by class name, ignoring ASCII
// case), else the agent that fits the hand-off reason best, with the lead
// agent preferred over an unconfident match when its posture can do what
// the reason asks for.
//
// Threads: any worker thread (reads the roster, the class settings and the
// skill file of `brain_root` on every call). Never the interface thread.
// Failures: none; an empty or unreadable roster gives no agent.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "roster/agent.hpp"

namespace mossvane {

// The first roster agent whose display name equals the trimmed requested
// name ignoring ASCII case; failing that, the first whose class name does;
// otherwise `choose_agent_for_reason` (run/delegation.hpp): the roster's
// best match for the reason, the lead agent preferred over an unconfident
// match when its posture can do the work.
std::optional<Agent> pick_handoff_agent(const std::filesystem::path& brain_root, std::string_view requested,
                                        std::string_view reason);

}  // namespace mossvane
