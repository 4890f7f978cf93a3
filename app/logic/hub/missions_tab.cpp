#include "hub/missions_tab.hpp"

#include <utility>

#include "brain/campaign.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "hub/campaign_delete_job.hpp"
#include "roster/roster.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

struct BoardRead {
  std::vector<Quest> missions;
  std::vector<Campaign> campaigns;
  std::map<std::string, Agent> agents;
  bool autonomy_paused = true;
};

BoardRead read_board(const fs::path& root) {
  BoardRead r;
  r.missions = list_quests(root);
  r.campaigns = load_campaigns_newest_first(root);
  for (Agent& a : load_agent_roster(root)) r.agents[a.id] = std::move(a);
  r.autonomy_paused = load_autonomy_config(root).paused;
  return r;
}

std::optional<std::string> archive_finished(const fs::path& root) {
  for (const Quest& q : list_quests(root)) {
    if (q.archived) continue;
    const BoardColumn column = mission_board_column(q);
    if (column != BoardColumn::Done && column != BoardColumn::Aborted) continue;
    if (Status s = set_mission_archived(root, q.id, true); !s) return s.error().message;
  }
  return std::nullopt;
}

void forget_stamps(MissionBoardState& board) {
  board.loaded_root.reset();
  board.loading = false;
}

}  // namespace

bool refresh_board_if_stale(MissionBoardState& board, const BoardJobs& jobs, const fs::path& root) {
  const std::optional<FileStamp> quests = read_file_stamp(quests_file_path(root));
  const std::optional<FileStamp> campaigns = read_file_stamp(campaigns_file_path(root));
  if (board.loaded_root == root && board.quests_stamp == quests && board.campaigns_stamp == campaigns)
    return true;
  if (board.loading && board.loading_root == root && board.loading_quests_stamp == quests &&
      board.loading_campaigns_stamp == campaigns) {
    return false;
  }
  board.loading = true;
  board.loading_root = root;
  board.loading_quests_stamp = quests;
  board.loading_campaigns_stamp = campaigns;
  const bool started = jobs.start([root, quests, campaigns, jobs] {
    BoardRead read = read_board(root);
    jobs.hand_back([root, quests, campaigns, read = std::move(read)](MissionBoardState& b) mutable {
      if (!b.loading || b.loading_root != root || b.loading_quests_stamp != quests ||
          b.loading_campaigns_stamp != campaigns) {
        return;
      }
      b.loading = false;
      if (b.loaded_root != root) {
        // Another workspace: its selection means nothing here.
        b.selected_mission.reset();
        b.focused_mission.reset();
        b.detail_open = false;
        b.delete_campaign.reset();
      }
      b.missions = std::move(read.missions);
      b.campaigns = std::move(read.campaigns);
      b.agent_index = std::move(read.agents);
      b.autonomy_paused = read.autonomy_paused;
      b.loaded_root = root;
      b.quests_stamp = quests;
      b.campaigns_stamp = campaigns;
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  if (!started) board.loading = false;
  return false;
}

void board_frame_step(MissionBoardState& board, const std::map<std::string, std::uint64_t>& inflight,
                      const std::optional<std::string>& active_campaign) {
  board.live_missions.clear();
  for (const auto& [id, run] : inflight) board.live_missions.insert(id);
  board.driven_campaign = active_campaign;
}

void apply_mission_board_action(MissionBoardState& board, const BoardJobs& jobs, const fs::path& root) {
  if (!board.pending_action || board.action_running) return;
  BoardAction action = std::move(*board.pending_action);
  board.pending_action.reset();
  board.status.reset();
  board.action_running = true;
  const bool started = jobs.start([root, action, jobs] {
    std::optional<std::string> error;
    if (std::holds_alternative<board_action::ArchiveDoneAndAborted>(action)) {
      error = archive_finished(root);
    } else {
      const auto& del = std::get<board_action::DeleteCampaign>(action);
      error = delete_campaign_now(root, del.campaign_id).error;
    }
    jobs.hand_back([error](MissionBoardState& b) {
      b.action_running = false;
      b.status = error;
      forget_stamps(b);
    });
    if (jobs.waker) jobs.waker->request_repaint();
  });
  if (!started) board.action_running = false;
}

void finish_campaign_delete(MissionBoardState& board, bool confirmed) {
  if (confirmed && board.delete_campaign) {
    board.pending_action = board_action::DeleteCampaign{board.delete_campaign->first};
  }
  board.delete_campaign.reset();
}

}  // namespace mossvane
