// What the focused agent is doing, as the expression its portrait shows,
// and its name shortened for small headers.
//
// Pure functions of the conversation: interface thread (they read the
// live conversation). Nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "roster/agent.hpp"
#include "run/live_session.hpp"

namespace mossvane {

// Expression codes, in the order of the portrait words.
enum class AvatarExpression : std::uint8_t { Idle, Discovery, Recall, Modify, Learn, Execute, Error };

// Error when the last entry is an error; idle while no run goes or the run
// waits for an answer; else what the latest tool call does (learn with no
// call, or a tool of no known kind).
AvatarExpression current_agent_activity(const LiveSession& session);

// "—" without an agent, else its name cut to 14 characters around a "…".
std::string short_agent_name(const std::optional<Agent>& agent);

}  // namespace mossvane
