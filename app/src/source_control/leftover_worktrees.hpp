// The sidebar's section of leftover campaign worktrees: one row per
// worktree with its Remove button, and the second confirmation that names
// the folder and the branch and says what is lost. Only the confirmation
// starts the removal, as a job (one at a time).
//
// Interface thread, inside an ImGui window. Never fails; without a
// workspace root Remove does nothing.
#pragma once

#include <optional>

#include "source_control/source_control.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// The section's heading, explanation, rows and confirmation (the caller
// frames it and draws it only for a non-empty list).
void show_leftover_worktrees(SourceControlState& state, ScmServices& services, Rgba heading_colour);
// One row; a click on its Remove sets `action` to `index`.
void show_leftover_worktree_row(const LeftoverWorktree& worktree, std::optional<std::size_t>& action,
                                std::size_t index, bool removal_running);

}  // namespace mossvane
