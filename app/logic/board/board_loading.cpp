/*
 * Keeps the board's in-memory copy in step with the stores on disk. A frame asks whether the copy
 * is stale; if so, a job reads everything into a separate BoardReload, and a hand-back closure
 * later moves that value into the BoardState and rebuilds the layout. The fields loading,
 * loading_workspace and reload_again link these steps: they hold back a second job while one runs,
 * name the workspace now wanted, and ask for a further read.
 */
#include "board/board_loading.hpp"

#include <fmt/format.h>

#include <utility>

#include "board/board_model.hpp"
#include "board/campaign_rows.hpp"
#include "brain/campaign.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "git/mission_worktrees.hpp"
#include "git/worktree.hpp"
#include "roster/roster.hpp"
#include "tools/product/mission_complete.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The pattern is checked at run time, so it may use at most two placeholders, the count and then
// the plural "s"; a third would throw. A count of 1 gives "1 finished mission", 3 gives "3
// finished missions".
std::string counted(const char* text, std::uint64_t n) {
  return fmt::format(fmt::runtime(text), n, n == 1 ? "" : "s");
}

// Campaigns in other states are left out of the live list given to
// list_leftover_campaign_worktrees, so a state missing here would let its worktree be listed as an
// orphan.
bool campaign_keeps_worktree(CampaignState s) {
  return s == CampaignState::Planning || s == CampaignState::Running || s == CampaignState::Paused ||
         s == CampaignState::ReadyForReview || s == CampaignState::Promoting;
}

}  // namespace

std::optional<std::string> board_hygiene_notice(const HygieneReport& r) {
  std::vector<std::string> parts;
  if (r.idle_shells_aborted)
    parts.push_back(counted("auto-aborted {} idle empty shell{}", r.idle_shells_aborted));
  if (r.finished_completed)
    parts.push_back(counted("auto-completed {} finished mission{}", r.finished_completed));
  if (r.campaign_leftovers_aborted)
    parts.push_back(counted("cleared {} leftover campaign mission{}", r.campaign_leftovers_aborted));
  if (r.finished_archived) parts.push_back(counted("archived {} finished mission{}", r.finished_archived));
  // No value, rather than an empty text, lets apply_board_reload leave the notice already on the
  // board.
  if (parts.empty()) return std::nullopt;
  return fmt::format("Board hygiene: {} \xE2\x80\x94 restore anytime from the Archived filter.",
                     fmt::join(parts, ", "));
}

BoardReload read_board_reload(const fs::path& workspace, bool list_worktrees) {
  BoardReload r;
  r.workspace = workspace;
  if (Result<HygieneReport> report =
          run_board_hygiene(workspace, kBoardHygieneIdleSecs, std::nullopt, completing_hygiene_services())) {
    r.hygiene_notice = board_hygiene_notice(*report);
  }
  // After hygiene, so its own writes do not make the next frame reload again.
  r.quests_stamp = quest_store_stamp(workspace);
  // Both stamps are taken before the lists are read. A write landing in between then leaves an
  // older stamp, and the next check reads again; stamps taken afterwards would hide that write.
  r.campaigns_stamp = campaign_store_stamp(workspace);
  r.campaigns = load_campaigns_newest_first(workspace);
  if (list_worktrees) {
    // Set whatever git answers, so that apply_board_reload replaces the earlier worktree lists
    // even when the new ones are empty.
    r.worktrees_listed = true;
    if (Result<std::vector<CampaignWorktree>> listed = list_campaign_branch_worktrees(workspace)) {
      for (const CampaignWorktree& w : *listed) r.campaign_worktree_branches.insert(w.branch);
    }
    r.checkout_branch = checked_out_branch(workspace);
    std::vector<std::string> live;
    for (const Campaign& c : r.campaigns) {
      if (campaign_keeps_worktree(c.status)) live.push_back(c.id);
    }
    for (LeftoverWorktree& w : list_leftover_campaign_worktrees(workspace, live)) {
      r.orphan_worktrees.push_back(OrphanWorktree{w.path, std::move(w.branch), std::move(w.campaign)});
    }
  }
  r.missions = list_quests(workspace);
  // std::move is only a cast here, so a.id is still intact when it serves as the key. If an id
  // repeats, the last agent stays.
  for (Agent& a : load_agent_roster(workspace)) r.roster[a.id] = std::move(a);
  r.autonomy_paused = load_autonomy_config(workspace).paused;
  return r;
}

