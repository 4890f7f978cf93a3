/*
 * Draws the mission board over a given area. The host's step runs first and the jobs are lent from
 * the app, then the tab is drawn in a child window, and the action it left on the board is applied
 * once that window is closed.
 */
#include "main/hosts/board_area.hpp"

#include <imgui.h>

#include "board/board_actions.hpp"
#include "board/board_blueprint.hpp"
#include "board/board_tab_view.hpp"
#include "main/hosts/board_host.hpp"
#include "main/hosts/portrait_host.hpp"

namespace mossvane {

void draw_board_area(App& app, const FrameContext& ctx, const Rect& area) {
  board_host_frame_step(app);
  const BoardJobs jobs = lend_board_jobs(app);
  ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f, 8.0f));
  ImGui::BeginChild("main_board", ImVec2(area.x1 - area.x0, area.y1 - area.y0), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
  BoardTabContext tab;
  // Declared outside the branch because `tab.avatars` points at it until the tab is drawn.
  std::optional<WindowAvatarLoader> loader;
  if (ctx.uploads) {
    loader.emplace(window_avatar_loader(app, *ctx.uploads));
    tab.avatars = &*loader;
  }
  const BlueprintServices canvas{app.waker.get(), ctx.focused, &app.frame.input, app.frame.zoom_delta};
  tab.blueprint = [&canvas](BoardState& board) { return board_blueprint(board, canvas); };
  show_board_tab(app.board, jobs, app.workspace_view.workspace_path, tab);
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Without a workspace there is no path to act on, so nothing is applied.
  if (app.workspace_view.workspace_path)
    apply_mission_board_action(app.board, jobs, *app.workspace_view.workspace_path, app.hub.actions);
}

}  // namespace mossvane
