/*
 * Decides from stored missions and the conductor's state what a campaign may run next, and keeps
 * the records those decisions rest on. Missions are first filtered by status and dependencies,
 * then the plan labels each remaining one against the merges, runs, retries and blocks in
 * progress. Repair attempts are logged as mission events, and the verdict on an unfinished mission
 * reads those same events back, so both sides must agree on the event kind and the "no-change"
 * mark. The rest settles campaign fields, picks routes, labels and agents, and deletes a campaign
 * along with what refers to its missions.
 */
#include "brain/campaign_dispatch.hpp"

#include <algorithm>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/campaign_ship.hpp"
#include "brain/missions.hpp"
#include "brain/quest_store.hpp"
#include "brain/recommend.hpp"
#include "memory/edges.hpp"
#include "roster/agent_classes.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// A route of nothing but white space is treated as unset, so it neither wins an override nor gets
// stored.
bool counts(const std::optional<std::string>& route) { return route && !trim_unicode(*route).empty(); }

}  // namespace

std::string_view dispatch_label(DispatchDecision::Kind kind) {
  switch (kind) {
    case DispatchDecision::Kind::Ready:
      return "ready";
    case DispatchDecision::Kind::Running:
      return "running";
    case DispatchDecision::Kind::PendingMerge:
      return "pending merge";
    case DispatchDecision::Kind::WaitingDependency:
      return "waiting dependency";
    case DispatchDecision::Kind::WaitingCapacity:
      return "waiting capacity";
    case DispatchDecision::Kind::RetryPending:
      return "retry pending";
    case DispatchDecision::Kind::Blocked:
      return "blocked";
  }
  // Reached only for a value outside the enumerators. Without a default case in the switch, the
  // compiler can warn when a new kind has no label.
  return "ready";
}

std::string_view to_string(RouteOverrideSource source) {
  switch (source) {
    case RouteOverrideSource::Mission:
      return "mission";
    case RouteOverrideSource::Campaign:
      return "campaign";
    case RouteOverrideSource::Agent:
      return "agent";
    case RouteOverrideSource::App:
      return "app";
  }
  return "app";
}

// Gathers the campaign's missions of every status first, because a dependency has to be looked up
// among the finished and failed ones too. The pointers refer into `all`, which stays unchanged
// meanwhile.
std::vector<Quest> list_runnable_campaign_missions(const std::vector<Quest>& all, std::string_view campaign_id) {
  std::vector<const Quest*> missions;
  for (const Quest& quest : all) {
    if (quest.campaign_id && *quest.campaign_id == campaign_id) missions.push_back(&quest);
  }
  std::vector<Quest> out;
  for (const Quest* quest : missions) {
    if (quest->status != QuestStatus::Active) continue;
    const bool waiting =
        std::any_of(quest->depends_on.begin(), quest->depends_on.end(), [&](const std::string& dep) {
          // Anything short of Completed holds the mission back, Failed included: if C depends on A
          // (Completed) and B (Failed), C waits until B is reopened and completed. A mission that
          // depends on itself never becomes runnable.
          return std::any_of(missions.begin(), missions.end(), [&](const Quest* q) {
            return q->id == dep && q->status != QuestStatus::Completed;
          });
        });
    if (!waiting) out.push_back(*quest);
  }
  return out;
}

std::vector<Quest> list_runnable_campaign_missions(const fs::path& root, std::string_view campaign_id) {
  return list_runnable_campaign_missions(list_campaign_missions(root, campaign_id), campaign_id);
}

