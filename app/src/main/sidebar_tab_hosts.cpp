/*
 * Supplies the bodies of four sidebar tabs. On each draw a body gathers its job services, shows
 * its view over state kept in `App`, and then carries out what the view asked for. The Artifacts
 * and Missions tabs reach beyond their own state, to the main view and board or to the campaign
 * planner.
 */
#include "main/sidebar_tab_hosts.hpp"

#include <imgui.h>

#include <utility>

#include "agent_panel/campaign_scheduler.hpp"
#include "hub/agents_tab_view.hpp"
#include "hub/artifacts_tab_view.hpp"
#include "hub/missions_tab_view.hpp"
#include "hub/skills_tab_view.hpp"
#include "board/board_actions.hpp"
#include "main/board_host.hpp"
#include "main/lend_services.hpp"
#include "providers/model_routes.hpp"

namespace mossvane {

namespace {

void draw_artifacts_tab(App& app, SidebarRequests& requests) {
  // The accessor finds the tab's state from an `App`, so the services need no reference to the
  // state itself.
  const ArtifactsTabJobs jobs =
      lend_panel_jobs<ArtifactsTabState>(app, [](App& a) -> ArtifactsTabState& { return a.artifacts_tab; });
  show_artifacts_tab(app.artifacts_tab, jobs, app.workspace_view.workspace_path, requests);
  // A mission source asks for that mission's detail on the board.
  if (std::optional<std::string> mission = std::exchange(app.artifacts_tab.mission_request, std::nullopt)) {
    // The exchange above has already cleared the request, so it is acted on once and later frames
    // do not pull the user back to the board.
    app.board.selected_mission = *mission;
    app.board.pending_mission_focus = *mission;
    app.board.detail_open = true;
    app.main_view = MainView::MissionBoard;
  }
}

void draw_skills_tab(App& app, SidebarRequests&) {
  const SkillsTabJobs jobs =
      lend_panel_jobs<SkillsTabState>(app, [](App& a) -> SkillsTabState& { return a.skills_tab; });
  // Holding the shared snapshot keeps these settings alive and unchanged for the whole draw;
  // without a settings store the tab gets defaults.
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  show_skills_tab(app.skills_tab, jobs, app.workspace_view.workspace_path, settings ? *settings : Settings{});
}

void draw_agents_tab(App& app, SidebarRequests&) {
  // The list is rebuilt on every draw, so it follows the agent panel's current options.
  std::vector<std::string> models;
  for (const ModelOption& option : run_agent_inputs(app.agent_panel).options)
    models.push_back(model_option_route(option));
  const AgentsTabJobs jobs =
      lend_panel_jobs<AgentsTabState>(app, [](App& a) -> AgentsTabState& { return a.agents_tab; });
  show_agents_tab(app.agents_tab, jobs, app.workspace_view.workspace_path, models);
}

void draw_missions_tab(App& app, SidebarRequests&) {
  BoardState& board = app.board;
  // The host's step for the frame runs before the services are lent and the tab is drawn.
  board_host_frame_step(app);
  const BoardJobs jobs = lend_board_jobs(app);
  MissionsTabContext ctx;
  ctx.now = ImGui::GetTime();
  ctx.window_focused = app.frame.window_focused;
  const MissionsTabOutput out = show_missions_tab(board, jobs, app.workspace_view.workspace_path, ctx);
  // Actions are applied after the view has finished with the board, and only with a workspace
  // open, since they need its path.
  if (app.workspace_view.workspace_path)
    apply_mission_board_action(board, jobs, *app.workspace_view.workspace_path, app.hub.actions);
  if (out.plan_campaign) {
    app.agent_panel.session.campaign_planner_open = true;
    // The planner opens with an empty request, so text from an earlier draft does not carry over.
    app.agent_panel.session.campaign_draft.request.clear();
  }
}

}  // namespace

void install_sidebar_tab_hosts(App& app) {
  auto& tabs = app.sidebar_hooks.tabs;
  // Plain assignment replaces any body these tabs already had, so a repeated call leaves the same
  // result.
  tabs[static_cast<std::size_t>(SidebarTab::Artifacts)] = draw_artifacts_tab;
  tabs[static_cast<std::size_t>(SidebarTab::Skills)] = draw_skills_tab;
  tabs[static_cast<std::size_t>(SidebarTab::Agents)] = draw_agents_tab;
  tabs[static_cast<std::size_t>(SidebarTab::Missions)] = draw_missions_tab;
}

}  // namespace mossvane
