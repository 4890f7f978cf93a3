/*
 * Settles what happens to a campaign after one of its missions completes: find the campaign, let
 * its status pick between the conductor's next step and a ship attempt, and leave the result at
 * Kind::None when the campaign is unknown or in another state.
 */
#include "brain/mission_follow_up.hpp"

#include "base/log.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_ship.hpp"

namespace mossvane {

MissionFollowUp follow_up_completed_mission(const std::filesystem::path& root, std::string_view mission_id,
                                            std::string_view campaign_id) {
  MissionFollowUp out;
  const std::optional<Campaign> campaign = find_campaign(root, campaign_id);
  if (!campaign) return out;
  const CampaignState status = campaign->status;
  if (status == CampaignState::Running || status == CampaignState::Paused ||
      (status == CampaignState::Planning && campaign->auto_run)) {
    out.kind = MissionFollowUp::Kind::Advanced;
    out.advance = advance_campaign(root, campaign_id);
    // The kind stays Advanced even when the campaign stopped; the caller reads the reason from
    // `advance`.
    if (out.advance.kind == CampaignAdvance::Kind::Stopped)
      logf(LogPrefix::Mossvane, "campaign {} did not advance: {}", campaign_id, out.advance.reason);
    return out;
  }
  if (status != CampaignState::Planning) return out;
  Result<std::optional<std::string>> shipped = finish_campaign_after_mission(root, mission_id);
  if (!shipped) {
    out.kind = MissionFollowUp::Kind::Failed;
    out.text = shipped.error().text();
    logf(LogPrefix::Mossvane, "campaign {} follow-up after mission {} failed: {}", campaign_id, mission_id,
         out.text);
    pause_after_failed_advance(root, mission_id, std::string(campaign_id), out.text);
    return out;
  }
  // An empty optional is a success without a ship, so the kind stays None.
  if (*shipped) {
    out.kind = MissionFollowUp::Kind::Shipped;
    out.text = std::move(**shipped);
  }
  return out;
}

}  // namespace mossvane
