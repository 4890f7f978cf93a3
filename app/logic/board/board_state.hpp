// The mission board's one record, shared by the main-area board (Kanban
// columns and the blueprint canvas) and the sidebar's Missions tab: the
// missions, columns, campaigns, worktrees and roster last read from the
// stores, the freshness stamps of that read, the view switches, the
// selection and one-shot requests, the blueprint's layout, and the notice
// and error lines. The host copies the live parts (the model choices, the
// missions with a run in flight, the campaign the conductor drives) in
// every frame.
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
#include "providers/model_catalog.hpp"
#include "providers/model_lists.hpp"
#include "roster/agent.hpp"
#include "services/file_stamp.hpp"
#include "widgets/geometry.hpp"
#include "widgets/texture_ref.hpp"

namespace mossvane {

inline constexpr std::size_t kBoardColumnCount = 7;
inline constexpr std::size_t kCampaignStatusCount = 7;

// The one mission change a board view asks for in a frame.
namespace board_action {
struct AssignBest {
  std::string mission_id;
  bool operator==(const AssignBest&) const = default;
};
struct SetModelRoute {
  std::string mission_id;
  std::optional<std::string> route;
  bool operator==(const SetModelRoute&) const = default;
};
struct SetReasoningEffort {
  std::string mission_id;
  std::optional<ReasoningEffort> effort;
  bool operator==(const SetReasoningEffort&) const = default;
};
struct MoveToColumn {
  std::string mission_id;
  BoardColumn column = BoardColumn::InProgress;
  bool operator==(const MoveToColumn&) const = default;
};
struct Abort {
  std::string mission_id;
  bool operator==(const Abort&) const = default;
};
struct Select {
  std::string mission_id;
  bool operator==(const Select&) const = default;
};
struct ResumeInChat {
  std::string mission_id;
  bool operator==(const ResumeInChat&) const = default;
};
struct ShowOnBoard {
  std::string mission_id;
  bool operator==(const ShowOnBoard&) const = default;
};
struct ArchiveFinished {
  bool operator==(const ArchiveFinished&) const = default;
};
struct Restore {
  std::string mission_id;
  bool operator==(const Restore&) const = default;
};
}  // namespace board_action

using BoardAction =
    std::variant<board_action::AssignBest, board_action::SetModelRoute, board_action::SetReasoningEffort,
                 board_action::MoveToColumn, board_action::Abort, board_action::Select,
                 board_action::ResumeInChat, board_action::ShowOnBoard, board_action::ArchiveFinished,
                 board_action::Restore>;
// The name the context menus use for the same value.
using MissionBoardAction = BoardAction;

// A campaign integration worktree whose campaign is gone or finished.
struct OrphanWorktree {
  std::filesystem::path path;
  std::string branch;
  std::optional<std::string> campaign_id;
  bool operator==(const OrphanWorktree&) const = default;
};

// A point of the blueprint plane (card and node centres, the camera pan)
// and an axis-aligned rectangle (min x, min y, max x, max y): the window's
// own geometry.
using BoardPoint = Point;
using BoardRect = Rect;

// One framed group of blueprint cards (a campaign lane, the standalone
// lane, or a collapsed campaign's node).
struct CampaignGroup {
  std::string label;
  std::optional<std::string> campaign_id;
  std::uint64_t mission_count = 0;
  std::uint64_t done_count = 0;
  std::uint64_t open_count = 0;
  BoardRect frame;
  bool is_standalone = false;
  bool is_collapsed = false;
  bool live = false;
  CampaignState status = CampaignState::Running;
  bool operator==(const CampaignGroup&) const = default;
};
using CampaignLane = CampaignGroup;

// One Kanban column's bucket: the column and its missions in store order.
struct BoardColumnBucket {
  BoardColumn column = BoardColumn::Hailing;
  std::vector<Quest> missions;
};

// What the blueprint canvas derives per mission (the visible list, each
// visible card's stored position, which cards are live, the links between
// them), kept between frames: a still board re-derives nothing. Each part
// remembers the inputs it was built from and is rebuilt when they differ.
struct BlueprintLink {
  std::uint32_t card = 0;  // the card the link belongs to (index into `visible`)
  // The other end: a visible card, else the stored position of a hidden
  // mission that is still laid out.
  std::int64_t other = -1;
  const BoardPoint* other_at = nullptr;
  bool parent = false;    // a parent link (card to parent), else a prerequisite (other to card)
  bool live_end = false;  // an agent drives either end's open mission now
};
struct BlueprintCache {
  // The visible list and what it was derived from.
  bool visible_valid = false;
  std::uint64_t visible_key = 0;
  std::vector<std::size_t> visible;
  // Each visible card's position (null: none) into `card_positions`, valid
  // for one layout of one store.
  bool positions_valid = false;
  std::uint64_t positions_key = 0;
  const void* positions_map = nullptr;
  std::size_t positions_map_size = 0;
  std::uint64_t positions_layout = 0;
  std::vector<std::size_t> positions_visible;
  std::vector<const BoardPoint*> positions;
  bool every_positioned = false;
  // The links and live flags of the cards above.
  bool links_valid = false;
  std::uint64_t links_key = 0;
  std::vector<BlueprintLink> links;
  std::vector<char> live;  // by card: an agent drives the open mission now
  bool any_live = false;
  // The statuses last compared for the status flash.
  std::uint64_t status_key = 0;
  bool status_valid = false;
};

// What the host's per-frame copy into the board was last made from: the
// frame it ran in and the agent panel's facts it copied. A step that finds
// them all the same has nothing to do.
struct BoardHostInputs {
  std::uint64_t frame = 0;
  std::uint64_t data_version = 0;
  std::vector<std::string> in_flight;
  std::optional<std::string> driven_campaign;
  std::set<std::string> ship_jobs;
  std::map<std::string, std::string> ship_failures;
  bool conductor_working = false;
  std::set<std::string> asking_campaigns;
  std::map<std::string, bool> campaign_isolation;
  bool isolation_default = false;
  bool operator==(const BoardHostInputs&) const = default;
};

struct BoardState {
  // Defined in board_model.cpp, so the many members' construction and
  // destruction are compiled there once rather than in every file that
  // holds a board.
  BoardState() noexcept;
  ~BoardState();
  BoardState(const BoardState&);
  BoardState(BoardState&&) noexcept;
  BoardState& operator=(BoardState&&) noexcept;

