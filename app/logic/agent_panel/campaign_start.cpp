/*
 * Chooses a campaign that still has work, settles whether its missions run in worktrees or in the
 * checkout, and hands it to the conductor. The operator's tick on a card comes first, then what an
 * earlier start stored in the panel's two campaign sets, then the worktree switch. A start is
 * checked for admission on the calling thread; the store work then runs on a job, and the update
 * it returns changes the panel. The conductor therefore sees the campaign only after its record
 * and missions are ready.
 */
#include "agent_panel/campaign_start.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/traffic.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_dispatch.hpp"
#include "brain/campaign_draft.hpp"
#include "brain/quest_store.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// A campaign in review or done is not startable, even when one of its missions is still open.
bool campaign_has_work(const Campaign& campaign) {
  return campaign.status == CampaignState::Planning || campaign.status == CampaignState::Running ||
         campaign.status == CampaignState::Paused;
}

}  // namespace

// Failed and blocked missions count as open, which lets a stalled campaign be picked and its
// missions reopened. The list may hold other campaigns' missions, and a campaign with none yields
// false.
bool campaign_has_open_missions(const Campaign& campaign, const std::vector<Quest>& quests) {
  return campaign_has_work(campaign) && std::any_of(quests.begin(), quests.end(), [&](const Quest& q) {
           return q.campaign_id == campaign.id && q.status != QuestStatus::Completed;
         });
}

std::optional<CampaignChoice> pick_campaign_to_run(const fs::path& root) {
  const std::vector<Campaign> campaigns = load_campaigns_newest_first(root);
  if (campaigns.empty()) return std::nullopt;
  // The missions are read once and shared by all the campaigns checked below.
  const std::vector<Quest> quests = list_quests(root);
  for (const Campaign& campaign : campaigns) {
    if (campaign_has_open_missions(campaign, quests)) return CampaignChoice{campaign.id, campaign.title};
  }
  return std::nullopt;
}

// An id that is unknown or has no work left is not an error; the newest campaign with work is
// taken instead. "  c_old " finds `c_old`, while the title "Old" matches no id and falls back.
// Callers should use the returned id, not the reference.
std::optional<CampaignChoice> choose_campaign(const fs::path& root, std::string_view reference) {
  const std::string_view id = trim_unicode(reference);
  if (!id.empty()) {
    if (std::optional<Campaign> named = find_campaign(root, id);
        named && campaign_has_open_missions(*named, list_campaign_missions(root, id))) {
      return CampaignChoice{named->id, named->title};
    }
  }
  return pick_campaign_to_run(root);
}

namespace {

// The card's tick on the campaign not yet started, or none.
std::optional<bool> campaign_isolation_tick(const AgentPanel& panel, const std::string& campaign_id) {
  // A tick of false is an answer too, so a missing entry must stay distinct from it.
  const auto tick = panel.campaign_isolation_ticks.find(campaign_id);
  if (tick == panel.campaign_isolation_ticks.end()) return std::nullopt;
  return tick->second;
}

}  // namespace

std::optional<bool> campaign_isolation_choice(const AgentPanel& panel, const std::string& campaign_id) {
  if (std::optional<bool> tick = campaign_isolation_tick(panel, campaign_id)) return tick;
  if (panel.worktree_campaigns.contains(campaign_id)) return true;
  if (panel.checkout_campaigns.contains(campaign_id)) return false;
  return std::nullopt;
}

bool campaign_isolation_shown(const AgentPanel& panel, const std::string& campaign_id) {
  return campaign_isolation_choice(panel, campaign_id).value_or(panel.worktree_isolation);
}

// Later loops overwrite earlier ones, which gives the same precedence as
// `campaign_isolation_choice`: an id in the checkout set but ticked true comes out true. Change
// the two together.
std::map<std::string, bool> campaign_isolation_choices(const AgentPanel& panel) {
  std::map<std::string, bool> out;
  for (const std::string& id : panel.checkout_campaigns) out[id] = false;
  for (const std::string& id : panel.worktree_campaigns) out[id] = true;
  for (const auto& [id, isolated] : panel.campaign_isolation_ticks) out[id] = isolated;
  return out;
}

namespace {

CampaignApproach approach_of(bool isolated) {
  return isolated ? CampaignApproach::Isolated : CampaignApproach::Serial;
}

}  // namespace

