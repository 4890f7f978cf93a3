/*
 * Ties a run to the mission its conversation has claimed. The lookups and the cancel find that
 * mission by state root and session id, so an empty id means no mission and the store is not read.
 * Cancelling is settled here under the brain write lock; the nudges, the plan gate, the end of a
 * run and the checkpoint are passed on to free functions. The nudges and the gate first check that
 * the model can call MissionTodos.
 */
#include "run/quest_run_missions.hpp"

#include "run/checkpoint_commit.hpp"

#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"
#include "tools/mod.hpp"
#include "tools/offered.hpp"

namespace mossvane {

namespace {

constexpr std::string_view kCancelledNote = "Cancelled before the agent produced a response";

// No checklist, no progress and no recorded work: the claim is all there is.
bool is_empty_shell(const Quest& quest) {
  if (!quest.todos.empty() || quest.progress > 0 || !quest.linked_memories.empty()) return false;
  // Creating, claiming and releasing leave log entries that are not work. One entry of another
  // kind is enough to keep the mission from being aborted on cancel.
  for (const MissionEvent& event : quest.event_log) {
    if (event.kind != "claimed" && event.kind != "created" && event.kind != "released") return false;
  }
  return true;
}

// The harness's mission nudges and plan gate ask for MissionTodos (and the
// other mission tools); while the model is not offered them they would only
// keep it asking for a tool it cannot call.
bool mission_tools_offered(const ToolContext& context) {
  return tool_is_offered("MissionTodos", registry_of(context));
}

}  // namespace

bool QuestRunMissions::session_has_claimed_mission(const ToolContext& context) {
  if (context.session_id.empty()) return false;
  return find_session_claimed_mission(state_root(context), context.session_id).has_value();
}

std::optional<MissionCard> QuestRunMissions::claimed_mission_card(const ToolContext& context) {
  if (context.session_id.empty()) return std::nullopt;
  std::optional<Quest> quest = find_session_claimed_mission(state_root(context), context.session_id);
  if (!quest) return std::nullopt;
  return mission_card(*quest);
}

std::optional<MissionCard> QuestRunMissions::settle_on_cancel(const ToolContext& context) {
  if (context.session_id.empty()) return std::nullopt;
  const std::filesystem::path& root = state_root(context);
  // Taken before the lookup, so that the emptiness check and the write below happen under one hold
  // of the lock.
  auto guard = brain_write_lock(root);
  if (!guard) return std::nullopt;
  std::optional<Quest> quest = find_session_claimed_mission(root, context.session_id);
  if (!quest || !is_empty_shell(*quest)) return std::nullopt;
  quest->status = QuestStatus::Failed;
  quest->column = BoardColumn::Aborted;
  // With the claim gone, later lookups for this conversation no longer find the mission.
  quest->claim.reset();
  push_mission_event(*quest, "aborted", kCancelledNote, {});
  // The card is returned only once the change is stored; a failed write gives no card.
  if (!upsert_mission(root, *quest)) return std::nullopt;
  return mission_card(*quest);
}

std::optional<std::string> QuestRunMissions::continue_nudge(const ToolContext& context) {
  if (!mission_tools_offered(context)) return std::nullopt;
  return mission_continue_nudge(context);
}

std::optional<std::string> QuestRunMissions::stale_card_nudge(const ToolContext& context) {
  if (!mission_tools_offered(context)) return std::nullopt;
  // The qualification matters: the bare name would find this method first and recurse without end.
  return mossvane::stale_card_nudge(context);
}

bool QuestRunMissions::plan_gate_applies(const ToolContext& context) {
  return mission_tools_offered(context) && mossvane::plan_gate_applies(context);
}

void QuestRunMissions::finish_claimed_mission(const ToolContext& context, RunEventSink* sink,
                                              std::span<const std::string> changed_files, bool edited,
                                              bool diagnostics_found, bool cancelled) {
  // Called whether or not the mission tools are offered, unlike the nudges and the gate.
  mossvane::finish_claimed_mission(context, sink, changed_files, edited, diagnostics_found, cancelled,
                                   harness_);
}

// Uses default-constructed harness services; the other constructor takes the caller's own.
std::shared_ptr<RunMissions> make_quest_run_missions() { return std::make_shared<QuestRunMissions>(); }

void QuestRunMissions::commit_workspace_checkpoint(const ToolContext& context,
                                                   std::span<const std::string> changed_files, bool edited,
                                                   std::string_view final_text) {
  ::mossvane::commit_workspace_checkpoint(context, changed_files, edited, final_text);
}

}  // namespace mossvane
