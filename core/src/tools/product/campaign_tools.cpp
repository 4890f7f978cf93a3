/*
 * Checks a model's arguments for the campaign tools, calls the campaign store in a fixed order and
 * turns the outcome into the text the model reads next. Drafting and planning read their missions
 * through the same helper, so both apply the same mission and route checks. Asking for the status
 * can itself move a finished campaign to ReadyForReview, the state that closing by hand requires.
 * Shipping, closing and aborting ask for the operator's permission before they look at their
 * arguments. Nothing is kept here between calls; the campaign and its missions are looked up again
 * each time.
 */
#include "tools/product/campaign_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text_format.hpp"
#include "base/utf8.hpp"
#include "brain/campaign.hpp"
#include "brain/campaign_advance.hpp"
#include "brain/campaign_draft.hpp"
#include "brain/campaign_ship.hpp"
#include "brain/hygiene.hpp"
#include "git/worktree.hpp"
#include "memory/artifact_create.hpp"
#include "tools/product/mission_complete.hpp"
#include "tools/product/product_args.hpp"
#include "tools/product/verification.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Where the campaign's git work happens: the run's folder when it exists.
fs::path campaign_folder(const ToolContext& context) {
  // The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
  // folder falls back to the state root just as an absent one does.
  std::error_code ec;
  return fs::exists(context.workspace_root, ec) ? context.workspace_root : state_root(context);
}

// Reads and validates the "missions" array against the run's routes.
Result<CampaignDraft> read_draft(std::string_view tool, const Json& arguments, const ToolContext& context) {
  // The caller must have passed missions_array first, because at() throws when the key is absent.
  // Missions keep their order in the array, which matters because depends_on names them by
  // position, as in {0} for the first.
  std::vector<CampaignDraftMission> missions;
  for (const Json& element : arguments.at("missions")) {
    Result<CampaignDraftMission> mission = read_campaign_draft_mission(tool, element);
    // The first bad mission ends the reading, so the model gets one error at a time, prefixed with
    // the tool's name.
    if (!mission) return std::move(mission).error();
    missions.push_back(std::move(*mission));
  }
  // Routes are checked over the whole list, and before the list is moved into the parser below;
  // after that move it can no longer be used.
  if (Result<void> routes = validate_mission_routes(tool, missions, context.connected_routes); !routes)
    return std::move(routes).error();
  return parse_campaign_draft(product_text(arguments, "goal"), std::move(missions),
                              std::optional<fs::path>(campaign_folder(context)));
}

// Null stands for arguments that are no object, a missing key and a value that is no array alike.
// The result points into the arguments, so it is valid only as long as they are. An empty array is
// returned as found, and the caller decides whether that is acceptable.
const Json* missions_array(const Json& arguments) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find("missions");
  return it != arguments.end() && it->is_array() ? &*it : nullptr;
}

// Describes a campaign that is neither Done nor Aborted by asking which mission could run next.
// This is not a pure read: when all missions are done it also asks the store to move the campaign
// to review.
std::string live_state_text(const fs::path& root, const Campaign& campaign) {
  const NextMission next = next_runnable_mission(root, campaign.id);
  switch (next.kind) {
    case NextMission::Kind::Runnable:
      // The name is preferred because the model knows its missions by it; the id stands in when
      // the mission record did not come along.
      return fmt::format("next: run \"{}\"", next.mission ? next.mission->name : next.mission_id);
    case NextMission::Kind::AllDone:
      // The artifact is mentioned only when this call made the change. On a false result the
      // answer still says ReadyForReview but claims no new report.
      if (mark_campaign_ready_for_review(root, campaign.id)) {
        return "all missions verified Done — ReadyForReview; campaign report artifact written. If you own "
               "campaigns, CampaignPromote now — do not wait for a human review.";
      }
      return "all missions verified Done — ReadyForReview. If you own campaigns, CampaignPromote now — do "
             "not "
             "wait for a human review.";
    case NextMission::Kind::Blocked:
      return "PAUSED — a mission is blocked: " + next.text;
    case NextMission::Kind::NoMissions:
      return "no missions yet";
    // Stuck leaves the switch for the return below it, which also gives the function a value on
    // every path.
    case NextMission::Kind::Stuck:
      break;
  }
  return "STUCK — " + next.text;
}

