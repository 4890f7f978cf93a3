// The card of the mission the conversation in front has claimed: what it
// shows (its checklist, done count, verification gates and, once done,
// the evidence its log holds), when it shows (a non-empty checklist and
// the claim seen in the store once), the flash after its status or
// checklist changed, and what the operator did on it (show it on the
// board, remove a gate).
//
// The quest store is read by jobs into a cache kept at most 0.75 s; a
// gate is removed by a job under the brain write lock and the result
// leaves a note in the conversation that asked.
//
// Threads: the interface thread; `read_card_mission` and
// `remove_verification_gate` on a worker. Nothing fails: a mission that
// cannot be read hides the card, a failed removal is a note.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/transcript/work_cards.hpp"

namespace mossvane {

inline constexpr double kChecklistCacheSeconds = 0.75;
inline constexpr double kCardFlashSeconds = 4.0;
// The card's status for a mission still "In progress" whose run the
// operator stopped.
inline constexpr std::string_view kStoppedMissionWord = "Stopped";

using CardChecklist = std::vector<std::pair<std::string, std::uint8_t>>;

struct MissionCardView {
  std::string mission_id;
  std::string title;
  std::string status;
  CardChecklist items;
  std::size_t done_count = 0;
  std::vector<std::string> gates;
  bool done = false;
  bool changed = false;
  // No steps yet and the conversation's run is working on it: the card
  // says the plan is being laid out. A stopped run or a waiting campaign
  // plans nothing.
  bool planning = false;
  // A done mission's record.
  std::string name;
  std::optional<std::string> retro_artifact;
  std::string created_at;
  std::vector<std::pair<std::string, std::vector<std::string>>> evidence;
  // A done mission's outcome, when the store still holds it.
  std::optional<MissionOutcome> outcome;
};

// SipHash-1-3 (zero keys) over the status, 0xFF, then each item's text,
// 0xFF and its state byte.
std::uint64_t mission_card_signature(std::string_view status, const CardChecklist& items);

// "done" in any ASCII case, nothing around it.
bool mission_status_done(std::string_view status);

// A job's read of the mission (by exact id) from the store.
AgentPanel::ChecklistCache read_card_mission(const std::filesystem::path& root,
                                             const std::string& mission_id);

// What the panel knows of a campaign now: a run of one of its missions
// (`campaign_mission_ids`) in flight, the conductor's step for it on its
// way, its ship, its checkout question waiting.
CampaignActivity panel_campaign_activity(const AgentPanel& panel, const std::string& campaign_id,
                                         const std::vector<std::string>& campaign_mission_ids);
// The card's status for a campaign's mission while its campaign waits
// ("Paused", "Stalled", ...); none while it drives or is under review.
std::optional<std::string> campaign_waiting_word(const CampaignDisplay& shown);

// What the card shows this frame, or none when it is hidden. Starts the
// store reads it needs (at most one of each kind at a time) and keeps the
// flash; requests repaints while the flash lasts.
std::optional<MissionCardView> prepare_mission_card(AgentPanel& panel, const PanelGui& gui,
                                                    const std::optional<std::filesystem::path>& root);

// The run changed mission `mission_id` in the store (its event came in):
// the card's read of it, or the one on its way, no longer answers, and the
// next frame (asked for here) reads it again. Without this a card left
// from before the run's end would stay up until the pointer moves, and
// then vanish under it.
void mission_card_read_outdated(AgentPanel& panel, const PanelGui& gui, const std::string& mission_id);

// What the card reported.
struct MissionCardActions {
  bool show_on_board = false;
  std::optional<std::string> remove_gate;
  bool changed_acknowledged = false;
};
void apply_mission_card_actions(AgentPanel& panel, const PanelGui& gui,
                                const std::optional<std::filesystem::path>& root,
                                const MissionCardActions& actions);

struct GateRemoval {
  bool removed = false;
  std::optional<std::string> error;
  std::uint64_t verify_count = 0;
};
// Under the brain write lock: removes from the mission's verification plan
// every "command" check (kind in any ASCII case) whose trimmed value is the
// trimmed command, and saves when one was removed.
GateRemoval remove_verification_gate(const std::filesystem::path& root, const std::string& mission_id,
                                     const std::string& command);

}  // namespace mossvane
