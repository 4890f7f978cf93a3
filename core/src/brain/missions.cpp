/*
 * Derives a mission's claim and board state and carries each mission change through a load, an
 * edit and a save of the quest store. A changing operation takes the brain write lock, edits a
 * copy of the mission and hands it to upsert_mission, which loads the store again and replaces the
 * record with that id. The lock must be held from the first read, or the save would overwrite what
 * another writer stored in between. Board columns are worked out on each read from the stored
 * column, claim and status, so an expired lease takes effect without a write.
 */
#include "brain/missions.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/brain_ops.hpp"
#include "brain/memory_use.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// substr cuts its count to the text's length, so a text shorter than the prefix simply compares
// unequal. An empty prefix matches every text.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A claim without an agent name is shown by its agent id; with both empty the holder is an empty
// string.
std::string claim_holder(const MissionClaim& claim) {
  return claim.agent_name.empty() ? claim.agent_id : claim.agent_name;
}

// Finds the mission with exactly `id` in a private copy of the store.
Quest* exact_mission(QuestStoreFile& store, std::string_view id) {
  // The pointer leads into `store.quests`, so it is valid only while that store lives and its
  // vector does not grow.
  auto it =
      std::find_if(store.quests.begin(), store.quests.end(), [&](const Quest& q) { return q.id == id; });
  return it == store.quests.end() ? nullptr : &*it;
}

}  // namespace

// ---- pure rules ------------------------------------------------------------

bool mission_claim_is_live(const MissionClaim& claim, Clock::time_point now) {
  auto expires = parse_rfc3339(claim.expires_at);
  return expires && *expires > now;
}

bool timestamp_in_future(const std::string& text) {
  auto at = parse_rfc3339(text);
  return at && *at > Clock::now();
}

BoardColumn mission_board_column(const Quest& quest, Clock::time_point now) {
  // A stored column wins over the status, except in-progress, which needs backing by a campaign, a
  // live claim or no claim at all. A mission with an agent whose lease ran out a second ago
  // therefore shows as Assigned, while the same mission inside a campaign stays in progress.
  if (quest.column) {
    if (*quest.column != BoardColumn::InProgress) return *quest.column;
    if (quest.campaign_id || !quest.claim || mission_claim_is_live(*quest.claim, now))
      return BoardColumn::InProgress;
  }
  switch (quest.status) {
    case QuestStatus::Active:
      return quest.assigned_agent ? BoardColumn::Assigned : BoardColumn::Hailing;
    case QuestStatus::Completed:
      return BoardColumn::Done;
    case QuestStatus::Failed:
      return BoardColumn::Aborted;
    case QuestStatus::Blocked:
      return BoardColumn::Blocked;
  }
  // Reached only by a status value outside the cases above.
  return BoardColumn::Hailing;
}

std::string_view board_column_label(BoardColumn column) {
  switch (column) {
    case BoardColumn::Hailing:
      return "Hailing";
    case BoardColumn::Assigned:
      return "Assigned";
    case BoardColumn::InProgress:
      return "In progress";
    case BoardColumn::Review:
      return "Review";
    case BoardColumn::Done:
      return "Done";
    case BoardColumn::Blocked:
      return "Blocked";
    case BoardColumn::Aborted:
      return "Aborted";
  }
  return "Hailing";
}

void push_mission_event(Quest& quest, std::string_view kind, std::string_view summary,
                        std::vector<std::string> evidence) {
  quest.event_log.push_back(
      MissionEvent{now_rfc3339(), std::string(kind), std::string(summary), std::move(evidence)});
}

