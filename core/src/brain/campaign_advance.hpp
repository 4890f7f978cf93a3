// Moving a campaign forward: what its next step is each time something
// happens to it (dispatch the next runnable mission with the autonomous-run
// prompt, pause on a blocked mission or a broken dependency graph, or, once
// every mission is completed, write the report and move the campaign to
// ready-for-review), and the small operations every campaign path uses:
// status changes, mission counts, the conductor's claim, the pause after a
// failed follow-up, and aborting.
//
// Threads: any worker thread (the brain write lock may wait). Every
// mutation holds the lock; `advance_campaign` and the ready-for-review step
// hold it across their nested calls (re-entrant on one thread).
// Failures: error texts; `advance_campaign` never fails (failures become
// `Stopped`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "brain/campaign.hpp"
#include "brain/quest.hpp"
#include "git/worktree.hpp"

namespace mossvane {

inline constexpr const char* kBrainLockUnavailableRetry = "brain write lock unavailable; retry";
inline constexpr const char* kPromotingStopReason =
    "campaign is Promoting (final Grade gate / ship in flight) \u2014 wait for Commit/Merge to finish";
// The rules every campaign mission's prompt ends with, after the sentence
// that says where the run works (`autonomous_run_text`).
inline constexpr const char* kAutonomousRunRules =
    "there is NO later wakeup and no operator standing by. Drive this mission to a terminal state in THIS "
    "run: when the work is done, run its FULL verification gate and call MissionComplete (the campaign only "
    "advances once the gate is green). If you hit a true operator gate (credentials, unavailable model, "
    "money, irreversible work, or a product decision only they can make), call MissionBlock with that "
    "reason. Do NOT MissionBlock on verify/fmt/todos, retries, screenshots, merge conflicts, or process "
    "questions \u2014 fix those yourself. Do NOT release the mission, hand it off, or stop with only a "
    "summary or a plan for \"next time\" \u2014 keep working until you have called MissionComplete or "
    "(rarely) MissionBlock.";

// Where a campaign mission's run works: a git worktree of its own, or the
// operator's main checkout; and the branch checked out there (empty when
// none is, as on a detached HEAD).
struct MissionRunPlace {
  bool worktree = false;
  std::string branch;
  bool operator==(const MissionRunPlace&) const = default;
};

// "This is an autonomous run in ... — " and the rules: the run is told the
// truth about the checkout it edits.
std::string autonomous_run_text(const MissionRunPlace& place);

struct CampaignMissionCounts {
  std::uint64_t total = 0;
  std::uint64_t completed = 0;
  std::uint64_t blocked = 0;
  std::uint64_t failed = 0;
  std::uint64_t active = 0;
  bool operator==(const CampaignMissionCounts&) const = default;
};

struct CampaignAdvance {
  enum class Kind : std::uint8_t { Dispatch, Blocked, Stopped, ReadyForReview, Idle };
  Kind kind = Kind::Idle;
  // Dispatch, Blocked. A dispatch's prompt is made by whoever runs it
  // (`campaign_dispatch_prompt`), which alone knows where the run works.
  std::string mission_id;
  std::string reason;                          // Blocked, Stopped
  std::optional<std::string> report_artifact;  // ReadyForReview
};

struct CampaignAbortReport {
  WorktreeTidyReport tidy;
  std::uint64_t open_missions = 0;  // "openMissions": missions not completed
};

// Sets the status and replaces the paused reason (none clears it).
Status set_campaign_status(const std::filesystem::path& root, std::string_view campaign_id,
                           CampaignState status, const std::optional<std::string>& paused_reason);

CampaignMissionCounts campaign_mission_counts(const std::filesystem::path& root,
                                              std::string_view campaign_id);
CampaignMissionCounts count_missions(const std::vector<Quest>& missions);

CampaignAdvance advance_campaign(const std::filesystem::path& root, std::string_view campaign_id);

// The text appended to a campaign mission's task when it is dispatched to
// `place`.
std::string campaign_dispatch_prompt(const std::filesystem::path& root, std::string_view campaign_id,
                                     const Quest& mission, const MissionRunPlace& place);

// Writes the report (once) and moves the campaign to ready-for-review; the
// report's artifact id, none when not every mission is completed.
Result<std::optional<std::string>> mark_campaign_ready_for_review(const std::filesystem::path& root,
                                                                  std::string_view campaign_id);

// The Markdown body of the campaign report.
std::string build_campaign_report(const std::filesystem::path& root, std::string_view campaign_id);

// Claims the dispatched mission for the conductor ("conductor:<campaign>",
// the mission's agent, a 3600 s lease); the claim's result is dropped.
void claim_for_conductor(const std::filesystem::path& root, std::string_view campaign_id,
                         std::string_view mission_id);

// After the follow-up of a completed mission failed: pauses the campaign
// with a retry reason, or reports on standard error.
void pause_after_failed_advance(const std::filesystem::path& root, std::string_view mission_id,
                                const std::optional<std::string>& campaign_id, std::string_view error);

// Sets the campaign aborted and tidies its worktrees (and those named after
// its missions). Refused while the campaign is being shipped.
Result<CampaignAbortReport> abort_campaign(const std::filesystem::path& root, std::string_view campaign_id);

}  // namespace mossvane
