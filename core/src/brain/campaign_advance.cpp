/*
 * Works out a campaign's next step from its stored record and missions, and writes the outcome
 * back as a status change. Advancing reads the record, asks the mission rule what can run, then
 * stores running or paused, or hands over to the ready-for-review step, which builds the Markdown
 * report, keeps it as an artifact and records its id on the campaign. No state is kept here
 * between calls: the campaign and quest files are what the functions share, so a sequence that
 * reads and then writes holds the brain write lock throughout.
 */
#include "brain/campaign_advance.hpp"

#include <cstdio>

#include "base/utf8.hpp"
#include "brain/campaign_ship.hpp"
#include "brain/mission_checks.hpp"
#include "brain/missions.hpp"
#include "memory/artifact_create.hpp"
#include "roster/roster.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Depends on the declaration order of the states: Planning, Running and Paused pass,
// ReadyForReview and those after it do not. Moving an enumerator changes which campaigns an
// existing report may push to review.
bool at_or_before_paused(CampaignState state) { return state <= CampaignState::Paused; }

// There is no default label, so a compiler can warn when a new status is left out; the return
// after the switch covers values outside the enumeration.
std::string_view mission_marker(QuestStatus status) {
  switch (status) {
    case QuestStatus::Active:
      return "[ ]";
    case QuestStatus::Completed:
      return "[x]";
    case QuestStatus::Failed:
      return "[-]";
    case QuestStatus::Blocked:
      return "[!]";
  }
  return "[ ]";
}

// A Failed mission reads as "Aborted" here, the same word the report's progress line uses for it.
std::string_view mission_label(QuestStatus status) {
  switch (status) {
    case QuestStatus::Active:
      return "Open";
    case QuestStatus::Completed:
      return "Done";
    case QuestStatus::Failed:
      return "Aborted";
    case QuestStatus::Blocked:
      return "Blocked";
  }
  return "Open";
}

}  // namespace

Status set_campaign_status(const fs::path& root, std::string_view campaign_id, CampaignState status,
                           const std::optional<std::string>& paused_reason) {
  // The current status is not consulted, so a caller that must not leave some state checks it
  // first, under the lock. Both fields change in one save, and an empty reason erases the old one.
  return update_campaign(root, campaign_id, [&](Campaign& c) {
    c.status = status;
    c.paused_reason = paused_reason;
  });
}

CampaignMissionCounts count_missions(const std::vector<Quest>& missions) {
  CampaignMissionCounts counts;
  for (const Quest& quest : missions) {
    ++counts.total;
    switch (quest.status) {
      case QuestStatus::Completed:
        ++counts.completed;
        break;
      case QuestStatus::Blocked:
        ++counts.blocked;
        break;
      case QuestStatus::Failed:
        ++counts.failed;
        break;
      case QuestStatus::Active:
        ++counts.active;
        break;
    }
  }
  return counts;
}

CampaignMissionCounts campaign_mission_counts(const fs::path& root, std::string_view campaign_id) {
  return count_missions(list_campaign_missions(root, campaign_id));
}

CampaignAdvance advance_campaign(const fs::path& root, std::string_view campaign_id) {
  CampaignAdvance out;
  // Held until return, so the record read, the mission picked and the status written belong to one
  // state of the files. The calls below take the lock again, which works because it is re-entrant
  // on one thread.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) {
    out.kind = CampaignAdvance::Kind::Stopped;
    out.reason = kBrainLockUnavailableRetry;
    return out;
  }
  // A missing record does not end the call: the missions carrying this id still decide.
  if (std::optional<Campaign> campaign = find_campaign(root, campaign_id)) {
    if (campaign->status == CampaignState::Done || campaign->status == CampaignState::Aborted) return out;
    // Going on would write Running or Paused over Promoting while the ship is in flight.
    if (campaign->status == CampaignState::Promoting) {
      out.kind = CampaignAdvance::Kind::Stopped;
      out.reason = kPromotingStopReason;
      return out;
    }
  }
  NextMission next = next_runnable_mission(root, campaign_id);
  switch (next.kind) {
    case NextMission::Kind::NoMissions:
      return out;
    case NextMission::Kind::AllDone: {
      out.kind = CampaignAdvance::Kind::ReadyForReview;
      Result<std::optional<std::string>> report = mark_campaign_ready_for_review(root, campaign_id);
      if (report) out.report_artifact = *report;
      return out;
    }
    // Clearing the reason along with the status lets a campaign that was paused earlier resume
    // without a stale explanation.
    case NextMission::Kind::Runnable:
      (void)set_campaign_status(root, campaign_id, CampaignState::Running, std::nullopt);
      out.kind = CampaignAdvance::Kind::Dispatch;
      out.mission_id = next.mission->id;
      return out;
    // The same text is stored as the paused reason and returned, so the record and the caller
    // agree on why it halted.
    case NextMission::Kind::Blocked:
      (void)set_campaign_status(root, campaign_id, CampaignState::Paused, next.text);
      out.kind = CampaignAdvance::Kind::Blocked;
      out.mission_id = next.mission_id;
      out.reason = next.text;
      return out;
    // Stuck concerns the dependency graph rather than one mission, so no mission id is given.
    case NextMission::Kind::Stuck:
      (void)set_campaign_status(root, campaign_id, CampaignState::Paused, next.text);
      out.kind = CampaignAdvance::Kind::Stopped;
      out.reason = next.text;
      return out;
  }
  return out;
}

