#include "main/dialogs/mission_detail_modal.hpp"

#include <imgui.h>

#include <algorithm>

#include "board/mission_detail.hpp"
#include "board/mission_detail_view.hpp"
#include "main/hosts/board_host.hpp"
#include "widgets/modal.hpp"

namespace mossvane {

namespace {

constexpr float kOpeningBodyHeight = 520.0f;

}  // namespace

void show_mission_detail_modal(App& app) {
  BoardState& board = app.board;
  if (!board.detail_open) return;
  const Quest* found = board.selected_mission ? board_mission(board, *board.selected_mission) : nullptr;
  if (!found) {
    board.detail_open = false;
    return;
  }
  // The route choices and live missions as the panel knows them now: the
  // window also opens over other main views, which do not copy them.
  board_host_frame_step(app);
  // A copy: an action's reload may replace the board's missions.
  const Quest mission = *found;
  std::optional<BoardAction> action;
  bool open = true;
  (void)show_modal_window(
      "mission_detail_modal", mission_detail_limits(),
      [&](bool* flag) {
        const ModalTitleResponse title = draw_modal_title_bar_str("Mission detail", flag);
        // The window fits a tall body when it opens (within its height
        // limit); afterwards the body fills whatever size it was given.
        // It opens 180 points above the screen's centre: the body keeps
        // clear of the bottom edge below the title bar.
        const float opening =
            std::min(kOpeningBodyHeight, ImGui::GetIO().DisplaySize.y * 0.5f + 180.0f - 90.0f);
        const float height = ImGui::IsWindowAppearing() ? opening : ImGui::GetContentRegionAvail().y;
        ImGui::BeginChild("mission_detail_body", ImVec2(0, std::max(height, 120.0f)), false);
        action = draw_mission_detail(board, mission);
        ImGui::EndChild();
        return title;
      },
      &open);
  if (!open) board.detail_open = false;
  if (!action) return;
  apply_mission_detail_action(app, std::move(*action));
  if (!board.detail_open) {
    // Closed by the action: the next opening starts centred again.
    bool closed = false;
    (void)show_modal_window("mission_detail_modal", mission_detail_limits(), nullptr, &closed);
  }
}

}  // namespace mossvane
