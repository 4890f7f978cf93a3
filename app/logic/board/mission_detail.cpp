/*
 * Turns one mission and its board into plain display data for the detail window: strings, colours,
 * flags and buttons. mission_detail_model drives the build, reading the mission's own fields from
 * the Quest it is given and using the board only for the roster, prerequisites and children. The
 * goal rule, event colours and button row are separate functions that can also be called alone.
 * show_mission_on_board is the one function here that changes the board, and it must finish its
 * changes before the layout is rebuilt.
 */
#include "board/mission_detail.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "board/board_labels.hpp"
#include "board/board_model.hpp"
#include "board/board_widget_rules.hpp"
#include "brain/missions.hpp"
#include "widgets/text_rules.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

namespace {

constexpr std::size_t kRecentEvents = 8;
constexpr std::size_t kChildNameChars = 40;
// Counts the text kept, before the clip mark: a 70-character summary becomes 60 characters plus
// "..", so the result can be longer than the limit.
constexpr std::size_t kEventSummaryChars = 60;

// Returns a view into the caller's text, so it lives only as long as that text. Without a newline
// the whole text is the line.
std::string_view description_first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  return trim_unicode(end == std::string_view::npos ? text : text.substr(0, end));
}

DetailXp experience_of(const Quest& q) {
  DetailXp xp;
  std::uint64_t total = 0;
  std::size_t level_ups = 0;
  for (const XpAward& award : q.xp_awards) {
    total += award.gained;
    if (award.leveled_up) ++level_ups;
    DetailXpRow row;
    row.slug = award.slug;
    row.gained = fmt::format("+{} XP", award.gained);
    row.leveled_up = award.leveled_up;
    // A level-up from 2 to 3 reads "Lv 2 > 3"; otherwise only the new level is shown.
    row.level = award.leveled_up ? fmt::format("Lv {} > {}", award.old_level, award.new_level)
                                 : fmt::format("Lv {}", award.new_level);
    row.strength = std::clamp(award.new_strength, 0.0f, 1.0f);
    // Rounds to the nearest whole percent, so 0.456 gives 46.
    row.mastery = fmt::format("mastery {}%", static_cast<long>(std::lround(award.new_strength * 100.0f)));
    xp.rows.push_back(std::move(row));
  }
  xp.total = fmt::format("+{} XP", total);
  // Stays unset at zero, so a reader tests for presence and not for an empty string.
  if (level_ups > 0) xp.level_ups = fmt::format("{} LEVEL UP", level_ups);
  xp.memories = fmt::format("recalled {} - linked {}", q.recalled_memories.size(), q.linked_memories.size());
  return xp;
}

}  // namespace

// Each test rules out one way of repeating the name, and what survives them all is shown. The
// description is trimmed before its first line is taken, so leading blank lines cannot pass as an
// empty first line.
bool mission_goal_shown(std::string_view raw_name, std::string_view raw_description) {
  const std::string_view name = trim_unicode(raw_name);
  const std::string_view description = trim_unicode(raw_description);
  if (description.empty()) return false;
  if (ascii_iequal(name, description)) return false;
  const std::string_view line = description_first_line(description);
  if (ascii_iequal(name, line)) return false;
  if (name.size() >= 2 && name.ends_with("..")) {
    // "Improve the cache .." keeps "Improve the cache" once the dots and the space before them are
    // gone. The prefix test compares bytes, so unlike the two tests above it a difference in case
    // makes the goal show. A name of just ".." keeps nothing and hides nothing.
    const std::string_view kept = trim_unicode_end(name.substr(0, name.size() - 2));
    if (!kept.empty() && kept.size() <= line.size() && line.starts_with(kept)) return false;
  }
  return true;
}

Rgba mission_event_colour(std::string_view kind) {
  if (one_of(kind, {"todos", "claimed", "checkpoint"})) return rgb(90, 209, 230);
  if (kind == "blocked") return rgb(255, 107, 107);
  if (one_of(kind, {"verified", "completed"})) return rgb(57, 217, 138);
  if (kind == "released") return rgb(255, 180, 84);
  // Any kind not listed above gets this neutral colour, so a new kind still draws.
  return rgb(159, 176, 170);
}

std::vector<DetailButton> mission_detail_actions(const Quest& q) {
  std::vector<DetailButton> out;
  // Resume depends on the claim alone, not on the column: an expired claim offers it even on an
  // aborted mission, while a running claim never does.
  if (q.claim && !timestamp_in_future(q.claim->expires_at))
    out.push_back({0xE3D0, "Resume", board_action::ResumeInChat{q.id}});
  const BoardColumn column = mission_board_column(q);
  switch (column) {
    case BoardColumn::Hailing:
      out.push_back({0, "Assign best", board_action::AssignBest{q.id}});
      break;
    case BoardColumn::Assigned:
      out.push_back({0, "Advance to In progress", board_action::MoveToColumn{q.id, BoardColumn::InProgress}});
      break;
    case BoardColumn::InProgress:
      out.push_back({0, "Advance to Review", board_action::MoveToColumn{q.id, BoardColumn::Review}});
      break;
    case BoardColumn::Review:
      out.push_back({0xE182, "Mark Done", board_action::MoveToColumn{q.id, BoardColumn::Done}});
      break;
    // Blocked, Done and Aborted have no forward step. Blocked still gets Abort below.
    default:
      break;
  }
  if (column != BoardColumn::Done && column != BoardColumn::Aborted)
    out.push_back({0, "Abort", board_action::Abort{q.id}});
  return out;
}

