/*
 * Reduces a campaign's record, its mission counts and the current activity to one phase with a
 * word, a reason and a button. campaign_display_state takes the first rule that matches, so the
 * order of its checks is its priority list. campaign_mission_counts supplies the numbers for that
 * kind of decision and also for reconcile_campaigns_on_open, which corrects the stored records
 * under the brain write lock: campaigns first, then the claims on their missions.
 */
#include "brain/campaign_display.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/quest_store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

CampaignDisplay waiting(std::string word, std::string reason, CampaignControl control) {
  return {CampaignPhase::Waiting, std::move(word), std::move(reason), control};
}

}  // namespace

CampaignDisplay campaign_display_state(const Campaign& c, const CampaignDisplayCounts& n,
                                       const CampaignActivity& a) {
  // These states are settled by the record, so a run still in flight can't make a done or aborted
  // campaign look busy. The switch has no default: a state added to the enum without a case would
  // drop through to the rules for unfinished campaigns.
  switch (c.status) {
    case CampaignState::Aborted:
      return {CampaignPhase::Aborted, "aborted", {}, CampaignControl::None};
    case CampaignState::Done:
      return {CampaignPhase::Done, "done", {}, CampaignControl::None};
    case CampaignState::Promoting:
      return {CampaignPhase::Shipping, "shipping", {}, CampaignControl::None};
    case CampaignState::ReadyForReview:
      // While the ship runs, the Ship button is withdrawn so that it isn't offered a second time.
      if (a.shipping) return {CampaignPhase::Shipping, "shipping", {}, CampaignControl::None};
      return {CampaignPhase::Review, "ready for review",
              "Every mission is done. Review the work, then ship it.", CampaignControl::Ship};
    case CampaignState::Planning:
    case CampaignState::Running:
    case CampaignState::Paused:
      break;
  }
  // This has to come before the "every mission is done" check, because 0 done of 0 would pass it.
  if (n.total == 0) {
    return waiting("no missions", "It has no missions, so it cannot start. Delete it and plan it again.",
                   CampaignControl::None);
  }
  // A run that asks something is still in flight, so testing this after the next rule would show
  // "driving now" and hide the question.
  if (a.question) {
    return waiting("needs your answer", "A question waits for your answer in its conversation.",
                   CampaignControl::None);
  }
  if (a.run_in_flight || (a.conducted && a.conductor_working)) {
    return {CampaignPhase::Driving, "driving now", {}, CampaignControl::None};
  }
  // Reached when the record was never moved on to review, whichever of the three open states it
  // holds.
  if (n.done >= n.total) {
    return waiting("waiting", "Every mission is done. Press Resume to close it off for review.",
                   CampaignControl::Resume);
  }
  // Comes ahead of planning and paused: a paused campaign with 1 of 2 missions blocked shows
  // "blocked", since that is what needs sorting out first.
  if (n.blocked > 0) {
    return waiting("blocked",
                   fmt::format("{} mission{} blocked. Sort {} out on the board, then press Resume.",
                               n.blocked, n.blocked == 1 ? " is" : "s are", n.blocked == 1 ? "it" : "them"),
                   CampaignControl::Resume);
  }
  if (c.status == CampaignState::Planning) {
    return waiting("not started", "Press Start to run its missions.", CampaignControl::Start);
  }
  if (c.status == CampaignState::Paused) {
    // A missing or blank reason becomes "Paused". The text is copied into `why` within this
    // statement, while the temporary string that value_or returns still exists.
    std::string why(trim_unicode(c.paused_reason.value_or(std::string())));
    if (why.empty()) why = "Paused";
    if (!why.ends_with('.')) why += '.';
    return waiting("paused", why + " Press Resume to go on.", CampaignControl::Resume);
  }
  // Only a campaign recorded as running gets this far, so what remains is whether the conductor
  // holds it.
  if (a.conducted) {
    return waiting("stalled", "No mission of it is running now. Press Resume to run the next one.",
                   CampaignControl::Resume);
  }
  return waiting("stopped", "Nothing runs it now. Press Resume to go on.", CampaignControl::Resume);
}

