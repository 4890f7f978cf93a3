// The mission board in the main area: the header row (view switch, counts,
// Fit and Reload), the notice and error lines, and either the blueprint
// canvas (drawn by its own seam) or the Kanban columns of mission cards. The
// action a view yields lands in `pending_action` (the last of a frame
// wins); the host carries it out after drawing.
//
// Interface thread, inside the main area's window. Never fails.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "board/board_loading.hpp"
#include "board/board_state.hpp"
#include "portraits/avatar_textures.hpp"

namespace mossvane {

struct BoardTabContext {
  // Loads the roster's avatars (none: they are not loaded).
  AvatarTextureLoader* avatars = nullptr;
  // The blueprint canvas: fills the rest of the area and gives its action.
  std::function<std::optional<BoardAction>(BoardState&)> blueprint;
};

void show_board_tab(BoardState& board, const BoardJobs& jobs,
                    const std::optional<std::filesystem::path>& root, const BoardTabContext& ctx);

// The Kanban view alone: one column per board column with shown missions;
// the action its buttons, double-clicks or menus yield this frame.
std::optional<BoardAction> show_kanban_columns(BoardState& board, float height);

}  // namespace mossvane