// Branch and place vary independently, which gives four openings. The main-checkout wording adds
// the warning about uncommitted changes because there the run edits the operator's own files.
std::string autonomous_run_text(const MissionRunPlace& place) {
  const std::string branch = place.branch.empty()
                                 ? std::string(" with no branch checked out (a detached HEAD)")
                                 : " on branch `" + place.branch + "`";
  if (place.worktree) {
    return "This is an autonomous run in an isolated git worktree" + branch + " \u2014 " +
           kAutonomousRunRules;
  }
  return "This is an autonomous run in the operator's main checkout" + branch +
         ", not in an isolated worktree: the files you change are their own working tree, and uncommitted "
         "changes you did not make are theirs, so leave them as they are \u2014 " +
         kAutonomousRunRules;
}

std::string campaign_dispatch_prompt(const fs::path& root, std::string_view campaign_id, const Quest& mission,
                                     const MissionRunPlace& place) {
  // A campaign that is not found leaves the title empty and the prompt is still made.
  std::optional<Campaign> campaign = find_campaign(root, campaign_id);
  const std::string title = campaign ? campaign->title : std::string();
  std::string out = "You are running the mission \"" + mission.name + "\" as part of the campaign \"" +
                    title + "\". Work it to completion now.";
  // The emptiness test runs on the trimmed text, so a description of spaces adds no "Mission:"
  // section.
  const std::string_view description = trim_unicode(mission.description);
  if (!description.empty()) {
    out += "\n\nMission: ";
    out += description;
  }
  out += "\n\n";
  out += autonomous_run_text(place);
  return out;
}

Result<std::optional<std::string>> mark_campaign_ready_for_review(const fs::path& root,
                                                                  std::string_view campaign_id) {
  // Held from the check for a report to the update that records it; otherwise two callers could
  // both find none and each create one.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  std::optional<Campaign> campaign = find_campaign(root, campaign_id);
  if (!campaign) return fail_text(kCampaignNotFound);
  // Makes repeated calls harmless: the stored id comes back and no second artifact is made.
  // Missions are not looked at on this path, so an open one does not prevent the move to review.
  if (campaign->report_artifact) {
    if (at_or_before_paused(campaign->status)) {
      if (Status s = set_campaign_status(root, campaign_id, CampaignState::ReadyForReview, std::nullopt); !s)
        return s.error();
    }
    return std::optional<std::string>(*campaign->report_artifact);
  }
  // Not an error: an empty value tells the caller it is too early. A campaign without missions
  // ends here too, since NoMissions is not AllDone.
  if (next_runnable_mission(root, campaign_id).kind != NextMission::Kind::AllDone) {
    return std::optional<std::string>();
  }
  // The artifact has to exist first, because its id is what the update below stores.
  Result<Artifact> artifact =
      create_artifact_locked(root, "Campaign report \u2014 " + campaign->title, ArtifactKind::Runbook,
                             build_campaign_report(root, campaign_id), {"campaign-report"});
  if (!artifact) return artifact.error();
  Status marked = update_campaign(root, campaign_id, [&](Campaign& c) {
    // A campaign being shipped receives the report id but keeps its status, so it is not pulled
    // back to review.
    if (c.status != CampaignState::Promoting) {
      c.status = CampaignState::ReadyForReview;
      c.paused_reason.reset();
    }
    c.report_artifact = artifact->id;
  });
  if (!marked) return marked.error();
  return std::optional<std::string>(artifact->id);
}

