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

// The deleted (or otherwise gone) campaign leaves the agent panel and the
// board: when it is the conductor's campaign, the conductor forgets it with
// the mission it last dispatched and that run's baseline; a focus the board
// still holds on it is dropped.
void forget_board_campaign(App& app, const std::string& campaign_id);

// Opens an artifact by its id: the library is read on a job and the first
// artifact with that id opens in the editor (the Missions tab gives way to
// the Explorer); an unknown id or a body that is not the product's own
// slug is the status line's message.
void open_artifact_by_id(App& app, const std::string& artifact_id);

// Fills the panel-action seams `focus_board`, `apply_board_requests`,
// `resume_mission_in_chat`, `start_campaign`, `abort_campaign`,
// `open_artifact` and `forget_board_campaign`.
void install_board_host(App& app);

}  // namespace mossvane
