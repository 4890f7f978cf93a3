// Missions as the quest store keeps them ("quests.json" in the workspace
// brain folder): the `Quest` record with its sub-records and enumerations,
// the adventure log, and the exact JSON form of the whole document
// (`QuestStoreFile`): which keys are required, what a missing key reads as,
// and the one compact writer.
//
// Threads: any; plain values and pure functions.
// Failures: the readers give an error naming the first defect (with line and
// column); the writer cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "providers/model_catalog.hpp"

namespace mossvane {

namespace record {
struct Node;
}

// Stored as "active", "completed", "failed", "blocked".
enum class QuestStatus : std::uint8_t { Active, Completed, Failed, Blocked };
// Stored as "hailing", "assigned", "in-progress", "review", "done",
// "blocked", "aborted".
enum class BoardColumn : std::uint8_t { Hailing, Assigned, InProgress, Review, Done, Blocked, Aborted };
// Stored as "pending", "in-progress", "done".
enum class TodoStatus : std::uint8_t { Pending, InProgress, Done };

std::string_view to_string(QuestStatus status);
std::string_view to_string(BoardColumn column);
std::string_view to_string(TodoStatus status);
// Exactly the stored spellings (case-sensitive, no aliases). The reasoning
// effort (providers/model_catalog.hpp) is read the same way: "auto", "none",
// "minimal", "low", "medium", "high", "xhigh", "ultra", nothing else.
std::optional<QuestStatus> parse_quest_status(std::string_view text);
std::optional<BoardColumn> parse_board_column(std::string_view text);
std::optional<TodoStatus> parse_todo_status(std::string_view text);

// The lease a session holds on a mission.
struct MissionClaim {
  std::string session_id;  // "sessionId"
  std::string agent_id;    // "agentId"
  std::string agent_name;  // "agentName"; empty when missing
  std::string claimed_at;  // "claimedAt", RFC 3339
  std::string expires_at;  // "expiresAt"; the claim is live while this lies after now
  bool operator==(const MissionClaim&) const = default;
};

// One entry of a mission's own event history.
struct MissionEvent {
  std::string at;
  std::string kind;  // "claimed", "checkpoint", "aborted", "released", ...
  std::string summary;
  std::vector<std::string> evidence;
  bool operator==(const MissionEvent&) const = default;
};

// One step of a mission's to-do list.
struct TodoItem {
  std::string text;
  TodoStatus status = TodoStatus::Pending;
  bool operator==(const TodoItem&) const = default;
};

// One step of a mission's verification gate; kind "command" holds a command
// line in `value`.
struct VerificationStep {
  std::string kind;
  std::string value;
  bool operator==(const VerificationStep&) const = default;
};

// The experience one skill received when a mission completed.
struct XpAward {
  std::string slug;
  std::uint32_t gained = 0;
  bool leveled_up = false;  // "leveledUp"
  std::uint32_t old_level = 0;
  std::uint32_t new_level = 0;
  float new_strength = 0;  // "newStrength", 0..1
  bool operator==(const XpAward&) const = default;
};

// One mission record. Field order is the key order in the file.
struct Quest {
  std::string id;  // "qst_" + UUID
  std::string name;
  std::string description;
  QuestStatus status = QuestStatus::Active;
  std::vector<std::string> skill_slugs;  // "skillSlugs"
  std::uint32_t xp_reward = 50;          // "xpReward"
  std::uint32_t progress = 0;
  std::uint32_t target = 1;
  std::optional<std::string> retro_artifact;        // "retroArtifact"
  std::vector<XpAward> xp_awards;                   // "xpAwards"
  std::optional<std::string> assigned_agent;        // "assignedAgent": a roster agent id
  std::optional<std::string> parent_mission;        // "parentMission"
  std::optional<std::string> thread_id;             // "threadId"
  std::optional<BoardColumn> column;                // set explicitly; none lets the board derive it
  std::string created_at;                           // "createdAt"
  std::optional<std::string> completed_at;          // "completedAt"
  std::vector<std::string> acceptance_criteria;     // "acceptanceCriteria"
  std::vector<VerificationStep> verification_plan;  // "verificationPlan"
  std::optional<std::string> next_action;           // "nextAction"
  std::vector<std::string> depends_on;              // "dependsOn": ids of missions to finish first
  std::optional<std::string> campaign_id;           // "campaignId"
  std::optional<std::string> model_route;           // "modelRoute": written only when set
  std::optional<std::string> model_rationale;       // "modelRationale": written only when set
  std::optional<ReasoningEffort> reasoning_effort;  // "reasoningEffort": written only when set
  std::vector<std::string> linked_memories;         // "linkedMemories"
  std::vector<std::string> recalled_memories;       // "recalledMemories", newest 64
  std::optional<MissionClaim> claim;
  std::vector<MissionEvent> event_log;  // "eventLog", oldest first
  std::vector<TodoItem> todos;
  bool archived = false;
  bool operator==(const Quest&) const = default;
};

// One entry of the workspace's adventure log.
struct AdventureEvent {
  std::string at;
  std::string kind;  // "mission-started", "quest-completed", "level-up", ...
  std::string message;
  bool operator==(const AdventureEvent&) const = default;
};

// The whole "quests.json" document.
struct QuestStoreFile {
  std::uint32_t schema_version = 1;  // kept as read; nothing compares it
  std::vector<Quest> quests;         // insertion order
  std::vector<AdventureEvent> log;   // oldest first; never trimmed
  bool operator==(const QuestStoreFile&) const = default;
};

// ---- reading -------------------------------------------------------------
// Keys are matched exactly; unlisted keys are ignored; a listed key given
// twice, a wrong JSON type, a u32 that is negative, too large or written
// with a fraction or exponent, an enumeration text outside its list, or null
// where the record does not allow it fails the record.

Result<Quest> read_quest(const record::Node& node);
Result<AdventureEvent> read_adventure_event(const record::Node& node);
Result<XpAward> read_xp_award(const record::Node& node);

// The whole document, strictly: one failing quest or log entry fails it.
// White space may surround the document; nothing else may follow it.
Result<QuestStoreFile> parse_quest_store_file(std::string_view text);

// ---- writing -------------------------------------------------------------

// One line of compact JSON, keys in field order, every key written except
// unset `modelRoute`, `modelRationale` and `reasoningEffort`, followed by
// one line feed.
std::string write_quest_store_file(const QuestStoreFile& store);
// The compact JSON object of one record (no line feed).
std::string quest_json_text(const Quest& quest);
std::string xp_award_json_text(const XpAward& award);

}  // namespace mossvane