std::string build_campaign_report(const fs::path& root, std::string_view campaign_id) {
  std::optional<Campaign> campaign = find_campaign(root, campaign_id);
  if (!campaign) return "Campaign " + std::string(campaign_id) + " not found.";
  const std::vector<Quest> missions = list_campaign_missions(root, campaign_id);
  const CampaignMissionCounts counts = count_missions(missions);
  std::string out = "# Campaign report \u2014 " + campaign->title + "\n\n";
  if (!campaign->goal.empty()) out += "**Goal:** " + campaign->goal + "\n\n";
  // Zero counts are left out. One mission in each state gives "1/4 verified Done", then 1 blocked,
  // 1 aborted and 1 still open.
  out += "**Progress:** " + std::to_string(counts.completed) + "/" + std::to_string(counts.total) +
         " verified Done";
  if (counts.blocked > 0) out += " \u00b7 " + std::to_string(counts.blocked) + " blocked";
  if (counts.failed > 0) out += " \u00b7 " + std::to_string(counts.failed) + " aborted";
  if (counts.active > 0) out += " \u00b7 " + std::to_string(counts.active) + " still open";
  out += "\n\n## Missions\n\n";
  for (const Quest& mission : missions) {
    out += "- ";
    out += mission_marker(mission.status);
    out += " **" + mission.name + "** \u2014 ";
    out += mission_label(mission.status);
    out += "\n";
    const std::vector<std::string> commands = mission_verify_commands(mission);
    if (!commands.empty()) {
      // The outer backticks are written once and the separator closes one command and opens the
      // next, so two commands come out as `cargo test`, `make`.
      out += "  - verify: `";
      for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i > 0) out += "`, `";
        out += commands[i];
      }
      out += "`\n";
    }
    // The empty check must come first, as back() on an empty log is undefined. Trimming only
    // decides whether the summary is blank; the text itself is written untrimmed.
    if (!mission.event_log.empty() && !trim_unicode(mission.event_log.back().summary).empty()) {
      out += "  - last: " + mission.event_log.back().summary + "\n";
    }
  }
  return out;
}

void claim_for_conductor(const fs::path& root, std::string_view campaign_id, std::string_view mission_id) {
  std::string agent_id;
  for (const Quest& quest : list_campaign_missions(root, campaign_id)) {
    if (quest.id == mission_id && quest.assigned_agent) agent_id = *quest.assigned_agent;
  }
  // The name falls back to "Conductor" when the mission has no agent or the roster does not know
  // it; in the second case the agent's id is still passed on.
  std::string agent_name = "Conductor";
  if (!agent_id.empty()) {
    for (const Agent& agent : load_agent_roster(root)) {
      if (agent.id == agent_id) agent_name = agent.display_name;
    }
  }
  (void)claim_mission(root, mission_id, "conductor:" + std::string(campaign_id), agent_id, agent_name,
                      kDefaultLeaseSecs, false);
}

void pause_after_failed_advance(const fs::path& root, std::string_view mission_id,
                                const std::optional<std::string>& campaign_id, std::string_view error) {
  // Without a campaign there is no record to pause, so standard error is the only place to report.
  // The precision argument is needed because a string_view need not end in a null character.
  if (!campaign_id) {
    std::fprintf(stderr, "[mossvane] standalone mission advancement failed: %.*s\n",
                 static_cast<int>(error.size()), error.data());
    return;
  }
  const std::string reason = "Could not advance after mission `" + std::string(mission_id) +
                             "` completed: " + std::string(error) + ". Retry the campaign transition.";
  // The function returns nothing, so when the pause fails as well, both errors go into one
  // message.
  if (Status s = set_campaign_status(root, *campaign_id, CampaignState::Paused, reason); !s) {
    std::fprintf(
        stderr, "[mossvane] campaign advancement failed (%.*s); also could not pause campaign %s: %s\n",
        static_cast<int>(error.size()), error.data(), campaign_id->c_str(), s.error().text().c_str());
  }
}

Result<CampaignAbortReport> abort_campaign(const fs::path& root, std::string_view campaign_id) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  // Under the hold: a ship marks its campaign promoting under it too.
  if (campaign_ship_running(root, campaign_id)) return fail_text(kCampaignShipRunning);
  // Comes before the worktrees are touched, so an unknown campaign fails here with nothing tidied.
  if (Status s = set_campaign_status(root, campaign_id, CampaignState::Aborted, std::nullopt); !s)
    return s.error();
  CampaignAbortReport report;
  std::vector<std::string> names;
  // Failed and Blocked missions count as open along with Active ones, while the names passed to
  // the tidy step include completed missions.
  for (const Quest& quest : list_campaign_missions(root, campaign_id)) {
    if (quest.status != QuestStatus::Completed) ++report.open_missions;
    names.push_back(quest.id);
  }
  report.tidy = tidy_campaign_worktrees(root, std::string(campaign_id), names);
  return report;
}

}  // namespace mossvane
