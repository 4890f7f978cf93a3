// Campaigns: a goal worked off as a set of missions. The campaign itself is
// a small record in "campaigns.json" in the workspace brain folder; its
// missions are ordinary quests carrying the campaign's id in `campaignId`.
// This module holds the record and its file, the store operations every
// campaign feature goes through, the rule that picks the next mission a
// campaign may run, the restart-continuation check, and the blocker reason
// and operator-gate rule that the mission tools share.
//
// Reading is lenient: a missing or unreadable file reads as no campaigns.
// Writing is not: a file that exists but does not read is set aside as
// "campaigns.json.bad" before the new one is written (and reported), and
// the operations that would act on "no campaigns" (removing leftovers)
// check `campaign_store_readable` first.
//
// Threads: any worker thread. Only `update_campaign` takes the brain write
// lock; other writers hold it from `load_campaigns` to `save_campaigns`.
// Failures: error texts meant for the model or the operator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/quest.hpp"

namespace mossvane {

inline constexpr const char* kCampaignsFileName = "campaigns.json";
inline constexpr const char* kCampaignNotFound = "Campaign not found.";

// Stored as "planning", "running", "paused", "ready-for-review",
// "promoting", "done", "aborted"; compared in this order.
enum class CampaignState : std::uint8_t {
  Planning,
  Running,
  Paused,
  ReadyForReview,
  Promoting,
  Done,
  Aborted
};
// Stored as "serial", "isolated".
enum class CampaignApproach : std::uint8_t { Serial, Isolated };

std::string_view to_string(CampaignState state);
std::string_view to_string(CampaignApproach approach);
std::optional<CampaignState> parse_campaign_state(std::string_view text);
std::optional<CampaignApproach> parse_campaign_approach(std::string_view text);
// "Planning", "Running", "Paused", "ReadyForReview", "Promoting", "Done", "Aborted".
std::string_view campaign_status_name(CampaignState state);

// One campaign. Field order is the key order in the file.
struct Campaign {
  std::string id;  // "qst_" + UUID
  std::string title;
  std::string goal;
  std::optional<std::string> plan_artifact;    // "planArtifact"
  std::optional<std::string> report_artifact;  // "reportArtifact"
  CampaignState status = CampaignState::Planning;
  bool auto_run = false;                     // "autoRun"
  bool restart_resume_pending = false;       // "restartResumePending", written only when true
  std::optional<CampaignApproach> approach;  // written only when set
  std::optional<std::string> paused_reason;  // "pausedReason"
  std::optional<std::string> model_route;    // "modelRoute", written only when set
  std::string created_at;                    // "createdAt"
  bool operator==(const Campaign&) const = default;
};

// What a campaign may do next.
struct NextMission {
  enum class Kind : std::uint8_t { NoMissions, AllDone, Runnable, Blocked, Stuck };
  Kind kind = Kind::NoMissions;
  std::optional<Quest> mission;  // Runnable
  std::string mission_id;        // Blocked
  std::string text;              // Blocked: the reason; Stuck: the message
};

inline constexpr const char* kStuckOnAborted =
    "a mission depends on one that was aborted \u2014 resolve or re-open it";
inline constexpr const char* kStuckNothingRunnable =
    "no mission is runnable (every remaining one waits on an unfinished dependency \u2014 likely a "
    "dependency cycle)";

// ---- the file ----------------------------------------------------------------

std::filesystem::path campaigns_file_path(const std::filesystem::path& root);

// The whole document, strictly: keys exact, unknown keys skipped, a repeated
// key or one bad record fails it. White space may surround it.
Result<std::vector<Campaign>> parse_campaigns_file(std::string_view text);
// Two-space indentation, ": " after keys, no final line feed.
std::string write_campaigns_file(const std::vector<Campaign>& campaigns);

// Never fails: a missing or unreadable file gives no campaigns.
std::vector<Campaign> load_campaigns(const std::filesystem::path& root);
// The same list, or the error when the file exists but does not read (a
// missing file is no campaigns).
Result<std::vector<Campaign>> load_campaigns_checked(const std::filesystem::path& root);
// Whether the file is missing or reads cleanly.
Status campaign_store_readable(const std::filesystem::path& root);
// After `ensure_brain_dir`, replaces the file atomically. A file that did not
// read is first kept as "campaigns.json.bad" and reported once the new file
// is written. The caller holds the brain write lock.
Status save_campaigns(const std::filesystem::path& root, const std::vector<Campaign>& campaigns);

// Under the brain write lock: reads the file strictly, lets `change` edit
// the campaign whose id is `id`, and saves the list when the campaign
// changed. `kCampaignNotFound` when there is none; the lock's, the read's or
// the save's error otherwise.
Status update_campaign(const std::filesystem::path& root, std::string_view id,
                       const std::function<void(Campaign&)>& change);

std::optional<Campaign> find_campaign(const std::filesystem::path& root, std::string_view id);
std::vector<Campaign> load_campaigns_newest_first(const std::filesystem::path& root);
// The quests whose `campaignId` is exactly `id`, in store order.
std::vector<Quest> list_campaign_missions(const std::filesystem::path& root, std::string_view id);

// ---- rules ---------------------------------------------------------------------

NextMission next_runnable_mission(const std::filesystem::path& root, std::string_view id);
// The same over a given list of the campaign's missions (pure).
NextMission next_runnable_mission_of(const std::vector<Quest>& missions);

// The campaign's position in `campaigns`, or one of the five refusal texts.
Result<std::size_t> check_restart_continuation(const std::filesystem::path& root,
                                               const std::vector<Campaign>& campaigns, std::string_view id);

// The latest "blocked" event's summary when not blank (untrimmed), else the
// mission's `nextAction`, else "mission is blocked".
std::string blocked_mission_reason(const Quest& quest);

// Whether a run error or blocker reason needs the operator: sign-in or
// credential trouble, a model the route cannot reach, or a decision that is
// theirs (money, publishing, irreversible work, product taste).
bool is_operator_gate_reason(std::string_view reason);
inline bool classify_model_route_error(std::string_view text) { return is_operator_gate_reason(text); }

// Whether some campaign is neither done nor aborted.
bool has_unfinished_campaign(const std::filesystem::path& root);

}  // namespace mossvane
