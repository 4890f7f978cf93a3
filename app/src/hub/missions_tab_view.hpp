// The Missions tab's body: its own header (the "Missions" and "Campaigns"
// modes with the review count and the selection bar), then the mission
// list (autonomy, search, filters, the clean-up button, the rows) or the
// campaign list (the live strip, the plan button, search and filters, the
// rows in priority order, the orphan worktrees, the delete confirmation).
// While something is live or shipping it asks for a repaint every 50 ms
// with the window focused and every 125 ms without.
//
// Interface thread, inside the sidebar's window. Never fails.
#pragma once

#include <filesystem>
#include <optional>

#include "board/board_loading.hpp"
#include "hub/missions_tab.hpp"

namespace mossvane {

struct MissionsTabContext {
  double now = 0;              // input time in seconds
  bool window_focused = true;  // the window has keyboard focus
  // Loads the roster's pictures for the assignee badges (none: the
  // sigils stand in).
  AvatarTextureLoader* avatars = nullptr;
};

struct MissionsTabOutput {
  bool plan_campaign = false;  // the plan button: open the planner
  // What a campaign card or the delete confirmation asked for, for the
  // campaign-action slot.
  std::optional<CampaignAction> campaign_action;
  bool planner_submitted = false;  // "Plan it": the prompt goes to the composer
};

// The campaign planner window, while `planner_open`: title and goal, and
// "Plan it" (enabled with a goal) reported through `submitted`.
void show_new_campaign_modal(BoardState& board, bool& submitted);

// A campaign card's header line under the pointer: the theme's selection colour at
// 12 %.
ImU32 campaign_header_hover_fill();

MissionsTabOutput show_missions_tab(BoardState& board, const BoardJobs& jobs,
                                    const std::optional<std::filesystem::path>& root,
                                    const MissionsTabContext& ctx);

}  // namespace mossvane