std::optional<TodoItem> todo_item_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto text_it = value.find("text");
  if (text_it == value.end() || !text_it->is_string()) return std::nullopt;
  const std::string raw_text = text_it->get<std::string>();
  // A view into `raw_text`, which must outlive it; the item takes its own copy below.
  const std::string_view text = trim_unicode(raw_text);
  if (text.empty()) return std::nullopt;
  std::string status = "pending";
  if (auto status_it = value.find("status"); status_it != value.end() && status_it->is_string()) {
    status = status_it->get<std::string>();
  }
  // Folding case and trimming first lets " Finished " count as done. A word in neither list leaves
  // the item pending, as does a status that is not a string.
  status = ascii_lowered(trim_unicode(status));
  TodoItem item{std::string(text), TodoStatus::Pending};
  if (status == "done" || status == "complete" || status == "completed" || status == "finished") {
    item.status = TodoStatus::Done;
  } else if (status == "doing" || status == "active" || status == "inprogress" || status == "in-progress" ||
             status == "in_progress") {
    item.status = TodoStatus::InProgress;
  }
  return item;
}

std::optional<std::string> linked_memory_line(const std::vector<MemoryRecord>& memories,
                                              std::string_view id) {
  for (const MemoryRecord& m : memories) {
    if (m.id == id) return "- " + m.text;
  }
  return std::nullopt;
}

std::optional<Quest> take_quest_by_id(std::vector<Quest>& quests, std::string_view id) {
  auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == id; });
  if (it == quests.end()) return std::nullopt;
  Quest taken = std::move(*it);
  // Removed, not left moved-from: an emptied record would match the empty id.
  quests.erase(it);
  return taken;
}

const Quest* match_mission(const std::vector<Quest>& quests, std::string_view id_or_prefix) {
  // Exact ids get a full pass of their own, so "qst_abc" is found even when "qst_abcz" is also
  // stored and would make the prefix ambiguous.
  for (const Quest& q : quests) {
    if (q.id == id_or_prefix) return &q;
  }
  // An empty prefix begins every id, so in a store with a single mission it would otherwise select
  // that one.
  if (id_or_prefix.empty()) return nullptr;
  const Quest* found = nullptr;
  for (const Quest& q : quests) {
    if (!starts_with(q.id, id_or_prefix)) continue;
    if (found != nullptr) return nullptr;  // a prefix shared by two finds nothing
    found = &q;
  }
  return found;
}

Clock::time_point lease_expiry(Clock::time_point now, std::uint64_t lease_secs) {
  if (lease_secs == 0) lease_secs = kDefaultLeaseSecs;
  using std::chrono::seconds;
  // Rounded down to a whole second, because the clock's maximum may carry a fraction.
  const auto last = std::chrono::floor<seconds>(Clock::time_point::max());
  const auto room = std::chrono::duration_cast<seconds>(last - now).count();
  // With no whole second left the end is returned. This also keeps a negative `room` out of the
  // unsigned cast below, where it would look like a huge span.
  if (room <= 0) return last;
  // Compared as unsigned before the signed cast: a lease of UINT64_MAX would otherwise turn into
  // -1 and expire before it began.
  if (lease_secs >= static_cast<std::uint64_t>(room)) return last;
  return now + seconds(static_cast<std::int64_t>(lease_secs));
}

// ---- store operations ------------------------------------------------------

Result<Quest> find_mission(const fs::path& root, std::string_view id_or_prefix) {
  // Returns a copy of the mission, so callers can edit their result without touching the cached
  // store.
  auto store = load_quest_store_cached(root);
  if (const Quest* q = match_mission(store->quests, id_or_prefix)) return *q;
  return fail_text(kMissionNotFound);
}

// The whole record is replaced, not merged. A caller that read the mission earlier must have held
// the lock since then, or fields changed by others are lost. Only a new id adds a line to the
// adventure log, so repeated saves of one mission log it once.
Status upsert_mission(const fs::path& root, const Quest& quest) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  QuestStoreFile store = load_quest_store(root);
  if (Quest* existing = exact_mission(store, quest.id)) {
    *existing = quest;
  } else {
    store.log.push_back(AdventureEvent{now_rfc3339(), "mission-started", "Mission started: " + quest.name});
    store.quests.push_back(quest);
  }
  return save_quest_store(root, store);
}