// Adds the three ways in which a sweep closes missions, for example 2 idle, 1 finished and 3
// leftover give 6. A failed sweep counts as 0, so it does not turn an abort that has already been
// stored into a failure.
std::uint64_t closed_by_hygiene(const Result<HygieneReport>& report) {
  if (!report) return 0;
  return report->idle_shells_aborted + report->finished_completed + report->campaign_leftovers_aborted;
}

}  // namespace

// Stores nothing: the checked draft goes back as JSON text for the model to look over. An empty
// missions array gets past this first check, unlike in campaign_plan_tool.
ToolResult campaign_draft_tool(const Json& arguments, const ToolContext& context) {
  if (!missions_array(arguments)) return ToolResult::failure("CampaignDraft: 'missions' must be an array.");
  Result<CampaignDraft> draft = read_draft("CampaignDraft", arguments, context);
  if (!draft) return product_failure(draft.error());
  return ToolResult::success(campaign_draft_json_text(*draft));
}

// All argument checks come before the first write, so a refused plan leaves neither an artifact
// nor a campaign behind.
ToolResult campaign_plan_tool(const Json& arguments, const ToolContext& context) {
  const std::string title = product_text(arguments, "title");
  if (title.empty()) return ToolResult::failure("CampaignPlan: 'title' is required.");
  const Json* missions = missions_array(arguments);
  // The null test must come first, as empty() is called through the pointer.
  if (!missions || missions->empty())
    return ToolResult::failure("CampaignPlan: 'missions' must be a non-empty array.");
  Result<CampaignDraft> draft = read_draft("CampaignPlan", arguments, context);
  if (!draft) return product_failure(draft.error());

  const fs::path& root = state_root(context);
  std::optional<std::string> plan_artifact;
  // The plan text is optional. It is stored before the campaign because the campaign is created
  // with the artifact's id, and a failure here stops the call before any campaign exists.
  if (const std::string plan = product_text(arguments, "plan"); !plan.empty()) {
    Result<Artifact> made = create_artifact_locked(root, fmt::format("{} — campaign plan", title),
                                                   ArtifactKind::Runbook, plan, {"campaign-plan"});
    if (!made) return product_failure(made.error());
    plan_artifact = made->id;
  }
  // The agent's permission is handed over at creation and marks the campaign to run on its own;
  // changing the setting later does not pass through here.
  Result<CreatedCampaign> created = create_campaign_from_draft(
      root, title, draft->goal, draft->missions, context.agent_handles_campaigns, plan_artifact);
  if (!created) return product_failure(created.error());
  // The optional pieces bring their own leading space or dash, so an absent plan leaves no gap in
  // the sentence. The mission ids are included because the mission tools need them later.
  return ToolResult::success(fmt::format(
      "Campaign \"{}\" created with {} {} (id {}){}.{} The Conductor runs them in dependency order "
      "under "
      "their verify gates. Mission ids: {}.",
      title, created->mission_ids.size(), created->mission_ids.size() == 1 ? "mission" : "missions",
      created->campaign.id,
      plan_artifact ? " — plan attached as a Charter artifact, auto-injected into every mission" : "",
      // Nothing runs yet either way: the operator's Start (or the Conductor's
      // next pass after a mission of it completes) begins the first mission,
      // so the model must not report it running.
      context.agent_handles_campaigns
          ? " It is marked to run on its own, but nothing runs yet: its first mission starts when the "
            "operator "
            "presses Start on the campaign card or in Campaigns. Do not tell them it is running."
          : " Nothing runs yet: its first mission starts when the operator presses Start on the campaign "
            "card or in Campaigns.",
      join_strings(created->mission_ids, ", ")));
}

