// What the mission detail window shows of one mission, worked out from the
// board without drawing: the header (column, agent, claim, short id), the
// experience the mission earned, its checklist, whether its goal adds
// anything to its name, its next action, criteria, verification steps,
// prerequisites, child missions, linked memories, the last eight events
// and the buttons of its action row with the action each yields. Also how
// the window's "Show on board" points the board at the mission.
//
// Interface thread for `show_mission_on_board`; the rest is pure. Nothing
// fails: a missing name or agent reads as the documented fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_state.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// The claim a session holds on the mission, as the header tells it.
enum class DetailClaim : std::uint8_t { None, Active, Stale };

struct DetailXpRow {
  std::string slug;
  std::string gained;  // "+{} XP"
  std::string level;   // "Lv {} > {}" after a level-up, else "Lv {}"
  bool leveled_up = false;
  float strength = 0;   // 0..1
  std::string mastery;  // "mastery {}%"
};

struct DetailXp {
  std::string total;                     // "+{} XP"
  std::optional<std::string> level_ups;  // "{} LEVEL UP", none without one
  std::string memories;                  // "recalled {} - linked {}"
  std::vector<DetailXpRow> rows;
};

struct DetailEventRow {
  std::string kind;
  std::string summary;  // clipped to 60 characters
  Rgba colour;
};

struct DetailButton {
  char32_t glyph = 0;  // 0: none
  std::string label;
  BoardAction action;
};

struct MissionDetailModel {
  std::string name;  // folded for the interface font
  BoardColumn column = BoardColumn::Hailing;
  std::string column_label;
  Rgba column_colour;
  std::optional<std::string> agent_glyph;  // the class icon of a roster agent
  std::string agent;                       // its display name, or "unassigned"
  DetailClaim claim = DetailClaim::None;
  std::string short_id;
  std::string id;
  bool archived = false;
  std::optional<DetailXp> xp;
  std::string checklist_heading;           // "Checklist · {}/{}" (empty without items)
  std::optional<std::string> goal;         // the untrimmed description, when it says more than the name
  std::optional<std::string> next_action;  // trimmed; none when blank
  std::vector<std::string> acceptance;     // "• {}"
  std::vector<std::string> verification;   // "• {}: {}"
  std::vector<std::string> blocked_on;     // "• {} ({})"
  std::vector<std::string> children;       // "• {}"
  std::vector<std::string> linked_memories;
  std::vector<DetailEventRow> events;  // newest first, at most eight
  std::vector<DetailButton> actions;
};

MissionDetailModel mission_detail_model(const BoardState& board, const Quest& mission);

// The "Goal" section shows: the description is not blank and neither
// equals the name, nor has the name as its first line (ASCII case
// ignored), nor starts with what a name cut with ".." kept.
bool mission_goal_shown(std::string_view name, std::string_view description);

// The colour of an event kind in the list of recent events.
Rgba mission_event_colour(std::string_view kind);

// The buttons of the action row, in order.
std::vector<DetailButton> mission_detail_actions(const Quest& mission);

// The mission by id among the board's missions (none when gone).
const Quest* board_mission(const BoardState& board, std::string_view id);

// "Show on board": the mission's column filter on, its campaign expanded,
// the mission selected and centred once on the blueprint, Kanban and the
// detail closed, the layout rebuilt for what is now visible. Nothing when
// the mission is not on the board.
void show_mission_on_board(BoardState& board, const std::string& mission_id);

}  // namespace mossvane
