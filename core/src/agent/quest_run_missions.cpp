/*
 * Links an agent run to the mission its session has claimed: it looks the mission up in the store,
 * turns it into a card for remote events, and closes it when a run is cancelled before any work
 * was recorded. Lookups go by session id, so a context without one has no mission. Only the cancel
 * path writes to the store, and it does so under the brain's write lock.
 */
#include "agent/quest_run_missions.hpp"

#include "agent/checkpoint_commit.hpp"

#include "brain/lock.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kCancelledNote = "Cancelled before the agent produced a response";

remote_event::TodoStatus todo_status(TodoStatus status) {
  switch (status) {
    case TodoStatus::Done:
      return remote_event::TodoStatus::Done;
    case TodoStatus::InProgress:
      return remote_event::TodoStatus::InProgress;
    case TodoStatus::Pending:
      // Pending shares the fallback below, so a value outside the enumerators also maps to
      // Pending.
      break;
  }
  return remote_event::TodoStatus::Pending;
}

// No checklist, no progress and no recorded work: the claim is all there is.
bool is_empty_shell(const Quest& quest) {
  if (!quest.todos.empty() || quest.progress > 0 || !quest.linked_memories.empty()) return false;
  // Any other kind of event counts as work. Created, claimed, released and claimed again is still
  // a shell; once `settle_on_cancel` has added its "aborted" event, the mission is one no more.
  for (const MissionEvent& event : quest.event_log) {
    if (event.kind != "claimed" && event.kind != "created" && event.kind != "released") return false;
  }
  return true;
}

// Returns a reference into the context, so the context must outlive its use.
const std::filesystem::path& store_root(const ToolContext& context) {
  return context.brain_root.empty() ? context.workspace_root : context.brain_root;
}

}  // namespace

bool QuestRunMissions::session_has_claimed_mission(const ToolContext& context) {
  if (context.session_id.empty()) return false;
  return find_session_claimed_mission(store_root(context), context.session_id).has_value();
}

namespace {
MissionCard card_of(const Quest& quest_value) {
  const Quest* quest = &quest_value;
  MissionCard card;
  card.mission = remote_event::Mission{quest->id, quest->name,
                                       std::string(board_column_label(mission_board_column(*quest)))};
  for (const TodoItem& item : quest->todos) {
    card.todos.items.push_back(remote_event::TodoItem{item.text, todo_status(item.status)});
  }
  return card;
}
}  // namespace

std::optional<MissionCard> QuestRunMissions::claimed_mission_card(const ToolContext& context) {
  if (context.session_id.empty()) return std::nullopt;
  std::optional<Quest> quest = find_session_claimed_mission(store_root(context), context.session_id);
  if (!quest) return std::nullopt;
  return card_of(*quest);
}

// Gives a card only when a mission was really closed and stored. No session, no lock, no claimed
// mission, recorded work or a failed write all give none.
std::optional<MissionCard> QuestRunMissions::settle_on_cancel(const ToolContext& context) {
  if (context.session_id.empty()) return std::nullopt;
  const std::filesystem::path& root = store_root(context);
  // Taken before the lookup and held until return, so the emptiness check and the write see the
  // same state. Otherwise work recorded in between by another holder of the lock could be
  // overwritten with this older copy.
  auto guard = brain_write_lock(root);
  if (!guard) return std::nullopt;
  std::optional<Quest> quest = find_session_claimed_mission(root, context.session_id);
  if (!quest || !is_empty_shell(*quest)) return std::nullopt;
  // Status, column, claim and event change on the local copy first and reach the store in a single
  // upsert.
  quest->status = QuestStatus::Failed;
  quest->column = BoardColumn::Aborted;
  quest->claim.reset();
  push_mission_event(*quest, "aborted", kCancelledNote, {});
  if (!upsert_mission(root, *quest)) return std::nullopt;
  return card_of(*quest);
}

std::shared_ptr<RunMissions> make_quest_run_missions() { return std::make_shared<QuestRunMissions>(); }

// The leading `::` picks the free function; the bare name would find this member and call itself
// without end.
void QuestRunMissions::commit_workspace_checkpoint(const ToolContext& context,
                                                   std::span<const std::string> changed_files, bool edited,
                                                   std::string_view final_text) {
  ::mossvane::commit_workspace_checkpoint(context, changed_files, edited, final_text);
}

}  // namespace mossvane