// Works with or without a campaign id. Without one it picks the newest live campaign, and if none
// is live the newest of all, so a model that just shipped still hears that its campaign is Done.
ToolResult campaign_status_tool(const Json& arguments, const ToolContext& context) {
  const fs::path& root = state_root(context);
  std::string id = product_text(arguments, "campaign_id");
  if (id.empty()) {
    const std::vector<Campaign> campaigns = load_campaigns_newest_first(root);
    if (campaigns.empty()) return ToolResult::failure("No campaigns yet. Use CampaignPlan to create one.");
    // The comparison relies on the declaration order of CampaignState: the states before Done
    // count as live, and a new live state has to be placed ahead of it. The list is newest first,
    // so the first hit is the newest.
    auto live = std::find_if(campaigns.begin(), campaigns.end(),
                             [](const Campaign& c) { return c.status < CampaignState::Done; });
    id = live != campaigns.end() ? live->id : campaigns.front().id;
  }
  const std::optional<Campaign> campaign = find_campaign(root, id);
  if (!campaign) return ToolResult::failure(fmt::format("CampaignStatus: campaign '{}' not found.", id));
  const CampaignMissionCounts counts = campaign_mission_counts(root, campaign->id);
  std::string state;
  // Ended campaigns are answered here and must not reach live_state_text, which could try to move
  // them back to review because all their missions are done.
  if (campaign->status == CampaignState::Done) {
    state = "Done — already shipped; do not CampaignPromote or re-open";
  } else if (campaign->status == CampaignState::Aborted) {
    state = "Aborted — not live work; do not resume or CampaignPromote";
  } else {
    state = live_state_text(root, *campaign);
  }
  // Zero counts are left out: 2 of 5 done with 1 blocked and none failed reads "2/5 done, 1
  // blocked". Failed missions are reported as aborted.
  return ToolResult::success(
      fmt::format("Campaign \"{}\": {}/{} done{}{} — {}.", campaign->title, counts.completed, counts.total,
                  counts.blocked ? fmt::format(", {} blocked", counts.blocked) : "",
                  counts.failed ? fmt::format(", {} aborted", counts.failed) : "", state));
}

namespace {

// The ship's gate under the OS-enforced mode: the command comes from the
// model, so it runs inside the sandbox like any other of its commands,
// and reads as `run_verify_gate` would have it.
VerifyGateRunner sandboxed_verify_gate(const ToolContext& context) {
  // The runner holds the context by reference, so it must not outlive the tool call that made it.
  return [&context](const std::string& command, const fs::path& folder) {
    const std::string cmd(trim_unicode(command));
    const std::chrono::milliseconds timeout = kVerifyGateTimeout;
    // The sandbox mode is fixed rather than taken from the context, so this runner confines the
    // command whoever calls it. The cancel flag lets a cancelled run end the gate before its
    // timeout.
    const VerificationOutcome ran =
        run_verification_command(folder, cmd, timeout, kSandboxOs, context.cancel_flag.get());
    std::string output(trim_unicode(ran.stdout_text));
    // Standard error is used only when standard output is blank after trimming; the two are never
    // mixed. A command that prints progress and then fails on standard error therefore shows just
    // the progress.
    if (output.empty()) output = std::string(trim_unicode(ran.stderr_text));
    output = gate_output_tail(output);
    const std::string detail = output.empty() ? std::string() : "; " + output;
    VerifyGateResult result;
    // The kinds of ending are told apart by the exact text in exit_text, so a change of that
    // wording in run_verification_command must be made here too. An error is set in each branch
    // except the passing one.
    if (ran.exit_text == "[command failed before exit]") {
      result.summary = "`" + cmd + "` failed to spawn: " + output;
      result.error = "verify command failed to spawn: " + output;
    } else if (ran.exit_text.starts_with("[killed after")) {
      const std::string limit = std::to_string(timeout.count() / 1000) + " s";
      result.summary = "`" + cmd + "` \u2192 timed out after " + limit + detail;
      result.error = "verify command timed out after " + limit;
    } else if (ran.exit_text.starts_with("[killed:")) {
      result.summary = "`" + cmd + "` \u2192 cancelled" + detail;
      result.error = "verify command was cancelled";
    } else if (ran.passed) {
      result.summary = "`" + cmd + "` \u2192 exit 0" + detail;
    } else {
      // "[exit 2]" -> "2"; "[exit unknown]" -> "unknown".
      std::string code = ran.exit_text;
      // The prefix is 6 characters and the bracket 1, hence the 7: "[exit 2]" has 8 characters,
      // which leaves 1. Text of another shape is kept whole.
      if (code.starts_with("[exit ") && code.ends_with("]")) code = code.substr(6, code.size() - 7);
      result.summary = "`" + cmd + "` \u2192 exit " + code + detail;
      result.error = "verify command exited " + code;
    }
    return result;
  };
}

}  // namespace

