// Carrying out the one mission change a board view asked for. `Select`
// and `ResumeInChat` only touch the board and the panel slots, right away;
// every other action writes the stores on a job (the route, effort and
// archive writes hold the brain write lock across their read-modify-write;
// the mission services take it themselves), reports in the board's
// `notice` or `error`, and reloads the board.
//
// `apply_mission_board_action`: interface thread. `run_board_action`: job
// threads. Failures end as the board's `error` text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/board_loading.hpp"
#include "board/board_state.hpp"
#include "commands/panel_requests.hpp"

namespace mossvane {

struct BoardActionOutcome {
  std::optional<std::string> notice;
  std::optional<std::string> error;
};

// The write of one action (not `Select` / `ResumeInChat`, which write
// nothing); its notice or error.
BoardActionOutcome run_board_action(const std::filesystem::path& workspace, const BoardAction& action);

// Takes `board.pending_action` (left waiting while an earlier write runs)
// and carries it out; `ResumeInChat` fills `slots.resume_mission`.
void apply_mission_board_action(BoardState& board, const BoardJobs& jobs,
                                const std::filesystem::path& workspace, PanelActionSlots& slots);

// The items of a mission's context menu, in order.
enum class MissionMenuItem : std::uint8_t { Details, Resume, AssignBest, Advance, MarkDone, Abort };
struct MissionMenuEntry {
  MissionMenuItem item = MissionMenuItem::Details;
  std::string label;                  // without the icon
  std::optional<BoardAction> action;  // none for Details
};
std::vector<MissionMenuEntry> mission_menu_entries(const Quest& mission);
// The menu's width: the widest text + 18, within 150..240.
float mission_menu_width(float widest_text);

}  // namespace mossvane
