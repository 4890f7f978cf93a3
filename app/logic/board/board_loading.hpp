// Keeping the board's copy of the stores current. Every frame that draws a
// board view compares the workspace and the modification times of
// "quests.json" and "campaigns.json" with those of the last read; when
// they differ (or a reload was asked for) one reload runs on a job: board
// hygiene first (its notice), then the stamps, the campaigns, the
// worktrees (only when the campaigns file or the workspace changed, since
// listing them runs git), the columns, the missions and the roster. The
// views show the last lists meanwhile. A result read for a workspace that
// is no longer the one asked for is dropped.
//
// `refresh_board_if_stale`, `reload_board`, `apply_board_reload` and the
// frame step: interface thread. `read_board_reload`: job threads (it takes
// the brain write lock and runs git). Nothing fails: an unreadable store
// reads as empty lists, a failed hygiene pass is ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "board/board_state.hpp"
#include "brain/hygiene.hpp"
#include "portraits/avatar_textures.hpp"
#include "services/panel_jobs.hpp"

namespace mossvane {

using BoardJobs = PanelJobs<BoardState>;

// Missions idle this long with nothing in them are aborted by hygiene.
inline constexpr std::uint64_t kBoardHygieneIdleSecs = 21600;

// What one reload read off the interface thread.
struct BoardReload {
  std::filesystem::path workspace;
  std::optional<std::string> hygiene_notice;
  std::optional<FileStamp> quests_stamp, campaigns_stamp;
  std::vector<Campaign> campaigns;
  bool worktrees_listed = false;
  std::set<std::string> campaign_worktree_branches;
  std::string checkout_branch;
  std::vector<OrphanWorktree> orphan_worktrees;
  std::vector<Quest> missions;
  std::map<std::string, Agent> roster;
  bool autonomy_paused = true;
};

// "Board hygiene: … — restore anytime from the Archived filter.", or none
// when the pass changed nothing.
std::optional<std::string> board_hygiene_notice(const HygieneReport& report);

// The whole read, in order; `list_worktrees` asks git for the campaign
// worktrees too.
BoardReload read_board_reload(const std::filesystem::path& workspace, bool list_worktrees);

// Takes a read into the board: the campaigns' collapsed flags (a new
// finished campaign starts collapsed; the operator's choices stay), the
// lists, the selection if it still exists, the avatars of agents still on
// the roster, and a new layout (fitted when there was none).
void apply_board_reload(BoardState& board, BoardReload reload);

// Starts a reload unless one runs (then one more follows it).
void reload_board(BoardState& board, const BoardJobs& jobs, const std::filesystem::path& workspace);

// True when the copy is current for the workspace; otherwise starts the
// reload (or lets the running one finish) and gives false.
bool refresh_board_if_stale(BoardState& board, const BoardJobs& jobs, const std::filesystem::path& workspace);

// Another panel asks to show a mission: it becomes the selection with its
// detail open, and with a workspace the board reads the store again (the
// mission may be newer than the board's copy).
void apply_board_request(BoardState& board, const BoardJobs& jobs,
                         const std::optional<std::filesystem::path>& workspace,
                         const std::string& mission_id);

// The next refresh reloads everything, worktrees included, keeping the
// selection (the Reload buttons, the autonomy switch).
void forget_board_workspace(BoardState& board);

// The host's per-frame copy of the missions driven right now and of the
// campaign the conductor drives; a changed live set marks the layout stale.
void board_frame_step(BoardState& board, const std::vector<std::string>& in_flight,
                      const std::optional<std::string>& driven_campaign);

// Tries each roster agent's avatar; one found missing is not tried again,
// a load still on its way is tried again next frame, and a loaded one is
// asked for each frame, so the board draws the texture the uploads hold
// under its name now (a picture read afresh frees the one before it).
void ensure_roster_avatars(BoardState& board, AvatarTextureLoader& loader, const std::filesystem::path& root);

}  // namespace mossvane