// The permission is asked before the arguments, so a model without it learns that first and does
// not go on mending its call.
ToolResult campaign_promote_tool(const Json& arguments, const ToolContext& context) {
  if (std::optional<std::string> refusal = campaign_ship_refusal(context.agent_handles_campaigns))
    return ToolResult::failure(*refusal);
  const std::string id = product_text(arguments, "campaign_id");
  if (id.empty()) return ToolResult::failure("CampaignPromote: 'campaign_id' is required.");
  std::optional<std::string> verify_command;
  // A missing command, or one that is not a string, is passed on as absent rather than refused
  // here.
  if (auto it = arguments.find("verify_command"); it != arguments.end() && it->is_string())
    verify_command = it->get<std::string>();
  // Only the OS-enforced mode gets the sandboxed runner. In the other modes the empty runner
  // leaves ship_campaign to run the gate its own way, unconfined.
  const VerifyGateRunner gate =
      context.sandbox_mode == kSandboxOs ? sandboxed_verify_gate(context) : VerifyGateRunner{};
  Result<std::string> shipped = ship_campaign(state_root(context), id, verify_command, gate);
  if (!shipped) {
    return ToolResult::failure(fmt::format(
        "CampaignPromote failed for '{}'. {}\nCampaign stays ReadyForReview. Resolve conflicts in the kept "
        "integration worktree if present, or fix the verification gate, then retry CampaignPromote. Do NOT "
        "call "
        "CampaignReviewComplete until promote succeeds.",
        id, shipped.error().text()));
  }
  return ToolResult::success(fmt::format(
      "CampaignPromote succeeded — campaign is Done. {}\nDo not call CampaignReviewComplete (already "
      "closed). Do "
      "not re-run hand-rolled git cleanup — the helper already removed the integration worktree on success.",
      *shipped));
}

