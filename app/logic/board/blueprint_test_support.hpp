// Missions and campaigns for the blueprint canvas's logic and view tests:
// only what the canvas reads (ids, names, campaign, creation order, state).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "brain/campaign.hpp"
#include "brain/quest.hpp"

namespace mossvane::testing {

inline Quest blueprint_mission(std::string id, std::optional<std::string> campaign, std::string created) {
  Quest q;
  q.id = std::move(id);
  q.name = "Mission " + q.id;
  q.campaign_id = std::move(campaign);
  q.created_at = std::move(created);
  return q;
}

inline Campaign blueprint_campaign(std::string id, CampaignState status) {
  Campaign c;
  c.id = std::move(id);
  c.title = "Campaign " + c.id;
  c.status = status;
  c.created_at = "2025-01-01T00:00:00.000Z";
  return c;
}

}  // namespace mossvane::testing
