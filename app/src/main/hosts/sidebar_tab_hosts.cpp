/*
 * Binds four sidebar tabs to their views: each body lends the view its job services and its state
 * from `App`, draws it, and carries out what the view left behind. Such follow-ups travel through
 * `App`, as a selected mission on the board or a campaign action in the hub. Avatar loaders are
 * built per frame over the window's texture cache and left out when there is none.
 * `install_sidebar_tab_hosts` has to run before the sidebar can reach these bodies.
 */
#include "main/hosts/sidebar_tab_hosts.hpp"

#include <imgui.h>

#include <utility>

#include "agent_panel/campaign_scheduler.hpp"
#include "agents_tab/agents_tab_view.hpp"
#include "hub/artifacts_tab_view.hpp"
#include "hub/missions_tab_view.hpp"
#include "hub/skills_tab_view.hpp"
#include "board/board_actions.hpp"
#include "main/hosts/board_host.hpp"
#include "main/hosts/lend_services.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/hosts/portrait_host.hpp"
#include "portraits/avatar_uploads.hpp"
#include "platform/native_dialog.hpp"
#include "providers/model_routes.hpp"

namespace mossvane {

namespace {

void draw_artifacts_tab(App& app, SidebarRequests& requests) {
  const ArtifactsTabJobs jobs =
      lend_panel_jobs<ArtifactsTabState>(app, [](App& a) -> ArtifactsTabState& { return a.artifacts_tab; });
  show_artifacts_tab(app.artifacts_tab, jobs, app.workspace_view.workspace_path, requests);
  // A mission source asks for that mission's detail on the board.
  if (std::optional<std::string> mission = std::exchange(app.artifacts_tab.mission_request, std::nullopt)) {
    // The exchange has already cleared the request, so this runs once per request and later frames
    // do not pull the selection back.
    app.board.selected_mission = *mission;
    app.board.pending_mission_focus = *mission;
    app.board.detail_open = true;
    // This view stays, because the sidebar host's own switch has no case for Artifacts.
    app.main_view = MainView::MissionBoard;
  }
}

void draw_skills_tab(App& app, SidebarRequests&) {
  const SkillsTabJobs jobs =
      lend_panel_jobs<SkillsTabState>(app, [](App& a) -> SkillsTabState& { return a.skills_tab; });
  // The local pointer keeps the snapshot alive while the view reads it. Without a settings store,
  // or with an empty snapshot, the view gets default settings.
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  show_skills_tab(app.skills_tab, jobs, app.workspace_view.workspace_path, settings ? *settings : Settings{});
}

// Used by the tab and by the main area's header, so both work on the one `agents_tab` state.
AgentsTabJobs agents_tab_jobs(App& app) {
  return lend_panel_jobs<AgentsTabState>(app, [](App& a) -> AgentsTabState& { return a.agents_tab; });
}

// The connected routes as the agent editor offers them, grouped by the
// provider's or account's label in the order the model menus list them.
std::vector<RouteOption> agent_route_options(App& app) {
  std::vector<RouteOption> routes;
  for (const ModelOption& option : run_agent_inputs(app.agent_panel).options)
    routes.push_back(RouteOption{option.provider, option.provider_label, option.model, option.subscription});
  return routes;
}

void draw_agents_tab(App& app, SidebarRequests&) {
  AgentsTabFrame frame;
  frame.routes = agent_route_options(app);
  // Pictures that changed on disk are read afresh.
  for (const std::string& name : std::exchange(app.agents_tab.stale_textures, {}))
    forget_avatar_texture(app.avatar_loads, name);
  // Declared outside the `if` because `frame.loader` holds its address: the loader has to live
  // until `show_agents_tab` returns.
  std::optional<WindowAvatarLoader> loader;
  if (TextureCache* uploads = frame_uploads()) {
    loader.emplace(window_avatar_loader(app, *uploads));
    frame.loader = &*loader;
    frame.find_texture = [uploads](const std::string& name) -> std::optional<TextureRef> {
      const std::optional<CachedTexture> found = uploads->find(name);
      if (!found) return std::nullopt;
      return texture_ref(*found);
    };
  }
  AgentsTabServices services;
  services.pick_image = [] { return run_image_picker(); };
  show_agents_tab(app.agents_tab, agents_tab_jobs(app), services, app.workspace_view.workspace_path, frame);
}

void draw_missions_tab(App& app, SidebarRequests&) {
  BoardState& board = app.board;
  // Comes before the jobs are lent and the tab is drawn, so the view shows the board as this step
  // leaves it.
  board_host_frame_step(app);
  const BoardJobs jobs = lend_board_jobs(app);
  MissionsTabContext ctx;
  ctx.now = ImGui::GetTime();
  ctx.window_focused = app.frame.window_focused;
  std::optional<WindowAvatarLoader> loader;
  if (TextureCache* uploads = frame_uploads()) {
    loader.emplace(window_avatar_loader(app, *uploads));
    ctx.avatars = &*loader;
  }
  const MissionsTabOutput out = show_missions_tab(board, jobs, app.workspace_view.workspace_path, ctx);
  if (app.workspace_view.workspace_path)
    apply_mission_board_action(board, jobs, *app.workspace_view.workspace_path, app.hub.actions);
  // Assigned only when the view returned one, so a frame without it keeps an action already
  // waiting in the slot.
  if (out.campaign_action) app.hub.actions.campaign_action = std::move(out.campaign_action);
  if (out.planner_submitted) {
    // The column is asked for first, so that the composer the prompt goes to is in view.
    show_agent_column(app);
    (void)deliver_planner_prompt(board, app.agent_panel.session.composer_text);
  }
}

}  // namespace

void draw_agents_page(App& app, const Rect& area) {
  ImGui::SetCursorScreenPos(ImVec2(area.x0 + 16, area.y0 + 16));
  // The child leaves 16 pixels free on both sides: an area 400 wide gives 368. The floor of 1
  // matters because ImGui reads a zero or negative width as relative to the space left, as it does
  // the height of 0 here.
  ImGui::BeginChild("##agents_page", ImVec2(std::max(1.0f, area.x1 - area.x0 - 32), 0), false,
                    ImGuiWindowFlags_NoBackground);
  show_agents_page_header(app.agents_tab, agents_tab_jobs(app), app.workspace_view.workspace_path);
  ImGui::EndChild();
}

void install_sidebar_tab_hosts(App& app) {
  // These slots are overwritten whatever they held before.
  auto& tabs = app.sidebar_hooks.tabs;
  tabs[static_cast<std::size_t>(SidebarTab::Artifacts)] = draw_artifacts_tab;
  tabs[static_cast<std::size_t>(SidebarTab::Skills)] = draw_skills_tab;
  tabs[static_cast<std::size_t>(SidebarTab::Agents)] = draw_agents_tab;
  tabs[static_cast<std::size_t>(SidebarTab::Missions)] = draw_missions_tab;
}

}  // namespace mossvane
