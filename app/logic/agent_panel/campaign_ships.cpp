/*
 * Takes a request to ship a campaign from the ask to its result, and holds back other campaign
 * work meanwhile. A request waits in ship_queue while an agent run is active; otherwise its id
 * enters ships_in_flight, a panel job looks the campaign up, and a runtime job does the shipping
 * and is given a sender for its result. Applying that result, or failing to start, takes the id
 * out again. conductor_head releases the queue one entry per call and returns false while either
 * container holds anything.
 */
#include "agent_panel/campaign_ships.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agent_panel/campaign_scheduler.hpp"
#include "agent_panel/campaign_start.hpp"
#include "agent_panel/panel_updates.hpp"
#include "agent_panel/prompt_queue.hpp"
#include "base/path_identity.hpp"
#include "brain/campaign.hpp"
#include "run/phone_notify.hpp"
#include "widgets/panel_text.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Compares only the id, so a campaign already waiting counts as queued even if the new ask has a
// different hand_to_agent value.
bool ship_queued(const AgentPanel& panel, const std::string& campaign_id) {
  return std::any_of(panel.ship_queue.begin(), panel.ship_queue.end(),
                     [&](const auto& entry) { return entry.first == campaign_id; });
}

// Undoes the in-flight mark when no job will run to report a result. Without the erase, the
// campaign would refuse further asks and keep conductor_head's gate shut.
void ship_not_started(AgentPanel& panel, const std::string& campaign_id, const std::string& title) {
  panel.ships_in_flight.erase(campaign_id);
  panel.ship_failures[campaign_id] = "the ship job could not be started.";
  post_message(panel, TurnRole::Error,
               fmt::format("Could not ship campaign \"{}\" ({}): the ship job could not be started.", title,
                           campaign_id));
}

// The lookup's answer on the interface thread: the note, then the ship job.
void start_ship_job(AgentPanel& panel, const PanelGui& gui, const fs::path& root, const Campaign& campaign,
                    bool hand_to_agent) {
  post_message(panel, TurnRole::Note,
               fmt::format("Shipping campaign \"{}\". The board card shows Shipping\xE2\x80\xA6 until it "
                           "finishes.",
                           campaign.title));
  // The job owns copies of what it needs plus the result sender, so the worker never reaches into
  // the panel.
  CampaignShipJob job;
  job.workspace = root;
  job.campaign_id = campaign.id;
  job.workspace_name = workspace_display_name(panel);
  job.campaign_title = campaign.title;
  job.flag = hand_to_agent;
  job.results = panel.ship_results.sender;
  AgentRuntime& runtime = ensure_agent_runtime(panel);
  std::shared_ptr<Waker> waker = gui.waker ? gui.waker : runtime.shared_waker();
  // The lambda is mutable because the job is moved out of its capture. The repaint request comes
  // after the job returns, so a result sent during the run is already there when the interface
  // wakes.
  const bool spawned = runtime.spawn([job = std::move(job), waker](std::stop_token) mutable {
    run_campaign_ship_job(std::move(job));
    if (waker) waker->request_repaint();
  });
  if (!spawned) ship_not_started(panel, campaign.id, campaign.title);
}

}  // namespace

void enqueue_campaign_ship(AgentPanel& panel, const fs::path& root, const PanelGui& gui,
                           const std::string& campaign_id, bool hand_to_agent) {
  // One ship per campaign: a repeated ask is dropped silently, whether the first is running or
  // still waiting.
  if (panel.ships_in_flight.count(campaign_id) || ship_queued(panel, campaign_id)) return;
  if (any_agent_run_active(panel)) {
    panel.ship_queue.emplace_back(campaign_id, hand_to_agent);
    post_message(panel, TurnRole::Note, std::string(kShipQueuedNote));
    return;
  }
  // Held from the ask on, so that a second ask while the store is read is
  // not a second ship.
  panel.ships_in_flight.insert(campaign_id);
  // A new attempt clears the reason left by the previous one.
  panel.ship_failures.erase(campaign_id);
  const bool posted = post_panel_job(panel, gui, [root, campaign_id, hand_to_agent]() -> PanelUpdate {
    // The store is read inside the job; the closure it returns carries the answer back and is the
    // part that changes the panel.
    std::optional<Campaign> campaign = find_campaign(root, campaign_id);
    return [root, campaign_id, hand_to_agent, campaign = std::move(campaign)](AgentPanel& panel,
                                                                              const PanelGui& gui) {
      if (!campaign) {
        panel.ships_in_flight.erase(campaign_id);
        panel.ship_failures[campaign_id] = "the campaign no longer exists.";
        post_message(panel, TurnRole::Error, fmt::format("Campaign `{}` no longer exists.", campaign_id));
        return;
      }
      // Already finished or aborted, perhaps while the request was waiting: there is nothing to
      // ship, so the mark is released with no message and no failure entry.
      if (campaign->status == CampaignState::Done || campaign->status == CampaignState::Aborted) {
        panel.ships_in_flight.erase(campaign_id);
        return;
      }
      start_ship_job(panel, gui, root, *campaign, hand_to_agent);
    };
  });
  // The campaign was never read here, so its id stands in for the title.
  if (!posted) ship_not_started(panel, campaign_id, campaign_id);
}

