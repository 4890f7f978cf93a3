#include "hub/campaign_delete_job.hpp"

#include "brain/campaign_dispatch.hpp"
#include "git/mission_worktrees.hpp"

namespace mossvane {

CampaignDeletion delete_campaign_now(const std::filesystem::path& root, const std::string& campaign_id) {
  CampaignDeletion out;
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
