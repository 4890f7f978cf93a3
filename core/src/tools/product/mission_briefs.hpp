// The read-only mission texts the mission tools and the prompt hand to the
// agent: a mission's resume capsule, the search for the mission the
// operator means, the memory closeout review that ends a completion, and the
// guard that keeps `Dispatch` off a mission a starting campaign will run.
//
// Threads: any worker thread (reads the quest, memory and campaign stores;
// the resume search may call the embedding provider). Failures: none; what
// cannot be read gives none, an empty list or the review's skipped text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/quest.hpp"

namespace mossvane {

// Where the work stands: the heading, the checklist rule, goal, next
// action, acceptance criteria, checklist, the two newest checkpoints and
// the linked memories; none when no mission has exactly this id.
std::optional<std::string> mission_capsule_text(const std::filesystem::path& root,
                                                std::string_view mission_id);

struct RankedMission {
  Quest quest;
  float score = 0;
};
// Up to five missions (closed and archived ones included) by the meaning of
// their name and description against the query, best first.
std::vector<RankedMission> rank_missions_by_meaning(const std::filesystem::path& root,
                                                    std::string_view query);

// The advisory memory review appended to a completion's reply: empty, a
// block beginning with two line feeds, or the skipped text.
std::string mission_closeout_review_text(const std::filesystem::path& root, std::string_view mission_id);

struct PendingConductorMission {
  std::string campaign_title;
  std::string mission_name;
};
// The mission a running campaign is about to take (unclaimed, expired, or
// claimed by the campaign's conductor); none when no campaign is starting.
// A live claim of any other session, the caller's included, leaves the
// campaign alone.
std::optional<PendingConductorMission> conductor_pending_dispatch(const std::filesystem::path& root);
// The refusal `Dispatch` answers with.
std::string conductor_dispatch_refusal(const PendingConductorMission& pending);

}  // namespace mossvane
