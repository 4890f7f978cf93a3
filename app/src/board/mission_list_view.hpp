// The sidebar's mission list: a header per shown board column, one framed
// row per mission (column dot and label, checklist counter, the
// assignee's badge and name, the name, the next action), the mission menu
// on a secondary click, and the empty text when nothing is shown.
//
// Interface thread, inside the scroll area the host gives it. Never fails.
#pragma once

#include <string_view>

#include "board/board_state.hpp"
#include "board/mission_list.hpp"

namespace mossvane {

// `query`: trimmed and lower-cased. What the operator did in this frame,
// for `apply_mission_list_outcome`.
MissionListOutcome show_sidebar_mission_list(const BoardState& board, std::string_view query);

}  // namespace mossvane
