#include "brain/missions.hpp"

#include <string>

#include "base/time.hpp"

namespace mossvane {

bool mission_claim_is_live(const MissionClaim& claim, std::chrono::system_clock::time_point now) {
  auto expires = parse_rfc3339(claim.expires_at);
  return expires && *expires > now;
}

BoardColumn mission_board_column(const Quest& quest, std::chrono::system_clock::time_point now) {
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

}  // namespace mossvane