std::vector<DispatchPlanEntry> plan_campaign_dispatch(const std::vector<Quest>& runnable,
                                                      const ConductorState& state,
                                                      std::uint64_t concurrency) {
  // Missions waiting for their merge take up slots just as running ones do. With a limit of 3, one
  // pending merge and one run leave 1 free slot. The comparison below keeps the unsigned
  // subtraction from wrapping when the limit is lower than what is already in use.
  const std::uint64_t used = state.pending_merges.size() + state.in_flight.size();
  std::uint64_t free_slots = concurrency > used ? concurrency - used : 0;
  auto pending = [&](const std::string& id) {
    return std::find(state.pending_merges.begin(), state.pending_merges.end(), id) !=
           state.pending_merges.end();
  };
  std::vector<DispatchPlanEntry> plan;
  for (const Quest& mission : runnable) {
    DispatchDecision d;
    // The first matching test wins, so the order of the branches is the precedence: a blocked
    // mission shows as blocked even if it is also in flight or due for a retry.
    if (auto b = state.blocked.find(mission.id); b != state.blocked.end()) {
      d.kind = DispatchDecision::Kind::Blocked;
      d.reason = b->second;
    } else if (pending(mission.id)) {
      d.kind = DispatchDecision::Kind::PendingMerge;
    } else if (state.in_flight.count(mission.id)) {
      d.kind = DispatchDecision::Kind::Running;
    } else if (auto dep = std::find_if(mission.depends_on.begin(), mission.depends_on.end(), pending);
               dep != mission.depends_on.end()) {
      // A dependency can be Completed, and so pass the runnable filter, while its id is still in
      // pending_merges; the mission waits for that merge. Pending merges are tried before runs, so
      // a pending dependency is the one named even when a running one comes earlier in depends_on.
      d.kind = DispatchDecision::Kind::WaitingDependency;
      d.dependency = *dep;
    } else if (auto dep2 = std::find_if(mission.depends_on.begin(), mission.depends_on.end(),
                                        [&](const std::string& id) { return state.in_flight.count(id) > 0; });
               dep2 != mission.depends_on.end()) {
      d.kind = DispatchDecision::Kind::WaitingDependency;
      d.dependency = *dep2;
    } else if (auto r = state.retrying.find(mission.id); r != state.retrying.end()) {
      // Tested before capacity, so a retrying mission uses up no free slot here.
      d.kind = DispatchDecision::Kind::RetryPending;
      d.attempt = r->second;
    } else if (free_slots > 0) {
      d.kind = DispatchDecision::Kind::Ready;
      // Slots are handed out in list order. With a limit of 2 and nothing in progress, A and B
      // become Ready and C gets WaitingCapacity.
      --free_slots;
    } else {
      d.kind = DispatchDecision::Kind::WaitingCapacity;
    }
    plan.push_back(DispatchPlanEntry{d, mission});
  }
  return plan;
}

// With no repair attempts logged the verdict is to go on with attempt 1, after one that changed
// something attempt 2, and after two to give up. An unknown mission keeps the defaults: go on,
// attempt 1, the general reason.
UnfinishedMissionVerdict assess_unfinished_mission(const fs::path& root, std::string_view mission_id) {
  UnfinishedMissionVerdict v;
  v.mission_id = std::string(mission_id);
  v.last_reason = kRunEndedUnfinished;
  const std::vector<Quest> quests = list_quests(root);
  auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == mission_id; });
  if (it == quests.end()) return v;
  if (it->next_action) v.last_reason = *it->next_action;
  const MissionEvent* last = nullptr;
  for (const MissionEvent& e : it->event_log) {
    if (e.kind != "repair-attempt") continue;
    v.attempts.push_back(e.summary);
    last = &e;
  }
  // A latest attempt marked "no-change" ends the repairs at once, even if it was the first.
  const bool no_change =
      last && std::find(last->evidence.begin(), last->evidence.end(), "no-change") != last->evidence.end();
  // The 2 repeats the default of max_attempts, which is not read here; the two have to change
  // together.
  if (no_change || v.attempts.size() >= 2) {
    v.give_up = true;
    return v;
  }
  // The number is taken before the list is cleared, as it is derived from the list's size. Earlier
  // summaries go back to the caller only with a give-up verdict.
  v.attempt = static_cast<std::uint32_t>(v.attempts.size()) + 1;
  v.attempts.clear();
  return v;
}

