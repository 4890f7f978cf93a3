// Mission rules that need only the quest in memory: whether a claim is
// still live and which board column a mission is drawn in.
//
// Threads: any. Pure apart from the clock the caller passes. Nothing fails.
#pragma once

#include <chrono>
#include <string_view>

#include "brain/quest.hpp"

namespace mossvane {

// Live while its `expires_at` lies strictly after `now`; a time that does
// not parse counts as expired.
bool mission_claim_is_live(const MissionClaim& claim,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The mission's own column, except that in-progress outside a campaign with
// an expired claim falls back; without a column (or after the fall-back)
// the status decides: active → assigned with an agent, else hailing;
// completed → done; failed → aborted; blocked → blocked.
BoardColumn mission_board_column(
    const Quest& quest, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The label the board and the phone show for a column: "Hailing",
// "Assigned", "In progress", "Review", "Done", "Blocked", "Aborted".
std::string_view board_column_label(BoardColumn column);

}  // namespace mossvane
