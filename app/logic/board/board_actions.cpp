/*
 * Carries a board action from the view to the stores and back. The interface thread takes the
 * pending action, settles selection and resume on the spot, and hands anything else to a job. The
 * job picks the matching write through a variant visitor and returns a notice or an error, which a
 * handed-back callback puts on the board before reloading it. `action_running` lets one write run
 * at a time. The context menu is built here too, from a mission's column and claim, and its
 * entries carry the same actions.
 */
#include "board/board_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "brain/mission_create.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/recommend.hpp"
#include "store/brain_lock.hpp"
#include "tools/product/mission_state.hpp"
#include "widgets/colour.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Loads the store only after taking the lock and keeps the guard until return, so no other holder
// of the lock can write between the read and the save. `found` points into `store.quests`, so
// `edit` changes the very list that is saved. A missing mission returns before any save.
template <class Edit>
BoardActionOutcome edit_mission_locked(const fs::path& root, const std::string& id, Edit edit) {
  BoardActionOutcome out;
  auto guard = brain_write_lock(root);
  if (!guard.ok()) {
    out.error = guard.error().text();
    return out;
  }
  QuestStoreFile store = load_quest_store(root);
  const auto found =
      std::find_if(store.quests.begin(), store.quests.end(), [&](const Quest& q) { return q.id == id; });
  if (found == store.quests.end()) {
    out.error = "Mission not found.";
    return out;
  }
  edit(*found);
  if (Status saved = save_quest_store(root, store); !saved) out.error = saved.error().text();
  return out;
}

// Success leaves both fields empty, so the board keeps its earlier notice.
BoardActionOutcome from_status(const Status& s) {
  BoardActionOutcome out;
  if (!s) out.error = s.error().text();
  return out;
}

// Ranks the roster against the mission's description, or its name when the description is empty,
// and assigns the top agent by id. The notice is written only after the assignment succeeded. A
// mission that is no longer listed ends with neither notice nor error.
BoardActionOutcome assign_best(const fs::path& root, const std::string& id) {
  BoardActionOutcome out;
  const std::vector<Quest> quests = list_quests(root);
  const auto found = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == id; });
  if (found == quests.end()) return out;
  const std::string text = found->description.empty() ? found->name : found->description;
  const std::optional<AgentRecommendation> best = rank_agents_for_mission(root, text);
  if (!best) {
    out.error = "No agents on the roster.";
    return out;
  }
  if (Status s = assign_mission_to_agent(root, id, best->agent.id); !s) {
    out.error = s.error().text();
    return out;
  }
  out.notice = fmt::format("{} {} answers the call (fit {:.2f})",
                           sigil_glyph(best->agent.sigil, best->agent.agent_class), best->agent.display_name,
                           best->score);
  return out;
}

BoardActionOutcome archive_finished(const fs::path& root) {
  BoardActionOutcome out;
  auto guard = brain_write_lock(root);
  if (!guard.ok()) {
    out.error = guard.error().text();
    return out;
  }
  // One flag per mission through the store's own setter, read fresh under
  // the lock: whatever an agent changed in a mission meanwhile stays.
  std::size_t archived = 0;
  for (const Quest& q : list_quests(root)) {
    // Skipped missions are not counted, so the notice tells only what this run archived.
    if (q.archived) continue;
    const BoardColumn column = mission_board_column(q);
    if (column != BoardColumn::Done && column != BoardColumn::Aborted) continue;
    // The first failure ends the run with an error and no count; missions archived before it stay
    // archived.
    if (Status s = set_mission_archived(root, q.id, true); !s) {
      out.error = s.error().text();
      return out;
    }
    ++archived;
  }
  out.notice = fmt::format(
      "Archived {} completed mission{} \xE2\x80\x94 restore them anytime from the Archived filter.", archived,
      archived == 1 ? "" : "s");
  return out;
}

// `std::visit` needs an overload for each alternative of `BoardAction`, so a new action does not
// compile until it is handled here. `root` is a reference and must outlive the visit.
struct ActionRunner {
  const fs::path& root;
  BoardActionOutcome operator()(const board_action::AssignBest& a) const {
    return assign_best(root, a.mission_id);
  }
  BoardActionOutcome operator()(const board_action::SetModelRoute& a) const {
    // An absent or blank route stays `nullopt` and clears the mission's override; otherwise the
    // trimmed text is stored, so "  grok:grok-4 " becomes "grok:grok-4".
    std::optional<std::string> route;
    if (a.route) {
      const std::string_view trimmed = trim_unicode(*a.route);
      if (!trimmed.empty()) route = std::string(trimmed);
    }
    return edit_mission_locked(root, a.mission_id, [&](Quest& q) { q.model_route = route; });
  }
  BoardActionOutcome operator()(const board_action::SetReasoningEffort& a) const {
    return edit_mission_locked(root, a.mission_id, [&](Quest& q) { q.reasoning_effort = a.effort; });
  }
  BoardActionOutcome operator()(const board_action::MoveToColumn& a) const {
    return from_status(move_mission_to_column(root, a.mission_id, a.column));
  }
  BoardActionOutcome operator()(const board_action::Abort& a) const {
    return from_status(move_mission_to_column(root, a.mission_id, BoardColumn::Aborted));
  }
  // Selecting and resuming are finished in `apply_mission_board_action` before a job starts; their
  // overloads write nothing.
  BoardActionOutcome operator()(const board_action::Select&) const { return {}; }
  BoardActionOutcome operator()(const board_action::ResumeInChat&) const { return {}; }
  BoardActionOutcome operator()(const board_action::ShowOnBoard&) const { return {}; }
  BoardActionOutcome operator()(const board_action::ArchiveFinished&) const { return archive_finished(root); }
  BoardActionOutcome operator()(const board_action::Restore& a) const {
    return from_status(set_mission_archived(root, a.mission_id, false));
  }
};

}  // namespace

