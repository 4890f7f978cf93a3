// The mission board's host: the jobs it lends the board, the per-frame copy
// of what the agent panel knows (the missions in flight, the conductor's
// campaign, the campaigns being shipped, the route choices, a change the
// panel made to the stores), and the panel-action seams that point the
// board at a campaign or a mission and carry out the agent column's board
// requests.
//
// Interface thread only. Nothing fails.
#pragma once

#include "board/board_loading.hpp"
#include "main/app.hpp"

namespace mossvane {

BoardJobs lend_board_jobs(App& app);

// The board's logic step: the live copies from the agent panel; a store
// change the panel made asks for a reload.
void board_host_frame_step(App& app);

// Refreshes the board for the open workspace (nothing without one).
void refresh_open_board(App& app);

// The agent column's pending board request: `OpenMission` selects the
// mission and opens its detail (after a fresh read), `FocusMission`
// selects and centres its card.
void apply_board_requests(App& app);

// What the mission detail window asked for: "Show on board" points the
// board at the mission and shows the blueprint in the main area; every
// other action is carried out as the board's own.
void apply_mission_detail_action(App& app, BoardAction action);

// Fills the panel-action seams `focus_board`, `apply_board_requests` and
// `resume_mission_in_chat`.
void install_board_host(App& app);

}  // namespace mossvane
