// The one state a campaign shows wherever it appears (the chat's campaign
// card, the chat's mission strip, the Campaigns list, the board): either it
// is driving (a run of one of its missions is in flight, or the conductor's
// step for it is on its way), or it waits, and then the reason is shown
// with the control that moves it on. The store's record comes into it, so
// what "campaigns.json" says and what the window says cannot part; the
// record itself is brought in line when a workspace opens
// (`reconcile_campaigns_on_open`), since nothing of the closed window runs
// any more.
//
// Threads: `campaign_display_state` is pure (any thread);
// `reconcile_campaigns_on_open` is for a worker thread (it takes the brain
// write lock). Nothing fails: a store that cannot be read or locked is left
// as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/campaign.hpp"

namespace mossvane {

enum class CampaignPhase : std::uint8_t { Driving, Waiting, Review, Shipping, Done, Aborted };

// The control that moves a waiting campaign on: the card's, the list's and
// the strip's button.
enum class CampaignControl : std::uint8_t { None, Start, Resume, Ship };

// What is going on for the campaign now, as the window knows it.
struct CampaignActivity {
  bool run_in_flight = false;      // a run of one of its missions is going
  bool conducted = false;          // it is the conductor's active campaign
  bool conductor_working = false;  // the conductor's step for it is on its way
  bool shipping = false;           // its ship (gate, merge or commit) runs
  bool question = false;           // a question of its run waits for the operator
};

struct CampaignDisplayCounts {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t blocked = 0;
};

struct CampaignDisplay {
  CampaignPhase phase = CampaignPhase::Waiting;
  std::string word;    // the chip: "driving now", "waiting", "ready for review", ...
  std::string reason;  // waiting: why, in plain words, with what to press
  CampaignControl control = CampaignControl::None;
  bool operator==(const CampaignDisplay&) const = default;
};

inline constexpr std::string_view kClosedWhileRunning = "Mossvane closed while it ran";

// What a campaign's card and its row in the Campaigns list say about its
// last ship that failed, under the button that started it.
std::string campaign_ship_failure_text(std::string_view error);

CampaignDisplay campaign_display_state(const Campaign& campaign, const CampaignDisplayCounts& counts,
                                       const CampaignActivity& activity);

// The counts of the missions whose `campaignId` is `campaign_id`.
CampaignDisplayCounts campaign_mission_counts(const std::vector<Quest>& missions,
                                              std::string_view campaign_id);

// The button word of a control ("Start", "Resume", "Ship"; empty for none).
std::string_view campaign_control_word(CampaignControl control);

// When a workspace opens, no run of an earlier window is in flight: a
// campaign recorded "running" other than `resumed` (the one the restart
// continues) is paused with `kClosedWhileRunning`, and one whose every
// mission is done waits for review. The claims that runs of the closed
// window held on those campaigns' missions (and on `resumed`'s) are
// dropped. The ids it changed, in store order.
std::vector<std::string> reconcile_campaigns_on_open(const std::filesystem::path& root,
                                                     const std::optional<std::string>& resumed);

}  // namespace mossvane