Result<Quest> claim_mission(const fs::path& root, std::string_view id_or_prefix, std::string_view session_id,
                            std::string_view agent_id, std::string_view agent_name, std::uint64_t lease_secs,
                            bool force) {
  // Taken before the lookup so that of two sessions racing for a mission the second sees the first
  // one's claim and is refused.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  auto found = find_mission(root, id_or_prefix);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  const auto now = Clock::now();
  // The board column decides, not the status: a completed mission whose own column is Review can
  // still be claimed, while an active one placed in Done cannot.
  const BoardColumn column = mission_board_column(quest, now);
  if (column == BoardColumn::Done || column == BoardColumn::Aborted) {
    return fail_text(fmt::format("Mission is already {} — nothing to claim.", board_column_label(column)));
  }
  // Only a live claim of another session blocks. The same session falls through and renews its
  // lease, and an expired or unparsable expiry is taken over without `force`.
  if (quest.claim && mission_claim_is_live(*quest.claim, now) && quest.claim->session_id != session_id &&
      !force) {
    return fail_text(fmt::format(
        "Mission is already claimed by {} (session {}, lease until {}). Pass force to take over a stale or "
        "handed-off lease.",
        claim_holder(*quest.claim), quest.claim->session_id, quest.claim->expires_at));
  }
  // A renewal also rewrites the claim time, so the mission renewed last becomes the one
  // find_session_claimed_mission prefers for this session.
  quest.claim =
      MissionClaim{std::string(session_id), std::string(agent_id), std::string(agent_name),
                   format_rfc3339_millis(now), format_rfc3339_millis(lease_expiry(now, lease_secs))};
  if (!agent_id.empty()) quest.assigned_agent = std::string(agent_id);
  // Worked out again with the new claim in place. A stored in-progress column that had fallen back
  // for an expired lease counts as in progress again, and columns such as Review or Blocked are
  // left as they are.
  const BoardColumn after = mission_board_column(quest, now);
  if (after == BoardColumn::Hailing || after == BoardColumn::Assigned) quest.column = BoardColumn::InProgress;
  push_mission_event(quest, "claimed", "Claimed by " + claim_holder(*quest.claim), {});
  if (auto st = upsert_mission(root, quest); !st) return st.error();
  return quest;
}

Status checkpoint_mission(const fs::path& root, std::string_view id_or_prefix, std::string_view summary,
                          const std::optional<std::string>& next_action,
                          const std::vector<std::string>& evidence) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  const std::string trimmed(trim_unicode(summary));
  if (trimmed.empty()) return fail_text(kCheckpointNeedsSummary);
  auto found = find_mission(root, id_or_prefix);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  push_mission_event(quest, "checkpoint", trimmed, evidence);
  if (next_action) {
    const std::string_view action = trim_unicode(*next_action);
    if (!action.empty()) quest.next_action = std::string(action);
  }
  for (const std::string& entry : evidence) {
    if (!starts_with(entry, "mem_")) continue;
    // Looks for the id among those already linked, so evidence that repeats a memory, in one
    // checkpoint or across several, links it once.
    if (std::find(quest.linked_memories.begin(), quest.linked_memories.end(), entry) ==
        quest.linked_memories.end())
      quest.linked_memories.push_back(entry);
  }
  record_memory_use(root, MemoryUseKind::EvidenceLinked, memory_ids_in_evidence(evidence),
                    std::string(id_or_prefix), trimmed, std::string("MissionCheckpoint"));
  // Only an assigned mission moves; one without an agent stays in Hailing after a checkpoint.
  if (mission_board_column(quest) == BoardColumn::Assigned) quest.column = BoardColumn::InProgress;
  return upsert_mission(root, quest);
}

// The answer comes from the event log alone, so removing old events from it would make an approved
// mission count as unapproved.
bool mission_first_edit_approved(const Quest& quest) {
  return std::any_of(quest.event_log.begin(), quest.event_log.end(),
                     [](const MissionEvent& e) { return e.kind == kFirstEditApprovedEvent; });
}