  // ---- loaded data ----
  std::vector<Quest> missions;
  std::array<BoardColumnBucket, kBoardColumnCount> columns{};
  std::vector<Campaign> campaigns;  // newest first
  std::vector<OrphanWorktree> orphan_worktrees;
  std::set<std::string> campaign_worktree_branches;
  // The branch checked out in the workspace (empty: detached or unknown),
  // read with the worktrees.
  std::string checkout_branch;
  std::map<std::string, Agent> roster;  // by agent id
  // By agent id: the avatar, or none when the agent has no picture; an
  // entry exists once a load was tried.
  std::map<std::string, std::optional<TextureRef>> avatar_textures;
  // Missions an agent drives right now (copied from the agent panel).
  std::set<std::string> live_mission_ids;

  // Counts the reads applied to the data above, so what is kept from it
  // knows when to look again.
  std::uint64_t data_version = 0;

  // ---- freshness ----
  std::optional<std::filesystem::path> loaded_workspace;
  std::optional<FileStamp> quests_stamp, campaigns_stamp;
  bool worktrees_loaded = false;
  // The reload running on a job (one at a time), the workspace it reads,
  // and whether another must follow it because something changed meanwhile.
  bool loading = false;
  std::optional<std::filesystem::path> loading_workspace;
  bool reload_again = false;

  // ---- view settings ----
  std::string search;
  // By `BoardColumn`; Done and Aborted are off until the operator wants the archive.
  std::array<bool, kBoardColumnCount> column_filters{true, true, true, true, false, true, false};
  bool show_archived = false;
  bool kanban_mode = false;
  std::map<std::string, bool> collapsed_campaigns;  // campaign id -> collapsed
  BoardPoint view_pan;
  float view_zoom = 1.0f;

  // ---- the sidebar's Missions tab ----
  bool campaigns_tab = false;  // false: the mission list, true: the campaign list
  std::string campaign_query;
  std::array<bool, kCampaignStatusCount> campaign_status_filters{true, true, true, true, true, true, true};
  bool review_badge_off = false;
  // The route choices the pickers offer and the campaigns being shipped
  // (the agent panel's, copied by the host).
  std::vector<ModelOption> model_options;
  std::set<std::string> ship_jobs;
  // The last failed ship of each campaign (by id), as the agent panel keeps
  // it: shown on the campaign's row under its buttons.
  std::map<std::string, std::string> ship_failures;
  std::optional<std::string> driven_campaign;
  // The conductor's step for `driven_campaign` is on its way, and the
  // campaigns a question waits on (see `campaigns_asking`).
  bool conductor_working = false;
  std::set<std::string> asking_campaigns;
  bool autonomy_paused = true;   // the autonomy switch as last read
  bool autonomy_saving = false;  // the switch's write runs on a job
  // The leftover worktree whose removal waits for its second confirmation,
  // and whether a removal runs.
  std::optional<OrphanWorktree> pending_worktree_removal;
  bool worktree_removing = false;
  // Campaigns whose unset approach was settled since the last reload (a
  // settlement is written once, not every frame).
  std::set<std::string> approach_settled;
  // Kept by the host each frame: the way the agent panel will run each
  // campaign it has a choice for (true: worktrees; a card's tick not yet
  // started among them), and its worktree switch for the rest.
  std::map<std::string, bool> campaign_isolation;
  bool isolation_default = false;
  // What the host's last copy was made from (none before the first).
  std::optional<BoardHostInputs> host_inputs;
  // The campaign planner: open, and the texts kept while it is closed.
  bool planner_open = false;
  std::string planner_title;
  std::string planner_goal;

  // ---- selection, modal state and one-shot requests ----
  std::optional<std::string> selected_mission;
  bool detail_open = false;
  bool fit_requested = true;
  std::optional<std::string> pending_mission_focus;
  std::optional<std::string> pending_campaign_focus;
  std::optional<std::pair<std::string, std::string>> pending_campaign_delete;  // (id, title)
  // The action a view asked for this frame and the one running on a job.
  std::optional<BoardAction> pending_action;
  bool action_running = false;

  // ---- blueprint layout ----
  std::map<std::string, BoardPoint> card_positions;                // mission id -> card centre
  std::map<std::string, BoardPoint> collapsed_campaign_positions;  // campaign id -> node centre
  bool layout_stale = true;
  // Counts rebuilds of `card_positions`, so what points into it knows when
  // to look again.
  std::uint64_t layout_version = 0;
  std::vector<CampaignGroup> blueprint_groups;
  // The canvas's gestures and painting memory.
  std::optional<std::string> dragged_card;
  bool panning = false;
  std::optional<std::string> context_card;
  std::map<std::string, QuestStatus> last_seen_status;
  std::map<std::string, double> status_changed_at;
  BlueprintCache blueprint_cache;

  // ---- messages ----
  std::optional<std::string> notice;
  std::optional<std::string> error;
};

using MissionBoardState = BoardState;

}  // namespace mossvane
