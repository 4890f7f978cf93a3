// The store side of the campaign conductor: which campaign missions may run
// now, a dispatch plan under a concurrency limit, the verdict on a mission
// whose run ended without finishing it, repair attempts, the route override
// of a mission run, and the small campaign fields (approach, model route)
// the conductor settles. Also deleting a campaign with its missions.
//
// Threads: the planners are pure and cheap (the interface thread calls them
// each frame); the store operations run on worker threads and hold the
// brain write lock for their whole read-modify-write.
// Failures: error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/campaign.hpp"
#include "brain/quest.hpp"
#include "git/worktree.hpp"
#include "roster/agent.hpp"

namespace mossvane {

struct ConductorState {
  std::vector<std::string> pending_merges;
  std::set<std::string> in_flight;
  std::map<std::string, std::uint64_t> retrying;
  std::map<std::string, std::string> blocked;
};

struct DispatchDecision {
  enum class Kind : std::uint8_t {
    Ready,
    Running,
    PendingMerge,
    WaitingDependency,
    WaitingCapacity,
    RetryPending,
    Blocked
  };
  Kind kind = Kind::Ready;
  std::string dependency;     // WaitingDependency
  std::uint64_t attempt = 0;  // RetryPending
  std::string reason;         // Blocked
  bool operator==(const DispatchDecision&) const = default;
};
// "ready", "running", "pending merge", "waiting dependency", "waiting
// capacity", "retry pending", "blocked".
std::string_view dispatch_label(DispatchDecision::Kind kind);

struct DispatchPlanEntry {
  DispatchDecision decision;
  Quest mission;
};

struct UnfinishedMissionVerdict {
  bool give_up = false;
  std::string mission_id;
  std::uint32_t attempt = 1;       // continue
  std::uint32_t max_attempts = 2;  // continue
  std::string last_reason;
  std::vector<std::string> attempts;  // give up: earlier repair summaries
};

enum class RouteOverrideSource : std::uint8_t { Mission, Campaign, Agent, App };
std::string_view to_string(RouteOverrideSource source);

struct RouteOverride {
  std::optional<std::string> route;
  RouteOverrideSource source = RouteOverrideSource::App;
};

struct CampaignShipLabels {
  std::string target;
  std::string summary;
  std::string action_label;
  std::string short_label;
  std::string approach_word;
  bool isolated = false;
};

struct DeletedCampaign {
  WorktreeTidyReport tidy;
  std::uint64_t missions_deleted = 0;
};

inline constexpr const char* kRunEndedUnfinished = "the run ended without completing the mission";

std::vector<Quest> list_runnable_campaign_missions(const std::filesystem::path& root,
                                                   std::string_view campaign_id);
// The same rule over missions already read (the board's loaded records):
// the campaign's active missions, in list order, whose dependencies on
// missions of the same campaign are all completed; a dependency naming no
// mission of the campaign holds nothing back.
std::vector<Quest> list_runnable_campaign_missions(const std::vector<Quest>& missions,
                                                   std::string_view campaign_id);
std::vector<DispatchPlanEntry> plan_campaign_dispatch(const std::vector<Quest>& runnable,
                                                      const ConductorState& state, std::uint64_t concurrency);
UnfinishedMissionVerdict assess_unfinished_mission(const std::filesystem::path& root,
                                                   std::string_view mission_id);
Result<std::uint32_t> record_repair_attempt(const std::filesystem::path& root, std::string_view mission_id,
                                            std::string_view summary, bool changed);
RouteOverride pick_route_override(const std::optional<std::string>& mission_route,
                                  const std::optional<std::string>& campaign_route,
                                  const std::optional<std::string>& agent_route);
bool campaign_missions_all_completed(const std::filesystem::path& root, std::string_view campaign_id);
Result<CampaignApproach> settle_campaign_approach(const std::filesystem::path& root,
                                                  std::string_view campaign_id, CampaignApproach approach);
Status set_campaign_model_route(const std::filesystem::path& root, std::string_view campaign_id,
                                const std::optional<std::string>& route);
// Refused while campaigns.json does not read (its missions would be taken
// for leftovers) and while the campaign is being shipped.
Result<DeletedCampaign> delete_campaign(const std::filesystem::path& root, std::string_view campaign_id);
void reopen_failed_campaign_missions(const std::filesystem::path& root, std::string_view campaign_id);
// Where a campaign's work lands, before the branch or checkout: "Work lands
// on: campaign-c1", "Work lands on: main checkout". Placements saved by
// earlier versions begin with `kOldWorkLandsOn` instead.
inline constexpr std::string_view kWorkLandsOn = "Work lands on: ";
inline constexpr std::string_view kOldWorkLandsOn = "bytes on: ";
// Without an integration worktree the work lands on the main checkout's
// `checkout_branch` (empty when unknown or detached).
CampaignShipLabels campaign_ship_labels(std::string_view campaign_id, bool isolated, bool integration_exists,
                                        std::string_view checkout_branch);

// The best-ranked roster agent for the text that may both edit files and
// run the shell; none when no agent may (an empty roster included).
std::optional<Agent> pick_write_capable_agent(const std::filesystem::path& root, std::string_view text);

}  // namespace mossvane