Result<std::uint32_t> record_repair_attempt(const fs::path& root, std::string_view mission_id,
                                            std::string_view summary, bool changed) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  Result<Quest> found = find_mission(root, mission_id);
  if (!found) return fail_text("no mission matching " + std::string(mission_id));
  std::vector<Quest> quests = list_quests(root);
  // Looks the record up by the id find_mission returned rather than by the text passed in.
  auto it = std::find_if(quests.begin(), quests.end(), [&](const Quest& q) { return q.id == found->id; });
  if (it == quests.end()) return fail_text("no mission matching " + std::string(mission_id));
  // "repair-attempt" and "no-change" are the exact strings assess_unfinished_mission searches for.
  it->event_log.push_back(
      MissionEvent{now_rfc3339(), "repair-attempt", std::string(summary),
                   changed ? std::vector<std::string>{} : std::vector<std::string>{"no-change"}});
  // Counted after the new event is added, so the first recorded attempt returns 1. The number
  // reaches the caller only if the write succeeds.
  const auto n = std::count_if(it->event_log.begin(), it->event_log.end(),
                               [](const MissionEvent& e) { return e.kind == "repair-attempt"; });
  if (Status s = upsert_mission(root, *it); !s) return s.error();
  return static_cast<std::uint32_t>(n);
}

// The narrowest setting wins: a blank mission route with a campaign route of "x" gives "x" from
// Campaign. The route is returned untrimmed. When none counts, the result has no route and App as
// its source.
RouteOverride pick_route_override(const std::optional<std::string>& mission_route,
                                  const std::optional<std::string>& campaign_route,
                                  const std::optional<std::string>& agent_route) {
  if (counts(mission_route)) return {mission_route, RouteOverrideSource::Mission};
  if (counts(campaign_route)) return {campaign_route, RouteOverrideSource::Campaign};
  if (counts(agent_route)) return {agent_route, RouteOverrideSource::Agent};
  return {};
}

bool campaign_missions_all_completed(const fs::path& root, std::string_view campaign_id) {
  std::optional<Campaign> campaign = find_campaign(root, campaign_id);
  // Relies on the order of the CampaignState enumerators: ReadyForReview and every state declared
  // after it answer false.
  if (!campaign || campaign->status >= CampaignState::ReadyForReview) return false;
  const std::vector<Quest> missions = list_campaign_missions(root, campaign_id);
  // The check for an empty list is needed because all_of is true for no elements, which would make
  // a campaign without missions look completed.
  return !missions.empty() && std::all_of(missions.begin(), missions.end(),
                                          [](const Quest& q) { return q.status == QuestStatus::Completed; });
}

// The first approach stored wins. A later call with a different one leaves the record's value
// alone and returns it, so callers must go on with the result and not with what they passed.
Result<CampaignApproach> settle_campaign_approach(const fs::path& root, std::string_view campaign_id,
                                                  CampaignApproach approach) {
  CampaignApproach settled = approach;
  Status s = update_campaign(root, campaign_id, [&](Campaign& c) {
    if (!c.approach) c.approach = approach;
    settled = *c.approach;
  });
  if (!s) return s.error();
  return settled;
}

// An absent or blank route clears the campaign's own, which lets pick_route_override fall through
// to the agent's; any other is stored trimmed.
Status set_campaign_model_route(const fs::path& root, std::string_view campaign_id,
                                const std::optional<std::string>& route) {
  return update_campaign(root, campaign_id, [&](Campaign& c) {
    if (counts(route)) {
      c.model_route = std::string(trim_unicode(*route));
    } else {
      c.model_route.reset();
    }
  });
}