// Covers running and waiting ships alike: with "c" in flight and "a" queued, the result is "a",
// "c".
std::vector<std::string> queued_ship_campaign_ids(const AgentPanel& panel) {
  std::vector<std::string> ids(panel.ships_in_flight.begin(), panel.ships_in_flight.end());
  for (const auto& [campaign_id, hand_to_agent] : panel.ship_queue) ids.push_back(campaign_id);
  std::sort(ids.begin(), ids.end());
  // std::unique removes only adjacent repeats, hence the sort before it.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The id fills both {0} places, and the error text goes verbatim inside the fenced block.
std::string ship_fix_up_prompt(std::string_view campaign_id, std::string_view title, std::string_view error) {
  return fmt::format(
      "Campaign `{0}` (\"{1}\") failed to ship via the deterministic Commit/Merge path. Failure "
      "payload:\n\n```\n{2}\n```\n\nCampaign status was restored to ReadyForReview. Resolve merge "
      "conflicts in the kept integration worktree if present, or fix the verification gate with a command "
      "that exists in THIS repo (do not assume scripts/ci.sh), then call "
      "CampaignPromote(campaign_id=\"{0}\", "
      "verify_command optional). On success the campaign is marked Done automatically \xE2\x80\x94 do not "
      "call CampaignReviewComplete. Do not invent a second merge if bytes are already on main.",
      campaign_id, title, error);
}

bool apply_campaign_ship_result(AgentPanel& panel, CampaignShipResult result) {
  // Done first for success and failure alike, so that the campaign can be asked for again.
  panel.ships_in_flight.erase(result.campaign_id);
  if (result.failed) {
    panel.ship_failures[result.campaign_id] = result.text;
    panel.board_dirty = true;
    post_message(panel, TurnRole::Error,
                 fmt::format("Could not ship campaign \"{}\" ({}): {}", result.campaign_title,
                             result.campaign_id, result.text));
    send_phone_notification(panel.phone_notify, PhoneNotificationKind::Attention,
                            result.workspace_name + " \xE2\x80\x94 campaign needs attention",
                            result.campaign_title + " was not closed: " + result.text, false);
    // flag is the hand_to_agent choice made at the ask; only then does the failure also become a
    // prompt for the agent.
    if (result.flag) {
      submit_or_queue_prompt(panel, fmt::format("Ship failed \xE2\x80\x94 campaign `{}`", result.campaign_id),
                             ship_fix_up_prompt(result.campaign_id, result.campaign_title, result.text));
    }
    return true;
  }
  panel.ship_failures.erase(result.campaign_id);
  Transcript& transcript = panel.session.transcript;
  // Removes this campaign's cards from the transcript, calling edit only on entries that match.
  for (std::size_t i = 0; i < transcript.size(); ++i) {
    if (transcript[i].campaign_card && transcript[i].campaign_card->id == result.campaign_id)
      transcript.edit(i).campaign_card.reset();
  }
  post_message(panel, TurnRole::Assistant, fmt::format("{} ({})", result.text, result.campaign_id));
  notify_phone_status(panel.phone_notify, PhoneNotificationKind::Completion,
                      result.workspace_name + " \xE2\x80\x94 campaign shipped",
                      result.campaign_title + " is now Done.");
  panel.board_dirty = true;
  panel.attention_cache = {};
  return true;
}

// Returns true when the caller may go on with conductor work, false when this pass must stop here.
bool conductor_head(AgentPanel& panel, const std::optional<fs::path>& root, const PanelGui& gui) {
  const bool kickoff = panel.session.pending_kickoff.has_value();
  const bool dispatch = panel.session.pending_dispatch.has_value();
  // 1. The released ship.
  if (!any_agent_run_active(panel) && !kickoff && !dispatch && !panel.ship_queue.empty()) {
    auto [campaign_id, hand_to_agent] = std::move(panel.ship_queue.front());
    // Popped before the enqueue call, which would otherwise find the id still queued and return at
    // once. If the ship gets under way, its in-flight mark makes the gate below return false in
    // this same call.
    panel.ship_queue.pop_front();
    if (root) enqueue_campaign_ship(panel, *root, gui, campaign_id, hand_to_agent);
  }
  // 2. The gate.
  if (panel.session.running || kickoff || dispatch || !panel.ships_in_flight.empty() ||
      !panel.ship_queue.empty() || !root)
    return false;
  // 3. The restart resume, only in the workspace it was armed for.
  if (!panel.active_campaign && panel.restart_resume_campaign &&
      same_path(panel.restart_resume_campaign->first, *root)) {
    // Copied because the reset below destroys the pair that holds it.
    const std::string campaign_id = panel.restart_resume_campaign->second;
    if (start_campaign(panel, gui, *root, campaign_id, false, kRestartResumeWhat)) {
      // Disarmed only once start_campaign succeeds; after a refusal the resume stays armed and a
      // later call tries again.
      panel.restart_resume_campaign.reset();
      (void)post_panel_job(panel, gui, [root = *root, campaign_id]() -> PanelUpdate {
        // Read again only for the note's title, falling back to the id if the campaign is not
        // found.
        const std::optional<Campaign> campaign = find_campaign(root, campaign_id);
        const std::string title = ellipsize_middle(campaign ? campaign->title : campaign_id, 80);
        return [title](AgentPanel& panel, const PanelGui&) {
          post_message(
              panel, TurnRole::Note,
              fmt::format("Restart-resume campaign \"{}\" admitted by traffic control; the conductor "
                          "will start it on the next idle tick.",
                          title));
        };
      });
      return false;
    }
  }
  return true;
}

}  // namespace mossvane
