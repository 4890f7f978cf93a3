// The mission board's record as the sidebar's Missions tab and the board
// share it: the missions and campaigns last read from the quest and
// campaign stores, the list switches and queries, the selection, the
// pending board action and the campaign deletion waiting for its
// confirmation. The host refreshes the live parts (the model choices, the
// missions with a run in flight, the campaign the conductor drives) every
// frame.
//
// Interface thread only. Plain values; nothing here fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brain/campaign.hpp"
#include "brain/quest.hpp"
#include "providers/model_lists.hpp"
#include "roster/agent.hpp"
#include "services/file_stamp.hpp"

namespace mossvane {

inline constexpr std::size_t kBoardColumnCount = 7;
inline constexpr std::size_t kCampaignStatusCount = 7;

namespace board_action {
struct ArchiveDoneAndAborted {
  bool operator==(const ArchiveDoneAndAborted&) const = default;
};
struct DeleteCampaign {
  std::string campaign_id;
  bool operator==(const DeleteCampaign&) const = default;
};
}  // namespace board_action

// What `apply_mission_board_action` carries out.
using BoardAction = std::variant<board_action::ArchiveDoneAndAborted, board_action::DeleteCampaign>;

// A worktree left behind by a campaign that is gone.
struct OrphanWorktree {
  std::filesystem::path path;
  std::string branch;
  bool operator==(const OrphanWorktree&) const = default;
};

struct MissionBoardState {
  std::vector<ModelOption> model_options;
  std::vector<Quest> missions;
  std::vector<Campaign> campaigns;
  bool mode = false;  // false: missions, true: campaigns
  std::string mission_query;
  // By `BoardColumn`; Done and Aborted are off until the operator wants the archive.
  std::array<bool, kBoardColumnCount> column_filters{true, true, true, true, false, true, false};
  bool show_archived = false;
  bool review_badge_off = false;
  std::optional<std::string> selected_mission;
  std::optional<std::string> focused_mission;
  bool detail_open = false;
  std::optional<BoardAction> pending_action;

  std::string campaign_query;
  std::array<bool, kCampaignStatusCount> campaign_filters{true, true, true, true, true, true, true};
  std::vector<OrphanWorktree> orphan_worktrees;
  std::set<std::string> ship_jobs;
  std::map<std::string, Agent> agent_index;
  std::optional<std::pair<std::string, std::string>> delete_campaign;  // (id, title)
  std::optional<std::string> driven_campaign;
  // The autonomy settings' paused switch as last read.
  bool autonomy_paused = true;
  // Missions with a run in flight (the agent panel's, set by the host).
  std::set<std::string> live_missions;

  // What the copy was read for, and the read running on a job.
  std::optional<std::filesystem::path> loaded_root;
  std::optional<FileStamp> quests_stamp, campaigns_stamp;
  bool loading = false;
  std::optional<std::filesystem::path> loading_root;
  std::optional<FileStamp> loading_quests_stamp, loading_campaigns_stamp;
  // A board action running on a job, and the last one's failure.
  bool action_running = false;
  std::optional<std::string> status;
};

using BoardState = MissionBoardState;

}  // namespace mossvane