Status record_mission_first_edit_approved(const fs::path& root, std::string_view id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  QuestStoreFile store = load_quest_store(root);
  Quest* quest = exact_mission(store, id);
  if (quest == nullptr) return fail_text(kMissionNotFound);
  // A repeated approval succeeds without a second event and without a write.
  if (mission_first_edit_approved(*quest)) return ok();
  push_mission_event(*quest, kFirstEditApprovedEvent, "The operator approved the first edit of its run", {});
  // upsert_mission loads its own store and copies this one record into it. Edits made to other
  // parts of the local `store` would not be saved.
  return upsert_mission(root, *quest);
}

std::optional<Quest> find_session_claimed_mission(const fs::path& root, std::string_view session_id) {
  if (session_id.empty()) return std::nullopt;
  auto store = load_quest_store_cached(root);
  const auto now = Clock::now();
  const Quest* best = nullptr;
  for (const Quest& q : store->quests) {
    if (!q.claim || q.claim->session_id != session_id || !mission_claim_is_live(*q.claim, now)) continue;
    // Claim times are compared as text, which matches time order only while they share one format
    // and offset, as those written by claim_mission do.
    if (best == nullptr || q.claim->claimed_at >= best->claim->claimed_at) best = &q;
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

Status set_mission_archived(const fs::path& root, std::string_view id, bool archived) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  QuestStoreFile store = load_quest_store(root);
  Quest* quest = exact_mission(store, id);
  if (quest == nullptr) return fail_text(kMissionNotFound);
  quest->archived = archived;
  return upsert_mission(root, *quest);
}

// Status and claim stay untouched. Outside a campaign, a mission set to InProgress while its claim
// is expired is therefore still shown by its status.
Status set_mission_column(const fs::path& root, std::string_view id, BoardColumn column) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  QuestStoreFile store = load_quest_store(root);
  Quest* quest = exact_mission(store, id);
  if (quest == nullptr) return fail_text(kMissionNotFound);
  quest->column = column;
  return upsert_mission(root, *quest);
}

Status abort_mission(const fs::path& root, std::string_view id_or_prefix, std::string_view reason) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  auto found = find_mission(root, id_or_prefix);
  if (!found) return found.error();
  Quest quest = std::move(*found);
  quest.status = QuestStatus::Failed;
  // Set along with the status because a stored column such as Review would otherwise keep hiding
  // the failure on the board.
  quest.column = BoardColumn::Aborted;
  // Without this the session would still be found holding the mission until its lease ran out.
  quest.claim.reset();
  quest.archived = true;
  push_mission_event(quest, "aborted", reason, {});
  return upsert_mission(root, quest);
}

std::string mission_setback_text(std::string_view name, std::string_view detail, std::string_view verb,
                                 std::string_view reason) {
  const std::string_view trimmed_name = trim_unicode(name);
  const std::string_view trimmed_detail = trim_unicode(detail);
  const std::string_view trimmed_reason = trim_unicode(reason);
  std::string label(trimmed_name);
  if (!trimmed_detail.empty()) label += fmt::format(" — {}", trimmed_detail);
  std::string reason_part;
  // The part brings its own leading space, so the template stays evenly spaced either way:
  // "blocked. Reason: no creds. Recall" with a reason and "failed. Recall" without one.
  if (!trimmed_reason.empty()) reason_part = fmt::format(" Reason: {}.", trimmed_reason);
  return fmt::format(
      "Lesson: mission \"{}\" {}.{} Recall before planning or assigning similar work so the same dead-end is "
      "not "
      "repeated.",
      label, verb, reason_part);
}

void remember_mission_setback(const fs::path& root, std::string_view name, std::string_view detail,
                              std::string_view verb, std::string_view reason) {
  // The cast to void drops a returned error and the handler swallows a thrown one, so callers see
  // neither.
  try {
    (void)remember_memory(root, MemoryKind::Fact, mission_setback_text(name, detail, verb, reason),
                          {"lesson"});
  } catch (...) {
    // A lost lesson never fails the mission change that asked for it.
  }
}

}  // namespace mossvane
