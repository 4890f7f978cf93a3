// The Missions tab's own host logic beside the board's: the campaign
// deletion's confirmation, whose deletion runs on a job (it takes the
// brain write lock and tidies worktrees through git) and reloads the board.
//
// Interface thread; the deletion on the lent jobs. A failed deletion is the
// board's `error`.
#pragma once

#include <filesystem>

#include "board/board_loading.hpp"
#include "board/board_state.hpp"

namespace mossvane {

// The delete confirmation's answer: confirmed deletes the campaign on a
// job; either way the confirmation goes.
void finish_campaign_delete(BoardState& board, const BoardJobs& jobs, const std::filesystem::path& root,
                            bool confirmed);

}  // namespace mossvane