// Works in a fixed order under one lock: campaign record, missions, memory edges, worktrees. An
// error returns at once and leaves the steps before it in place.
Result<DeletedCampaign> delete_campaign(const fs::path& root, std::string_view campaign_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  if (campaign_ship_running(root, campaign_id)) return fail_text(kCampaignShipRunning);
  Result<std::vector<Campaign>> campaigns = load_campaigns_checked(root);
  if (!campaigns) return campaigns.error();
  std::vector<std::string> ids;
  // The ids are collected before anything is removed, since the mission, edge and worktree steps
  // all need them.
  for (const Quest& q : list_campaign_missions(root, campaign_id)) ids.push_back(q.id);
  auto it = std::find_if(campaigns->begin(), campaigns->end(),
                         [&](const Campaign& c) { return c.id == campaign_id; });
  if (it == campaigns->end()) return fail_text(kCampaignNotFound);
  campaigns->erase(it);
  if (Status s = save_campaigns(root, *campaigns); !s) return s.error();
  DeletedCampaign out;
  if (!ids.empty()) {
    QuestStoreFile store = load_quest_store(root);
    const std::size_t before = store.quests.size();
    std::erase_if(store.quests,
                  [&](const Quest& q) { return std::find(ids.begin(), ids.end(), q.id) != ids.end(); });
    out.missions_deleted = before - store.quests.size();
    if (out.missions_deleted > 0) {
      if (Status s = save_quest_store(root, store); !s) return s.error();
    }
    std::vector<Edge> edges = load_memory_edges(root);
    // An edge goes when either end is one of the deleted missions, so none is left pointing at a
    // missing record.
    std::erase_if(edges, [&](const Edge& e) {
      return std::find(ids.begin(), ids.end(), e.from) != ids.end() ||
             std::find(ids.begin(), ids.end(), e.to) != ids.end();
    });
    if (Status s = save_memory_edges(root, edges); !s) return s.error();
  }
  // Runs last, once the store writes have succeeded, and also for a campaign that had no missions.
  out.tidy = tidy_campaign_worktrees(root, std::string(campaign_id), ids);
  return out;
}

// Makes failed missions Active again, so the runnable filter considers them anew. Each is written
// separately and a failed write is ignored, so the others are still reopened.
void reopen_failed_campaign_missions(const fs::path& root, std::string_view campaign_id) {
  for (Quest quest : list_campaign_missions(root, campaign_id)) {
    if (quest.status != QuestStatus::Failed) continue;
    quest.status = QuestStatus::Active;
    quest.column.reset();
    (void)upsert_mission(root, quest);
  }
}

CampaignShipLabels campaign_ship_labels(std::string_view campaign_id, bool isolated, bool integration_exists,
                                        std::string_view checkout_branch) {
  CampaignShipLabels labels;
  labels.approach_word = isolated ? "isolated" : "serial";
  // Merging needs both an isolated approach and an existing integration worktree. An isolated
  // campaign without one keeps the word "isolated" but names the checkout as its target and offers
  // "Commit / finalize".
  labels.isolated = isolated && integration_exists;
  // The branch really checked out, never an assumed "main".
  const std::string checkout =
      checkout_branch.empty() ? std::string("main checkout") : std::string(checkout_branch);
  labels.target = std::string(kWorkLandsOn) +
                  (integration_exists ? "campaign-" + std::string(campaign_id) : checkout);
  labels.action_label = labels.isolated ? "Merge to main" : "Commit / finalize";
  labels.short_label = labels.isolated ? "Merge" : "Commit";
  // For c1, isolated with its integration worktree, this reads "Work lands on: campaign-c1 ·
  // isolated".
  labels.summary = labels.target + " \u00b7 " + labels.approach_word;
  return labels;
}

std::optional<Agent> pick_write_capable_agent(const std::filesystem::path& root, std::string_view text) {
  // Takes the first agent that passes, so the ranking is whatever order score_agents_for_text
  // returns. The agent is moved out of that temporary list, which is dropped on return.
  for (ScoredAgent& scored : score_agents_for_text(root, text)) {
    if (can_edit_and_run_shell(root, scored.agent.agent_class, scored.agent.posture_override))
      return std::move(scored.agent);
  }
  return std::nullopt;
}

}  // namespace mossvane