void apply_board_reload(BoardState& board, BoardReload r) {
  // loaded_workspace is updated at the very end of this function, so here it still names the
  // workspace of the previous read.
  if (board.loaded_workspace != r.workspace) {
    // Another workspace: its selection and requests mean nothing here.
    board.selected_mission.reset();
    board.pending_mission_focus.reset();
    board.pending_campaign_focus.reset();
    board.detail_open = false;
    board.pending_campaign_delete.reset();
    board.collapsed_campaigns.clear();
    // Empty positions also make first_layout true further down, so the new workspace's layout is
    // fitted.
    board.card_positions.clear();
    ++board.layout_version;
    board.notice.reset();
    board.error.reset();
    board.worktrees_loaded = false;
  }
  if (r.hygiene_notice) board.notice = std::move(r.hygiene_notice);
  board.quests_stamp = r.quests_stamp;
  board.campaigns_stamp = r.campaigns_stamp;
  board.campaigns = std::move(r.campaigns);
  if (r.worktrees_listed) {
    board.campaign_worktree_branches = std::move(r.campaign_worktree_branches);
    board.checkout_branch = std::move(r.checkout_branch);
    board.orphan_worktrees = std::move(r.orphan_worktrees);
    board.worktrees_loaded = true;
  }
  // Building the map anew drops flags of campaigns that are gone. The status counts only on first
  // sight: a campaign first read as Running enters as false and stays open when it later becomes
  // Done.
  std::map<std::string, bool> collapsed;
  for (const Campaign& c : board.campaigns) {
    const auto kept = board.collapsed_campaigns.find(c.id);
    collapsed[c.id] = kept != board.collapsed_campaigns.end()
                          ? kept->second
                          : c.status == CampaignState::Done || c.status == CampaignState::Aborted;
  }
  board.collapsed_campaigns = std::move(collapsed);
  for (std::size_t i = 0; i < kBoardColumnCount; ++i) {
    board.columns[i].column = static_cast<BoardColumn>(i);
    board.columns[i].missions.clear();
  }
  // The columns hold copies, so this loop has to run before r.missions is moved into the board.
  for (const Quest& q : r.missions) {
    board.columns[static_cast<std::size_t>(mission_board_column(q))].missions.push_back(q);
  }
  board.missions = std::move(r.missions);
  ++board.data_version;
  board.layout_stale = true;
  board.roster = std::move(r.roster);
  board.autonomy_paused = r.autonomy_paused;
  board.approach_settled.clear();
  if (board.selected_mission &&
      std::none_of(board.missions.begin(), board.missions.end(),
                   [&](const Quest& q) { return q.id == *board.selected_mission; })) {
    board.selected_mission.reset();
  }
  for (auto it = board.avatar_textures.begin(); it != board.avatar_textures.end();) {
    it = board.roster.count(it->first) ? std::next(it) : board.avatar_textures.erase(it);
  }
  // Must be read before the rebuild, which fills card_positions.
  const bool first_layout = board.card_positions.empty();
  rebuild_board_layout(board);
  if (first_layout) board.fit_requested = true;
  board.loaded_workspace = r.workspace;
}

