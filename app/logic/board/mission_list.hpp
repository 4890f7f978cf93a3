// The sidebar's mission list as rows to draw: the missions the filters and
// the search keep, grouped by board column in column order, each row with
// its column, checklist counter, name, next action and assignee; the text
// shown when no group is; and what the operator's click, double-click or
// menu choice does to the board once the list was drawn.
//
// Pure functions over the board's copy; interface thread for the outcome.
// Nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_state.hpp"
#include "theme/colour.hpp"

namespace mossvane {

struct MissionListRow {
  const Quest* mission = nullptr;  // into the board's columns; valid until the next reload
  BoardColumn column = BoardColumn::Hailing;
  Rgba colour;
  std::optional<std::string> checklist;  // the glyph, done/all; none without items
  std::string name;                      // folded, cut to 64 characters
  std::optional<std::string> next;       // "next: ..." when the next action is not blank
  // The assignee's badge: only for an agent of the roster.
  const Agent* assignee = nullptr;
  std::string assignee_name;  // cut to 12 characters
  bool selected = false;
};

struct MissionListGroup {
  BoardColumn column = BoardColumn::Hailing;
  std::string header;  // "In progress · 2"
  Rgba colour;
  std::vector<MissionListRow> rows;
};

// `query`: trimmed and lower-cased (empty keeps every mission).
std::vector<MissionListGroup> mission_list_groups(const BoardState& board, std::string_view query);

// Shown instead of the groups when none is.
std::string_view mission_list_empty_text(const BoardState& board);

struct MissionListOutcome {
  std::optional<std::string> clicked;  // point the blueprint at it
  std::optional<std::string> opened;   // open its detail
  std::optional<BoardAction> action;   // a menu choice
};
// A click selects the mission and focuses the blueprint on it; an opening
// selects it and opens the detail; a menu action waits in
// `pending_action` for the host to carry out.
void apply_mission_list_outcome(BoardState& board, MissionListOutcome outcome);

}  // namespace mossvane