CampaignDisplayCounts campaign_mission_counts(const std::vector<Quest>& missions,
                                              std::string_view campaign_id) {
  CampaignDisplayCounts n;
  for (const Quest& q : missions) {
    // Ids must match in full, so "qst_ab" adds nothing to "qst_a", and a mission without a
    // campaign is skipped too.
    if (q.campaign_id != campaign_id) continue;
    ++n.total;
    if (q.status == QuestStatus::Completed) ++n.done;
    if (q.status == QuestStatus::Blocked) ++n.blocked;
  }
  return n;
}

std::string campaign_ship_failure_text(std::string_view error) {
  std::string text = "Couldn't ship: " + std::string(trim_unicode(error));
  if (!text.ends_with('.')) text += '.';
  return text;
}

std::string_view campaign_control_word(CampaignControl control) {
  switch (control) {
    case CampaignControl::Start:
      return "Start";
    case CampaignControl::Resume:
      return "Resume";
    case CampaignControl::Ship:
      return "Ship";
    case CampaignControl::None:
      break;
  }
  return {};
}

std::vector<std::string> reconcile_campaigns_on_open(const fs::path& root,
                                                     const std::optional<std::string>& resumed) {
  std::vector<std::string> changed;
  // The lock is held until the function returns, so no other holder can write between the loads
  // and the saves below.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return changed;
  // A store that does not read is left for its own repair, never saved over.
  Result<std::vector<Campaign>> campaigns = load_campaigns_checked(root);
  if (!campaigns) return changed;
  const std::vector<Quest> missions = list_quests(root);
  for (Campaign& c : *campaigns) {
    if (c.status != CampaignState::Running || (resumed && *resumed == c.id)) continue;
    const CampaignDisplayCounts n = campaign_mission_counts(missions, c.id);
    // A campaign without missions is paused, not sent to review; 0 of 0 would otherwise count as
    // complete.
    if (n.total > 0 && n.done >= n.total) {
      c.status = CampaignState::ReadyForReview;
      c.paused_reason.reset();
    } else {
      c.status = CampaignState::Paused;
      c.paused_reason = std::string(kClosedWhileRunning);
    }
    changed.push_back(c.id);
  }
  // If the save fails, no campaign was changed on disk. Clearing the list reports that, and also
  // keeps the claims of these campaigns in place, since `ended` is copied from it.
  if (!changed.empty() && !save_campaigns(root, *campaigns)) changed.clear();
  // The runs that claimed these campaigns' missions ended with the window:
  // their claims would refuse the next run for the rest of their lease, and
  // Resume would move nothing.
  std::vector<std::string> ended = changed;
  // The resumed campaign keeps its status but loses its old claims, or its next run would be
  // refused as well.
  if (resumed) ended.push_back(*resumed);
  // A mission store that does not read is left for its own repair.
  if (!ended.empty() && quest_store_writable(root)) {
    QuestStoreFile store = load_quest_store(root);
    bool released = false;
    for (Quest& q : store.quests) {
      // A completed mission keeps its claim, as it won't be run again by a resume.
      if (!q.claim || !q.campaign_id || q.status == QuestStatus::Completed) continue;
      if (std::find(ended.begin(), ended.end(), *q.campaign_id) == ended.end()) continue;
      q.claim.reset();
      q.event_log.push_back(MissionEvent{now_rfc3339(), "released", std::string(kClosedWhileRunning), {}});
      released = true;
    }
    // The store is written only if a claim was dropped. The outcome is ignored because the
    // campaign changes are already saved and stay reported either way.
    if (released) (void)save_quest_store(root, store);
  }
  return changed;
}

}  // namespace mossvane