// The result points into the board's own mission list, so don't hold it across a change to that
// list.
const Quest* board_mission(const BoardState& board, std::string_view id) {
  const auto found =
      std::find_if(board.missions.begin(), board.missions.end(), [&](const Quest& q) { return q.id == id; });
  return found == board.missions.end() ? nullptr : &*found;
}

MissionDetailModel mission_detail_model(const BoardState& board, const Quest& q) {
  MissionDetailModel m;
  m.name = fold_text_for_ui_font(q.name);
  m.column = mission_board_column(q);
  m.column_label = std::string(board_column_label(m.column));
  m.column_colour = kanban_column_colour(m.column);
  // The fallback is set first and replaced only when the roster still has the agent, so an id
  // without a roster entry reads like no agent at all.
  m.agent = "unassigned";
  if (q.assigned_agent) {
    if (const auto agent = board.roster.find(*q.assigned_agent); agent != board.roster.end()) {
      m.agent_glyph = kanban_class_glyph(agent->second.agent_class);
      m.agent = agent->second.display_name;
    }
  }
  // Uses the same expiry test as the Resume button, so Stale and Resume go together.
  if (q.claim) m.claim = timestamp_in_future(q.claim->expires_at) ? DetailClaim::Active : DetailClaim::Stale;
  m.short_id = compact_id_label(q.id);
  m.id = q.id;
  m.archived = q.archived;
  if (!q.xp_awards.empty()) m.xp = experience_of(q);

  if (!q.todos.empty()) {
    const auto done = std::count_if(q.todos.begin(), q.todos.end(),
                                    [](const TodoItem& t) { return t.status == TodoStatus::Done; });
    m.checklist_heading = fmt::format("Checklist \xC2\xB7 {}/{}", done, q.todos.size());
  }
  if (mission_goal_shown(q.name, q.description)) m.goal = q.description;
  if (q.next_action && !is_blank_text(*q.next_action))
    m.next_action = std::string(trim_unicode(*q.next_action));

  // The escapes are the UTF-8 bytes of a bullet. The space after them also ends the last hex
  // escape, which would otherwise take in any hex digits that follow.
  for (const std::string& c : q.acceptance_criteria) m.acceptance.push_back("\xE2\x80\xA2 " + c);
  for (const VerificationStep& s : q.verification_plan)
    m.verification.push_back(fmt::format("\xE2\x80\xA2 {}: {}", s.kind, s.value));
  for (const std::string& dep : q.depends_on) {
    // A prerequisite that is not on the board shows its full id in place of the name, followed by
    // the short one.
    const Quest* found = board_mission(board, dep);
    m.blocked_on.push_back(
        fmt::format("\xE2\x80\xA2 {} ({})", found ? found->name : dep, compact_id_label(dep)));
  }
  // Children are found through their link back to this mission, so they come in board order.
  for (const Quest& other : board.missions) {
    if (other.parent_mission == q.id)
      m.children.push_back("\xE2\x80\xA2 " + clip_with_ellipsis(other.name, kChildNameChars));
  }
  m.linked_memories = q.linked_memories;
  // The log is appended to, so it is read from the back: with 12 events, i = 0 takes index 11 and
  // i = 7 takes index 4. An empty log gives zero rounds, so the index subtraction never wraps.
  const std::size_t shown = std::min(q.event_log.size(), kRecentEvents);
  for (std::size_t i = 0; i < shown; ++i) {
    const MissionEvent& e = q.event_log[q.event_log.size() - 1 - i];
    m.events.push_back(
        {e.kind, clip_with_ellipsis(e.summary, kEventSummaryChars), mission_event_colour(e.kind)});
  }
  m.actions = mission_detail_actions(q);
  return m;
}

void show_mission_on_board(BoardState& board, const std::string& mission_id) {
  if (const Quest* q = board_mission(board, mission_id)) {
    // The column's enum value is the index into the filters, and only this column's entry is
    // switched on.
    board.column_filters[static_cast<std::size_t>(mission_board_column(*q))] = true;
    if (q->campaign_id) {
      board.collapsed_campaigns[*q->campaign_id] = false;
      board.collapsed_campaign_positions.erase(*q->campaign_id);
    }
  }
  board.selected_mission = mission_id;
  board.pending_mission_focus = mission_id;
  board.kanban_mode = false;
  board.detail_open = false;
  // Must come last, because the layout is worked out from the filter and campaign settings changed
  // above.
  rebuild_board_layout(board);
}

}  // namespace mossvane
