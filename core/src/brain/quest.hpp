// Missions as the quest store keeps them ("quests.json" in the workspace
// brain folder): the `Quest` record with the sub-records and enumerations
// that the board, the campaign scheduling and the phone's mission board
// read. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// Stored as "active", "completed", "failed", "blocked".
enum class QuestStatus : std::uint8_t { Active, Completed, Failed, Blocked };
// Stored as "hailing", "assigned", "in-progress", "review", "done",
// "blocked", "aborted".
enum class BoardColumn : std::uint8_t { Hailing, Assigned, InProgress, Review, Done, Blocked, Aborted };

std::string_view to_string(QuestStatus status);
std::string_view to_string(BoardColumn column);
std::optional<QuestStatus> parse_quest_status(std::string_view text);
std::optional<BoardColumn> parse_board_column(std::string_view text);

// The lease a session holds on a mission.
struct MissionClaim {
  std::string session_id;
  std::string agent_id;
  std::string agent_name;
  std::string claimed_at;  // RFC 3339
  std::string expires_at;  // RFC 3339; the claim is live while this lies after now
  bool operator==(const MissionClaim&) const = default;
};

// One entry of a mission's own event history.
struct MissionEvent {
  std::string at;
  std::string kind;  // "claimed", "checkpoint", "repair-attempt", ...
  std::string summary;
  std::vector<std::string> evidence;
  bool operator==(const MissionEvent&) const = default;
};

struct Quest {
  std::string id;
  std::string name;
  QuestStatus status = QuestStatus::Active;
  std::optional<std::string> assigned_agent;  // "assignedAgent": a roster agent id
  std::optional<BoardColumn> column;          // set explicitly; none lets the board derive it
  std::vector<std::string> depends_on;        // "dependsOn": ids of missions to finish first
  std::optional<std::string> campaign_id;     // "campaignId"
  std::optional<MissionClaim> claim;
  std::vector<MissionEvent> event_log;  // "eventLog", oldest first
  bool operator==(const Quest&) const = default;
};

}  // namespace mossvane
