// The Missions tab's host logic: keeping the board's copy of the quest and
// campaign stores current (read on a job when the workspace or either
// file's modification time changes; the last copy stays shown), the live
// parts the host copies in every frame, the campaign deletion's
// confirmation, and the board actions, carried out on a job under the
// brain write lock.
//
// Interface thread; the reads and writes on the lent jobs. Nothing fails:
// an unreadable store is an empty list; a failed action is the board's
// `status`.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "board/board_state.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

using BoardJobs = PanelJobs<MissionBoardState>;

// Starts a read of both stores when the copy is stale; true when current.
bool refresh_board_if_stale(MissionBoardState& board, const BoardJobs& jobs,
                            const std::filesystem::path& root);

// The board's per-frame step: the missions with a run in flight and the
// campaign the conductor drives, as the agent panel holds them.
void board_frame_step(MissionBoardState& board, const std::map<std::string, std::uint64_t>& inflight,
                      const std::optional<std::string>& active_campaign);

// Carries out and clears `pending_action` on a job (one at a time); the
// board reloads when it is done.
void apply_mission_board_action(MissionBoardState& board, const BoardJobs& jobs,
                                const std::filesystem::path& root);

// The delete confirmation's answer: confirmed queues the deletion; either
// way the confirmation goes.
void finish_campaign_delete(MissionBoardState& board, bool confirmed);

}  // namespace mossvane
