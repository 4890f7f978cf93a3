/*
 * Keeps the board and the agent panel in step, in both directions. Panel facts flow one way:
 * board_host_frame_step gathers them into a snapshot, compares it with the last one kept in the
 * board, and copies or works out again what changed. Requests flow the other way, through the
 * hooks that install_board_host puts into App, so it has to run before those hooks are called.
 * Store reads that take time go to jobs, whose results come back as messages that run against App.
 */
#include "main/hosts/board_host.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/chat_missions.hpp"
#include "board/board_actions.hpp"
#include "board/board_model.hpp"
#include "board/campaign_rows.hpp"
#include "board/mission_detail.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/hosts/lend_services.hpp"
#include "memory/artifacts.hpp"

namespace mossvane {

BoardJobs lend_board_jobs(App& app) {
  return lend_panel_jobs<BoardState>(app, [](App& a) -> BoardState& { return a.board; });
}

void board_host_frame_step(App& app) {
  BoardState& board = app.board;
  AgentPanel& panel = app.agent_panel;
  BoardHostInputs in;
  in.frame = app.frame.serial;
  in.data_version = board.data_version;
  in.in_flight = in_flight_mission_ids(panel);
  in.driven_campaign = panel.active_campaign;
  in.ship_jobs = panel.ships_in_flight;
  in.ship_failures = panel.ship_failures;
  in.conductor_working = conductor_stepping(panel);
  in.asking_campaigns = campaigns_asking(panel);
  in.campaign_isolation = campaign_isolation_choices(panel);
  in.isolation_default = panel.worktree_isolation;
  // The flag is taken and cleared in one step, so one change in the panel asks for one reload. It
  // also forces the pass below even when the snapshot is unchanged.
  const bool store_changed = std::exchange(panel.board_dirty, false);
  if (store_changed) board.reload_again = true;
  // The rail, the Missions tab, the main board and the detail window each
  // ask in a frame; the copy is made once, and again only when what it is
  // made of changed.
  if (!store_changed && board.host_inputs == in) return;
  // Without an earlier snapshot this counts as a new frame, so the first call fills everything.
  const bool new_frame = !board.host_inputs || board.host_inputs->frame != in.frame;
  BoardHostInputs last = board.host_inputs ? *board.host_inputs : BoardHostInputs{};
  // The route choices follow the accounts and sign-ins, read once a frame.
  if (new_frame || !board.host_inputs) board.model_options = run_agent_inputs(panel).options;
  board.ship_jobs = in.ship_jobs;
  board.ship_failures = in.ship_failures;
  board_frame_step(board, in.in_flight, in.driven_campaign);
  board.conductor_working = in.conductor_working;
  board.asking_campaigns = in.asking_campaigns;
  board.campaign_isolation = in.campaign_isolation;
  board.isolation_default = in.isolation_default;
  // The frame number is levelled before the comparison, so a new frame alone does not count as a
  // change of rows. With the frame going from 7 to 8 and the rest equal, the copies above are
  // refreshed, last == in holds, and the state chips stay as they are.
  last.frame = in.frame;
  const bool rows_changed = !board.host_inputs || !(last == in);
  board.host_inputs = std::move(in);
  if (!rows_changed) return;
  // One word per campaign state, worked out once for every view.
  CampaignRowIterator rows = board_campaign_rows(board);
  // Chips are wanted for campaigns whatever the filters and the search text say, so both are
  // opened on this local iterator. Otherwise a chat card could lack the chip of a campaign that
  // the board's list hides.
  rows.status_filters.fill(true);
  rows.query.clear();
  // Emptied first, so a campaign that has gone does not leave its old chip behind.
  panel.campaign_state_chips.clear();
  while (std::optional<CampaignRow> row = next_campaign_row(rows)) {
    const auto [word, colour] = campaign_state_chip(row->campaign.status, row->live, row->asking);
    panel.campaign_state_chips[row->campaign.id] = {std::string(word), colour};
  }
}

void refresh_open_board(App& app) {
  if (!app.workspace_view.workspace_path) return;
  // The chat's campaign cards read the campaigns' states and choices the
  // board holds, whether or not the board is drawn this frame.
  board_host_frame_step(app);
  (void)refresh_board_if_stale(app.board, lend_board_jobs(app), *app.workspace_view.workspace_path);
}

// The board shows only beside the Missions tab: from any other tab (Memory,
// Skills) the main view would fall back to the editor and the request
// would seem to do nothing.
namespace {
// The tab is written to the app and to this frame's strip, which hold separate copies; setting
// just one would leave them disagreeing within the frame.
void show_board_view(App& app) {
  app.frame.strip.selected_view.reset();
  app.sidebar_tab = SidebarTab::Missions;
  app.frame.strip.tab = SidebarTab::Missions;
  app.frame.strip.sidebar_visible = true;
  app.main_view = MainView::MissionBoard;
}
}  // namespace

void apply_board_requests(App& app) {
  // Taken out before it is handled, so a request is carried out once, and the pointers below refer
  // to this local copy.
  std::optional<BoardRequest> request = std::exchange(app.agent_panel.board_request, std::nullopt);
  if (!request) return;
  BoardState& board = app.board;
  // Opening goes through the board's jobs because the mission may have been written after the
  // board's last read; the two focus requests work on what is already loaded.
  if (const auto* open = std::get_if<board_request::OpenMission>(&*request)) {
    apply_board_request(board, lend_board_jobs(app), app.workspace_view.workspace_path, open->id);
    show_board_view(app);
    return;
  }
  if (const auto* campaign = std::get_if<board_request::FocusCampaign>(&*request)) {
    focus_board_campaign(board, campaign->id);
    // The campaign's own panel: the Missions tab opens on its Campaigns list.
    board.campaigns_tab = true;
  } else {
    // std::get throws when the request holds another alternative, so a new kind of request needs
    // its own branch above.
    focus_board_mission(board, std::get<board_request::FocusMission>(*request).id);
  }
  show_board_view(app);
}

void apply_mission_detail_action(App& app, BoardAction action) {
  // Handled before the workspace check, as it starts no job and writes nothing.
  if (const auto* show = std::get_if<board_action::ShowOnBoard>(&action)) {
    show_mission_on_board(app.board, show->mission_id);
    app.main_view = MainView::MissionBoard;
    return;
  }
  if (!app.workspace_view.workspace_path) return;
  // The action is handed over through the board's state, not as an argument, so it must be stored
  // before the call. Follow-ups land in hub.actions: Resume, for instance, sets resume_mission
  // there for a later step.
  app.board.pending_action = std::move(action);
  apply_mission_board_action(app.board, lend_board_jobs(app), *app.workspace_view.workspace_path,
                             app.hub.actions);
}

void forget_board_campaign(App& app, const std::string& campaign_id) {
  AgentPanel& panel = app.agent_panel;
  // The last dispatched mission and the baseline belong to the driven campaign, so the three are
  // cleared together. When cmp_a is driven and cmp_b is deleted, all three stay.
  if (panel.active_campaign == campaign_id) {
    panel.active_campaign.reset();
    panel.last_dispatched_mission.reset();
    panel.mission_run_baseline.reset();
  }
  BoardState& board = app.board;
  // An empty optional never equals an id, so these comparisons need no check for a value first.
  if (board.pending_campaign_focus == campaign_id) board.pending_campaign_focus.reset();
  if (board.driven_campaign == campaign_id) board.driven_campaign.reset();
  if (board.pending_campaign_delete && board.pending_campaign_delete->first == campaign_id)
    board.pending_campaign_delete.reset();
}

// The job works on its own copies of the root and the id and does not touch App; App is changed in
// the message sent at the end.
void open_artifact_by_id(App& app, const std::string& artifact_id) {
  const std::optional<std::filesystem::path>& root = app.workspace_view.workspace_path;
  if (!root) return;
  (void)spawn_app_job(app, [root = *root, artifact_id, tx = app.message_tx, waker = app.waker]() mutable {
    std::optional<std::filesystem::path> body;
    std::string problem;
    const std::vector<Artifact> library = load_artifacts(root);
    const auto found =
        std::find_if(library.begin(), library.end(), [&](const Artifact& a) { return a.id == artifact_id; });
    // The condition below also assigns body. It is therefore empty in both failure cases, which is
    // how the message tells failure from success.
    if (found == library.end()) {
      problem = fmt::format("No artifact {} in the library.", artifact_id);
    } else if (!(body = artifact_body_path(root, found->slug))) {
      problem = fmt::format("The artifact {} has no readable body.", artifact_id);
    }
    tx.send([body = std::move(body), problem = std::move(problem)](App& a) {
      if (!body) {
        a.hub.status_message = problem;
        return;
      }
      SidebarFileOpen open;
      open.path = *body;
      a.hub.actions.sidebar_open_file = std::move(open);
      if (a.sidebar_tab == SidebarTab::Missions) a.sidebar_tab = SidebarTab::Files;
    });
    // Asked for after the send, so the message is already queued when the repaint comes.
    if (waker) waker->request_repaint();
  });
}

// The hooks capture nothing and work on the App passed to them. Those that need a workspace look
// it up at call time and do nothing when none is open.
void install_board_host(App& app) {
  app.pump_hooks.focus_board = [](App& a, bool is_mission, const std::string& id) {
    if (is_mission) {
      focus_board_mission(a.board, id);
    } else {
      focus_board_campaign(a.board, id);
    }
  };
  app.pump_hooks.apply_board_requests = [](App& a) { apply_board_requests(a); };
  app.pump_hooks.resume_mission_in_chat = [](App& a, const std::string& mission) {
    if (!a.workspace_view.workspace_path) return;
    resume_mission_in_chat(a.agent_panel, app_panel_gui(a), *a.workspace_view.workspace_path, mission);
  };
  app.pump_hooks.start_campaign = [](App& a, const std::string& campaign) {
    if (!a.workspace_view.workspace_path) return;
    (void)start_campaign(a.agent_panel, app_panel_gui(a), *a.workspace_view.workspace_path, campaign, true,
                         "campaign start");
  };
  app.pump_hooks.abort_campaign = [](App& a, const std::string& campaign) {
    if (!a.workspace_view.workspace_path) return;
    abort_campaign_from_chat(a.agent_panel, app_panel_gui(a), *a.workspace_view.workspace_path, campaign);
  };
  app.pump_hooks.open_artifact = [](App& a, const std::string& artifact) {
    open_artifact_by_id(a, artifact);
  };
  app.pump_hooks.forget_board_campaign = [](App& a, const std::string& campaign) {
    forget_board_campaign(a, campaign);
  };
}

}  // namespace mossvane