void reload_board(BoardState& board, const BoardJobs& jobs, const fs::path& workspace) {
  // The running job is not stopped. Changing loading_workspace makes its hand-back drop the
  // result, and reload_again makes a later refresh start another read.
  if (board.loading) {
    if (board.loading_workspace != workspace) board.loading_workspace = workspace;
    board.reload_again = true;
    return;
  }
  const bool campaigns_unchanged =
      board.loaded_workspace == workspace && campaign_store_stamp(workspace) == board.campaigns_stamp;
  // The git listing is skipped only if the workspace and the campaign stamp are unchanged and a
  // listing was already taken; forget_board_workspace clears worktrees_loaded to force it.
  const bool list_worktrees = !(campaigns_unchanged && board.worktrees_loaded);
  board.loading = true;
  board.loading_workspace = workspace;
  // Cleared before the job starts, so a request made while it runs sets the flag again and is not
  // lost.
  board.reload_again = false;
  // The job outlives this call, so it captures copies and leaves the board alone; the BoardState
  // is reached only through the hand-back's argument.
  const bool started = jobs.start([workspace, list_worktrees, jobs] {
    BoardReload read = read_board_reload(workspace, list_worktrees);
    jobs.hand_back([read = std::move(read)](BoardState& b) mutable {
      b.loading = false;
      if (b.loading_workspace != read.workspace) {
        // Read for a workspace that is no longer on screen.
        b.reload_again = true;
        return;
      }
      apply_board_reload(b, std::move(read));
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  // Without this, a refused start would leave loading set and block later reloads.
  if (!started) board.loading = false;
}

bool refresh_board_if_stale(BoardState& board, const BoardJobs& jobs, const fs::path& workspace) {
  if (board.loading) {
    if (board.loading_workspace != workspace) reload_board(board, jobs, workspace);
    return false;
  }
  // The order spares work: the files' stamps are looked up only when no reload was asked for and
  // the workspace matches.
  if (!board.reload_again && board.loaded_workspace == workspace &&
      board.quests_stamp == quest_store_stamp(workspace) &&
      board.campaigns_stamp == campaign_store_stamp(workspace)) {
    return true;
  }
  reload_board(board, jobs, workspace);
  return false;
}

void apply_board_request(BoardState& board, const BoardJobs& jobs, const std::optional<fs::path>& workspace,
                         const std::string& mission_id) {
  board.selected_mission = mission_id;
  board.detail_open = true;
  if (!workspace) return;
  // Forces a read even when the stamps match. If a job is already running, the flag stays set and
  // another read follows it.
  board.reload_again = true;
  (void)refresh_board_if_stale(board, jobs, *workspace);
}

void forget_board_workspace(BoardState& board) {
  // Everything is read again, worktrees included, but the selection and the
  // campaigns' collapsed flags stay: it is still the same workspace.
  board.reload_again = true;
  board.worktrees_loaded = false;
}

void board_frame_step(BoardState& board, const std::vector<std::string>& in_flight,
                      const std::optional<std::string>& driven_campaign) {
  // As a set, order and duplicates do not matter: {"m2", "m1", "m1"} equals {"m1", "m2"} and
  // leaves the layout alone.
  std::set<std::string> live(in_flight.begin(), in_flight.end());
  if (live != board.live_mission_ids) {
    board.live_mission_ids = std::move(live);
    board.layout_stale = true;
  }
  board.driven_campaign = driven_campaign;
}

void ensure_roster_avatars(BoardState& board, AvatarTextureLoader& loader, const fs::path& root) {
  for (const auto& [id, agent] : board.roster) {
    const auto known = board.avatar_textures.find(id);
    // An entry without a texture is the mark of a picture found missing, stored by the last line
    // of this loop.
    if (known != board.avatar_textures.end() && !known->second) continue;
    const TextureLoad load = agent_avatar_texture(loader, root, id);
    if (load.state == TextureLoad::State::Pending) {
      // The loop walks the roster, not avatar_textures, so erasing here does not disturb the
      // iteration.
      if (known != board.avatar_textures.end()) board.avatar_textures.erase(known);
      continue;
    }
    board.avatar_textures[id] = load.texture;
  }
}

}  // namespace mossvane
