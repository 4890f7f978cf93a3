// The body of the mission detail window: the header (name, column chip,
// agent, claim, short id), the launch overrides (times, campaign, thinking
// effort, model route), "Restore" or "Show on board", the experience
// earned, the checklist, the goal, the next action, the acceptance
// criteria, the verification steps, what it is blocked on, its child
// missions, linked memories, the last eight events and the action row.
//
// It writes nothing: it yields at most one action per frame, the last
// button drawn winning; the host applies it ("Show on board" it handles
// itself).
//
// Interface thread, inside the window's scroll area. Never fails.
#pragma once

#include <optional>

#include "board/board_state.hpp"

namespace mossvane {

std::optional<BoardAction> draw_mission_detail(const BoardState& board, const Quest& mission);

// The overrides block alone: at most one `SetReasoningEffort` or
// `SetModelRoute` for the mission.
std::optional<BoardAction> draw_mission_overrides(const BoardState& board, const Quest& mission);

}  // namespace mossvane
