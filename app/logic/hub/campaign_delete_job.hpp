// Deleting a campaign with its missions and tidying its worktrees, as the
// panel actions report it.
//
// Threads: a worker (it writes the brain and runs git). Failures are the
// outcome's `error` text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mossvane {

struct CampaignDeletion {
  std::optional<std::string> error;
  std::uint64_t missions_deleted = 0;
  std::optional<std::string> worktree_summary;  // none when no worktree was touched
};

// A campaign with one of its missions among `in_flight` (an agent runs it
// or its merge-back is pending) is refused: deleting it would pull the
// records from under the agent.
CampaignDeletion delete_campaign_now(const std::filesystem::path& root, const std::string& campaign_id,
                                     const std::vector<std::string>& in_flight = {});

}  // namespace mossvane
