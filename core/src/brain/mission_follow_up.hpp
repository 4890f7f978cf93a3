// What a campaign does next once one of its missions is completed, shared by
// the MissionComplete tool and the headless `mission complete` so that both
// move the campaign the same way.
//
// A running or paused campaign, or a planning one that runs by itself, gets
// the conductor's next step; a planning campaign the operator drives is
// reviewed and shipped when that was its last open mission. A failed ship
// pauses the campaign with a retry reason; nothing here is an error of the
// completion itself.
//
// Threads: the caller's (a tool thread or the command line); takes the
// brain write lock re-entrantly for the ship.
// Failures: logged to standard error with "[mossvane] " and reported in the
// result, never returned as an error.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brain/campaign_advance.hpp"

namespace mossvane {

struct MissionFollowUp {
  enum class Kind : std::uint8_t { None, Advanced, Shipped, Failed };
  Kind kind = Kind::None;
  CampaignAdvance advance;  // Advanced
  std::string text;         // Shipped: the ship's text; Failed: the error
};

MissionFollowUp follow_up_completed_mission(const std::filesystem::path& root, std::string_view mission_id,
                                            std::string_view campaign_id);

}  // namespace mossvane
