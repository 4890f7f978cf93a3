// Mission operations: the small set every other part of the program uses to
// read and change missions (quests of the quest store): finding a mission by
// id or unique id prefix, saving one, the claim (a time-limited lease tying
// a mission to one chat session and one roster agent), checkpoints, the
// mission's own event log, archiving, aborting, the board column, the memory
// written when a mission fails or is blocked, and two parsers the mission
// tools use.
//
// Every operation that changes missions takes the brain write lock for its
// whole read, change and write; the lock is re-entrant per thread, so these
// operations call one another and callers may hold it around them. Reads
// take no lock and see the last saved store through the quest store cache.
//
// Threads: any worker thread (the lock may wait); the pure functions
// anywhere.
// Failures: error texts meant for the model or the operator ("Mission not
// found.", the claim refusals, the lock's or the write's text).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "brain/quest.hpp"
#include "memory/record.hpp"

namespace mossvane {

inline constexpr const char* kMissionNotFound = "Mission not found.";
inline constexpr const char* kCheckpointNeedsSummary = "Checkpoint needs a one-line summary.";
// The lease a claim of 0 seconds gets, and the one the run loop, the panel
// and the conductor pass.
inline constexpr std::uint64_t kDefaultLeaseSecs = 3600;

// ---- pure rules ------------------------------------------------------------

// Live while its `expires_at` lies strictly after `now`; a time that does
// not parse counts as expired.
bool mission_claim_is_live(const MissionClaim& claim,
                           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Whether an RFC 3339 time (any offset) lies strictly after now; false when
// it does not parse.
bool timestamp_in_future(const std::string& text);

// The mission's own column, except that in-progress outside a campaign with
// an expired claim falls back; without a column (or after the fall-back)
// the status decides: active → assigned with an agent, else hailing;
// completed → done; failed → aborted; blocked → blocked.
BoardColumn mission_board_column(
    const Quest& quest, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The label the board, the model and the phone show for a column:
// "Hailing", "Assigned", "In progress", "Review", "Done", "Blocked",
// "Aborted".
std::string_view board_column_label(BoardColumn column);

// Appends {now, kind, summary, evidence} to the mission's event log (in
// memory only; the caller saves).
void push_mission_event(Quest& quest, std::string_view kind, std::string_view summary,
                        std::vector<std::string> evidence);

// One element of the MissionTodos tool's list: an object with a non-blank
// string "text" (kept trimmed) and an optional string "status" mapped to
// done ("done", "complete", "completed", "finished"), in-progress ("doing",
// "active", "inprogress", "in-progress", "in_progress") or pending; none
// otherwise.
std::optional<TodoItem> todo_item_from_json(const Json& value);

// "- " and the text of the first memory whose id equals `id`; none without.
std::optional<std::string> linked_memory_line(const std::vector<MemoryRecord>& memories, std::string_view id);

// Removes the first quest with exactly `id` from the list and returns it;
// none without.
std::optional<Quest> take_quest_by_id(std::vector<Quest>& quests, std::string_view id);

// The mission among `quests` with exactly `id`, else the only one whose id
// begins with a non-empty `id`; none when none or several match.
const Quest* match_mission(const std::vector<Quest>& quests, std::string_view id_or_prefix);

// ---- store operations ------------------------------------------------------

// A copy of the mission with that id (or unique id prefix), or
// "Mission not found.".
Result<Quest> find_mission(const std::filesystem::path& root, std::string_view id_or_prefix);

// Replaces the mission with the same id in place, or appends it (and logs
// "mission-started" / "Mission started: <name>" in the adventure log).
Status upsert_mission(const std::filesystem::path& root, const Quest& quest);

// Takes, renews or takes over the lease of a mission for a session. Refuses
// a mission whose board column is done or aborted ("Mission is already Done
// — nothing to claim.", force or not) and one with a live claim of another
// session unless `force`. A lease of 0 means 3600 seconds; a lease that
// would pass the clock's range ends at the range's last representable
// second. Sets `assignedAgent` when an agent id is given and moves a hailing
// or assigned mission to in-progress. The updated mission.
Result<Quest> claim_mission(const std::filesystem::path& root, std::string_view id_or_prefix,
                            std::string_view session_id, std::string_view agent_id,
                            std::string_view agent_name, std::uint64_t lease_secs, bool force);

// Records a "checkpoint" event with the trimmed summary and the evidence,
// sets `nextAction` when one is given and not blank, links evidence that
// begins with "mem_", records the memory use and moves an assigned mission
// to in-progress.
Status checkpoint_mission(const std::filesystem::path& root, std::string_view id_or_prefix,
                          std::string_view summary, const std::optional<std::string>& next_action,
                          const std::vector<std::string>& evidence);

// The event a mission's history gets when the operator approves the first
// edit of a run of it; a later run of the same mission is not asked again.
inline constexpr std::string_view kFirstEditApprovedEvent = "first-edit-approved";
bool mission_first_edit_approved(const Quest& quest);
// Exact id only. Records that event once and saves.
Status record_mission_first_edit_approved(const std::filesystem::path& root, std::string_view id);

// The mission whose live claim belongs to `session_id` (the greatest
// `claimedAt`, the later in store order on a tie); none for an empty id.
std::optional<Quest> find_session_claimed_mission(const std::filesystem::path& root,
                                                  std::string_view session_id);

// Exact id only. Sets `archived` and saves.
Status set_mission_archived(const std::filesystem::path& root, std::string_view id, bool archived);
// Exact id only. Sets the mission's own column and saves.
Status set_mission_column(const std::filesystem::path& root, std::string_view id, BoardColumn column);
// Status failed, own column aborted, claim removed, archived, event
// "aborted" with the reason.
Status abort_mission(const std::filesystem::path& root, std::string_view id_or_prefix,
                     std::string_view reason);

// The lesson memory "Lesson: mission "<name — detail>" <verb>.< Reason: r.>
// Recall before planning or assigning similar work so the same dead-end is
// not repeated." (kind fact, tag "lesson"), stored with `remember_memory`
// (which refreshes the derived edges). Reports nothing.
void remember_mission_setback(const std::filesystem::path& root, std::string_view name,
                              std::string_view detail, std::string_view verb, std::string_view reason);
// The memory text `remember_mission_setback` stores.
std::string mission_setback_text(std::string_view name, std::string_view detail, std::string_view verb,
                                 std::string_view reason);

// The claim's expiry for a lease taken at `now`: 0 seconds means 3600; the
// sum saturates at the clock's last representable whole second.
std::chrono::system_clock::time_point lease_expiry(std::chrono::system_clock::time_point now,
                                                   std::uint64_t lease_secs);

}  // namespace mossvane
