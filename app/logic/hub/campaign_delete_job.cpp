/*
 * Deletes a campaign through delete_campaign and turns the result into one outcome: either an
 * error text, or the mission count and worktree summary. The in-flight check comes first, so a
 * refused call deletes nothing.
 */
#include "hub/campaign_delete_job.hpp"

#include <algorithm>

#include "brain/campaign_dispatch.hpp"
#include "brain/quest_store.hpp"
#include "git/mission_worktrees.hpp"

namespace mossvane {

CampaignDeletion delete_campaign_now(const std::filesystem::path& root, const std::string& campaign_id,
                                     const std::vector<std::string>& in_flight) {
  CampaignDeletion out;
  // With nothing in flight there is nothing to match, so the quests are not read.
  if (!in_flight.empty()) {
    for (const Quest& q : list_quests(root)) {
      if (q.campaign_id != campaign_id) continue;
      if (std::find(in_flight.begin(), in_flight.end(), q.id) != in_flight.end()) {
        out.error = "stop its running missions first.";
        return out;
      }
    }
  }
  Result<DeletedCampaign> deleted = delete_campaign(root, campaign_id);
  if (!deleted) {
    out.error = deleted.error().text();
    return out;
  }
  out.missions_deleted = deleted->missions_deleted;
  out.worktree_summary = worktree_cleanup_summary(deleted->tidy);
  return out;
}

}  // namespace mossvane