void set_campaign_isolation(AgentPanel& panel, const PanelGui& gui, const std::optional<fs::path>& root,
                            const std::string& campaign_id, bool isolated) {
  // The panel takes the tick at once, so the card and a start pressed right away see it before the
  // record is written. Without a workspace it stays in the panel only.
  panel.campaign_isolation_ticks[campaign_id] = isolated;
  panel.board_dirty = true;
  if (!root) return;
  (void)post_panel_job(panel, gui, [root = *root, campaign_id, isolated]() -> PanelUpdate {
    (void)update_campaign(root, campaign_id, [isolated](Campaign& c) { c.approach = approach_of(isolated); });
    // The board is marked again because it may have been redrawn before the record was written.
    return [](AgentPanel& panel, const PanelGui&) { panel.board_dirty = true; };
  });
}

bool start_campaign(AgentPanel& panel, const PanelGui& gui, const fs::path& root,
                    const std::string& campaign_id, bool reopen, std::string_view label) {
  // The operator's tick on this campaign's card, when there is one, is the
  // campaign's approach; else the record's, else the switch's.
  const std::optional<bool> ticked = campaign_isolation_tick(panel, campaign_id);
  const bool isolated = ticked.value_or(panel.worktree_isolation);
  if (const std::optional<DeferReason> reason =
          admission_defer_reason(panel, run_request::CampaignMission{campaign_id, "", isolated})) {
    // Nothing has been posted or changed yet, the tick included, so the caller can simply try
    // again later.
    note_deferred_run(panel, label, *reason);
    return false;
  }
  // The store steps wait for the brain write lock, so they run on a job;
  // the conductor sees the campaign only once they are done.
  return post_panel_job(panel, gui, [root, campaign_id, reopen, isolated, ticked]() -> PanelUpdate {
    // Checked before anything is written, so a campaign without missions keeps its record and the
    // active campaign stays as it was. The title falls back to the id when the record is gone.
    if (list_campaign_missions(root, campaign_id).empty()) {
      const std::optional<Campaign> campaign = find_campaign(root, campaign_id);
      const std::string title = campaign ? campaign->title : campaign_id;
      return [title](AgentPanel& panel, const PanelGui&) {
        post_message(panel, TurnRole::Error,
                     fmt::format("Campaign \"{}\" has no missions, so it cannot start. Open Campaigns "
                                 "to delete it, then create the plan again.",
                                 title));
      };
    }
    // Both are best effort: the campaign starts all the same.
    if (ticked)
      (void)update_campaign(root, campaign_id, [&](Campaign& c) { c.approach = approach_of(*ticked); });
    // An approach already on record wins over the one passed in: recorded Serial with the switch
    // on stays Serial. That is why a tick has to be written first, or it would lose to an older
    // record.
    const Result<CampaignApproach> approach =
        settle_campaign_approach(root, campaign_id, approach_of(isolated));
    // Failed and blocked missions become active again; completed ones stay completed.
    if (reopen) reopen_stalled_campaign_missions(root, campaign_id);
    // A campaign goes on the way its missions have run (in worktrees after
    // the operator's answer for it, say), whatever the switch says now.
    const std::optional<CampaignApproach> kept =
        approach ? std::optional<CampaignApproach>(*approach) : std::nullopt;
    return [campaign_id, kept](AgentPanel& panel, const PanelGui&) {
      // When the approach could not be settled, the sets keep what they had and the campaign still
      // starts. Otherwise the id goes into one set and out of the other, so it is never in both.
      if (kept) {
        const bool in_worktrees = *kept == CampaignApproach::Isolated;
        (in_worktrees ? panel.worktree_campaigns : panel.checkout_campaigns).insert(campaign_id);
        (in_worktrees ? panel.checkout_campaigns : panel.worktree_campaigns).erase(campaign_id);
      }
      // The tick has done its work; left in place it would go on overriding the record at later
      // starts.
      panel.campaign_isolation_ticks.erase(campaign_id);
      panel.active_campaign = campaign_id;
      panel.foreground_mission.reset();
      // A new start decides afresh: its first mission is judged as a new
      // dispatch, and a main checkout holding changes is asked about again.
      panel.last_dispatched_mission.reset();
      panel.main_checkout_allowed.reset();
    };
  });
}

SlashCommandServices chat_campaign_services(const PanelGui& gui) {
  SlashCommandServices services;
  services.choose_campaign = [](const fs::path& root, std::string_view reference) {
    return choose_campaign(root, reference);
  };
  // `gui` is captured by value because the service is called after this function has returned. A
  // start from the chat passes `reopen` as true, so it also revives stalled missions.
  services.start_campaign = [gui](AgentPanel& panel, const fs::path& root, const std::string& campaign_id,
                                  std::string_view label) {
    return start_campaign(panel, gui, root, campaign_id, true, label);
  };
  return services;
}

}  // namespace mossvane