// Closes a campaign whose work the operator merged by hand. It runs no git and no gate itself, so
// the checks below must all hold before the state is written.
ToolResult campaign_review_complete_tool(const Json& arguments, const ToolContext& context) {
  if (std::optional<std::string> refusal = campaign_ship_refusal(context.agent_handles_campaigns))
    return ToolResult::failure(*refusal);
  const std::string id = product_text(arguments, "campaign_id");
  if (id.empty()) return ToolResult::failure("CampaignReviewComplete: 'campaign_id' is required.");
  const fs::path& root = state_root(context);
  const std::optional<Campaign> campaign = find_campaign(root, id);
  if (!campaign)
    return ToolResult::failure(fmt::format("CampaignReviewComplete: campaign '{}' not found.", id));
  // Done and Aborted campaigns stop here too, so closing twice is refused rather than repeated.
  if (campaign->status != CampaignState::ReadyForReview) {
    return ToolResult::failure(fmt::format("CampaignReviewComplete: campaign '{}' is {}, not ReadyForReview.",
                                           id, campaign_status_name(campaign->status)));
  }
  const CampaignMissionCounts counts = campaign_mission_counts(root, id);
  // The missions are counted again instead of relying on the state, since one may have changed
  // after the campaign reached review. Zero is tested apart because 0 of 0 would pass the
  // comparison.
  if (counts.total == 0 || counts.completed != counts.total) {
    return ToolResult::failure(
        fmt::format("CampaignReviewComplete: campaign '{}' is not fully verified Done ({}/{} done).", id,
                    counts.completed, counts.total));
  }
  // A worktree left in place means that the merge has not been finished. Marking the campaign Done
  // now would strand its branch, so the model is sent to CampaignPromote. The lookup key for
  // campaign "c1" is "campaign-c1".
  if (std::optional<CampaignWorktree> worktree = find_campaign_worktree(root, "campaign-" + id)) {
    return ToolResult::failure(fmt::format(
        "CampaignReviewComplete: campaign '{}' still has integration worktree at {} (branch {}). Call "
        "CampaignPromote first so the branch is merged into main and the worktree is force-removed; only "
        "then "
        "mark Done with the CampaignPromote evidence line. Do not invent cleanup — on conflict, resolve in "
        "that "
        "worktree and retry CampaignPromote.",
        id, worktree->path, worktree->branch));
  }
  if (Status done = set_campaign_status(root, id, CampaignState::Done, std::nullopt); !done)
    return product_failure(done.error());
  // Evidence is optional and appears only in this answer; it is not passed to the store.
  const std::vector<std::string> evidence = product_text_list(arguments, "evidence");
  return ToolResult::success(fmt::format("Campaign \"{}\" marked Done after operator review/merge. {}",
                                         campaign->title,
                                         evidence.empty() ? std::string("No evidence strings were supplied.")
                                                          : "Evidence: " + join_strings(evidence, "; ")));
}

ToolResult campaign_abort_tool(const Json& arguments, const ToolContext& context) {
  if (std::optional<std::string> refusal = campaign_ship_refusal(context.agent_handles_campaigns))
    return ToolResult::failure(*refusal);
  const std::string id = product_text(arguments, "campaign_id");
  if (id.empty()) return ToolResult::failure("CampaignAbort: 'campaign_id' is required.");
  // The reason is required but, like the evidence of a closing, is only repeated in the answer.
  const std::string reason = product_text(arguments, "reason");
  if (reason.empty()) return ToolResult::failure("CampaignAbort: a one-line reason is required.");
  const fs::path& root = state_root(context);
  const std::optional<Campaign> campaign = find_campaign(root, id);
  if (!campaign) return ToolResult::failure(fmt::format("CampaignAbort: campaign '{}' not found.", id));
  // Aborting an ended campaign succeeds and leaves its state alone, so a retry does no harm. The
  // sweep still runs, to clear missions that outlived their campaign.
  if (campaign->status == CampaignState::Done || campaign->status == CampaignState::Aborted) {
    (void)run_board_hygiene(root, kIdleShellAgeSecs, std::nullopt, completing_hygiene_services());
    return ToolResult::success(
        fmt::format("Campaign \"{}\" is already {}; leftover missions were swept off the "
                    "live board.",
                    campaign->title, campaign_status_name(campaign->status)));
  }
  Result<CampaignAbortReport> aborted = abort_campaign(root, id);
  if (!aborted) return product_failure(aborted.error());
  // The sweep must follow the abort, since it is the aborted campaign whose open missions have
  // become leftovers. The number of open missions in the answer is from the abort report and so
  // from before this sweep.
  const Result<HygieneReport> swept =
      run_board_hygiene(root, kIdleShellAgeSecs, std::nullopt, completing_hygiene_services());
  return ToolResult::success(fmt::format(
      "Campaign \"{}\" aborted ({}). leftover missions closed: {}. {}", campaign->title, reason,
      closed_by_hygiene(swept),
      aborted->open_missions ? fmt::format("Campaign abort reported {} still-open mission(s) before hygiene.",
                                           aborted->open_missions)
                             : std::string()));
}

}  // namespace mossvane