BoardActionOutcome run_board_action(const fs::path& workspace, const BoardAction& action) {
  return std::visit(ActionRunner{workspace}, action);
}

void apply_mission_board_action(BoardState& board, const BoardJobs& jobs, const fs::path& workspace,
                                PanelActionSlots& slots) {
  if (!board.pending_action) return;
  // Selecting and resuming come before the `action_running` check, so they work while a write is
  // in progress. The id is copied before `reset`, which destroys the action that `select` points
  // into.
  if (const auto* select = std::get_if<board_action::Select>(&*board.pending_action)) {
    board.selected_mission = select->mission_id;
    board.detail_open = true;
    board.pending_action.reset();
    return;
  }
  if (const auto* resume = std::get_if<board_action::ResumeInChat>(&*board.pending_action)) {
    slots.resume_mission = resume->mission_id;
    board.pending_action.reset();
    return;
  }
  if (board.action_running) return;  // the write waits for the one before it
  BoardAction action = std::move(*board.pending_action);
  board.pending_action.reset();
  // An error seen after this action is its own and not left over from an earlier one.
  board.error.reset();
  board.action_running = true;
  // The job owns copies of the workspace, the action and `jobs`, because it can outlive this call.
  // It never touches `board`: the result reaches the board only through the callback's `b`.
  const bool started = jobs.start([workspace, action = std::move(action), jobs] {
    BoardActionOutcome outcome = run_board_action(workspace, action);
    jobs.hand_back([workspace, outcome = std::move(outcome), jobs](BoardState& b) mutable {
      b.action_running = false;
      if (outcome.notice) b.notice = std::move(outcome.notice);
      if (outcome.error) b.error = std::move(outcome.error);
      b.reload_again = true;
      reload_board(b, jobs, workspace);
    });
    // Asked for after the hand-back, so the frame it causes can find the result waiting.
    if (jobs.waker) jobs.waker->request_repaint();
  });
  // Without this, a job that never started would hold up every later write.
  if (!started) board.action_running = false;
}

std::vector<MissionMenuEntry> mission_menu_entries(const Quest& q) {
  std::vector<MissionMenuEntry> out;
  out.push_back({MissionMenuItem::Details, "Details", std::nullopt});
  // Resume appears only for a claim that has run out; a claim still in force, or none, adds no
  // entry.
  if (q.claim && !timestamp_in_future(q.claim->expires_at)) {
    out.push_back({MissionMenuItem::Resume, "Resume", board_action::ResumeInChat{q.id}});
  }
  switch (mission_board_column(q)) {
    case BoardColumn::Hailing:
      out.push_back({MissionMenuItem::AssignBest, "Assign best", board_action::AssignBest{q.id}});
      break;
    case BoardColumn::Assigned:
      out.push_back({MissionMenuItem::Advance, "Advance to In progress",
                     board_action::MoveToColumn{q.id, BoardColumn::InProgress}});
      break;
    case BoardColumn::InProgress:
      out.push_back({MissionMenuItem::Advance, "Advance to Review",
                     board_action::MoveToColumn{q.id, BoardColumn::Review}});
      break;
    case BoardColumn::Review:
      out.push_back(
          {MissionMenuItem::MarkDone, "Mark Done", board_action::MoveToColumn{q.id, BoardColumn::Done}});
      break;
    default:
      break;
  }
  const BoardColumn column = mission_board_column(q);
  // Done and aborted missions get no step from the switch and no Abort either, which leaves
  // Details and perhaps Resume.
  if (column != BoardColumn::Done && column != BoardColumn::Aborted) {
    out.push_back({MissionMenuItem::Abort, "Abort", board_action::Abort{q.id}});
  }
  return out;
}

// A text of 10 gives 28, raised to 150; 200 gives 218; 400 gives 418, cut to 240.
float mission_menu_width(float widest_text) { return std::clamp(widest_text + 18.0f, 150.0f, 240.0f); }

}  // namespace mossvane
