/*
 * Builds the rows of the mission list from the board and applies what the operator did with them.
 * mission_list_groups walks the board's column buckets in order, drops the missions that the
 * filters or the query reject, and has list_row fill in each one that stays. The rows point into
 * the board, so they have to be used before its columns or roster change.
 * apply_mission_list_outcome is the part that writes to the board.
 */
#include "board/mission_list.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "board/board_model.hpp"
#include "board/board_widget_rules.hpp"
#include "board/campaign_rows.hpp"
#include "brain/missions.hpp"
#include "widgets/text_rules.hpp"

namespace mossvane {

namespace {

std::optional<std::string> checklist_counter(const Quest& q) {
  if (q.todos.empty()) return std::nullopt;
  // Only Done counts as finished; an item in progress adds to the total alone, so one done, one
  // pending and one in progress give 1/3.
  const auto done = std::count_if(q.todos.begin(), q.todos.end(),
                                  [](const TodoItem& t) { return t.status == TodoStatus::Done; });
  std::string out;
  utf8_append(out, 0xE182);
  return fmt::format("{} {}/{}", out, done, q.todos.size());
}

MissionListRow list_row(const BoardState& board, const Quest& q, BoardColumn column) {
  MissionListRow row;
  // Points at the bucket's own element, which is why the callers' loops take missions by
  // reference; a loop copy would leave this dangling.
  row.mission = &q;
  row.column = column;
  row.colour = kanban_column_colour(column);
  row.checklist = checklist_counter(q);
  row.name = clip_with_ellipsis(fold_text_for_ui_font(q.name), 64);
  if (q.next_action) {
    const std::string_view next = trim_unicode(*q.next_action);
    if (!next.empty()) row.next = "next: " + clip_with_ellipsis(fold_text_for_ui_font(next), 64);
  }
  if (q.assigned_agent) {
    const auto agent = board.roster.find(*q.assigned_agent);
    if (agent != board.roster.end()) {
      row.assignee = &agent->second;
      row.assignee_name = clip_with_ellipsis(agent->second.display_name, 12);
    }
  }
  row.selected = board.selected_mission == q.id;
  return row;
}

}  // namespace

std::vector<MissionListGroup> mission_list_groups(const BoardState& board, std::string_view query) {
  std::vector<MissionListGroup> groups;
  for (const BoardColumnBucket& bucket : board.columns) {
    MissionListGroup group;
    group.column = bucket.column;
    group.colour = kanban_column_colour(bucket.column);
    for (const Quest& q : bucket.missions) {
      if (!mission_visible_under_filters(board, q) || !mission_matches_filter(q, query)) continue;
      group.rows.push_back(list_row(board, q, bucket.column));
    }
    // A column with no row left gets no group, so an empty result means that nothing at all is
    // shown.
    if (group.rows.empty()) continue;
    group.header = fmt::format("{} \xC2\xB7 {}", board_column_label(bucket.column), group.rows.size());
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string_view mission_list_empty_text(const BoardState& board) {
  return board.missions.empty() ? "No missions yet - broadcast one above." : "No missions match this filter.";
}

void apply_mission_list_outcome(BoardState& board, MissionListOutcome outcome) {
  if (outcome.clicked) {
    // Copied first, because the next line moves the id away.
    board.selected_mission = *outcome.clicked;
    board.pending_mission_focus = std::move(outcome.clicked);
  }
  // Runs after the click, so when both are set the opened mission ends up selected while the focus
  // stays on the clicked one.
  if (outcome.opened) {
    board.selected_mission = std::move(outcome.opened);
    board.detail_open = true;
  }
  if (outcome.action) board.pending_action = std::move(outcome.action);
}

}  // namespace mossvane
