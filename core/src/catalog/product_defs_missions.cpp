// Product tool definitions: automations and missions (AutomationCreate ..
// MissionComplete), planning and campaigns (PlanningModelCatalog ..
// CampaignAbort).
#include "catalog/defs_internal.hpp"
#include "catalog/mission_tool_texts.hpp"
#include "catalog/schema_builders.hpp"

namespace mossvane::tool_defs {
namespace {

using namespace tool_schema;
using namespace mission_tool_texts;

// These constants are the prose a model reads when it picks a tool, so an edit here changes tool
// use even though no code path changes. Each view points at a string literal, which lives for the
// whole program, so it can be handed on without a lifetime concern. Adjacent literals are joined
// with nothing between them: every piece that continues a sentence has to keep its trailing space.
// The schedule forms quoted here repeat part of the schema built in add_product_mission_tools, so
// a change to a kind or field name has to be made in both places.
constexpr std::string_view kAutomationCreateDescription =
    "Create a scheduled automation from a title, a prompt and a schedule. Schedule forms: {kind:\"every\", "
    "secs:N}, {kind:\"daily-at\", time:\"HH:MM\"}, {kind:\"once-at\", at:\"RFC3339 instant\"}.";

// The lease rule stated here belongs with the MissionClaim arguments: ttl_secs sets how long a
// lease lasts, and force is the exception to the refusal. Keep the wording of this text and of
// those two fields in agreement.
constexpr std::string_view kMissionClaimDescription =
    "Claim exactly one mission before you do consequential work on it; writes a lease under your session. "
    "Returns the mission capsule: goal, acceptance, next action, blockers and linked memories. Refused when "
    "a "
    "fresh lease is held by another session, unless force=true (a stale takeover or an operator override).";

// One tool covers two steps, and the argument that is sent decides which. A call with query
// returns candidates of any status, while a call with mission_id claims the chosen mission and
// returns its state. The text puts the operator's confirmation between the two, because the second
// call writes a claim and the first is described as a lookup.
constexpr std::string_view kMissionResumeDescription =
    "Navigate past work BY MEANING. When the operator refers loosely to earlier work (\"the auth refactor\", "
    "\"that thing we did with the parser — continue that\"), call this with `query` set to the operator's "
    "own "
    "description: it returns the best-matching missions of any status, each with its next action, so you can "
    "name the candidate and confirm it with the operator. Once the operator confirms, or when the match is "
    "unambiguous, call it again with `mission_id` to switch the conversation to that mission: it claims the "
    "mission under your session and returns its distilled state, so the work resumes seamlessly. Prefer this "
    "over making the operator find a chat in a history list.";

// The list of operator gates matters because a block pauses the work. Problems that the run can
// solve itself, such as a failed verify or a merge conflict, are named as well, so that the model
// does not stop for them.
constexpr std::string_view kMissionBlockDescription =
    "Record a blocker on the claimed mission and pause for the operator. Campaign and isolated runs refuse "
    "it "
    "unless the reason is a true operator gate: credentials or not being signed in, an unavailable model "
    "route, spending money, publishing or merging externally, deleting or overwriting important work, or a "
    "product decision only the operator can make. Verify failures, fmt, todos, retries, screenshots, merge "
    "conflicts and process questions are self-heal — keep working and do not call this for them.";

// Two limits shape this text. A mission of a live campaign has to go through CampaignAbort on its
// parent, and no claim is needed beforehand, which lets a session clear a card it never worked on.
constexpr std::string_view kMissionAbortDescription =
    "Abort a leftover mission that is no longer relevant and archive it off the live board. Does not count "
    "as "
    "a skill failure. Use it when the operator has moved on, the work no longer applies, or a card has been "
    "idle on the board. Refused for missions that still belong to a live campaign — call CampaignAbort on "
    "the "
    "parent campaign instead. Does not require claiming first.";

// The order of calls matters: the catalogue comes immediately before CampaignDraft or
// CampaignPlan, because model_route in their mission items accepts an exact route returned in the
// same run. A plan that sets no routes can do without this call, since leaving model_route out
// means inheritance.
constexpr std::string_view kPlanningModelCatalogDescription =
    "Return the trusted allowlist of the connected models for this run, with compact, evidence-bounded "
    "annotations of access cost and capability. Call it immediately before CampaignDraft or CampaignPlan "
    "when "
    "you assign explicit routes. Unknown metadata stays explicit: the catalogue states openly which facts "
    "are "
    "unknown. Omitting model_route preserves the inheritance from the operator's or the app's choice. "
    "Read-only and safe in desktop and headless runs.";

// The promise that the schema mirrors CampaignPlan is kept by sharing kCampaignGoal and
// campaign_mission_item between the two definitions. The required lists still differ: a draft
// needs goal and missions, while the plan needs title and missions, so a title has to be added
// when a draft is turned into a plan.
constexpr std::string_view kCampaignDraftDescription =
    "Validate a campaign plan draft WITHOUT creating a campaign or any brain nodes. This is the tool for "
    "Plan "
    "(read-only) mode, used before CampaignPlan; its schema mirrors the goal and missions of CampaignPlan. "
    "Before assigning explicit routes, call PlanningModelCatalog for this run's connected allowlist and "
    "grounded metadata, then select an exact listed model_route and explain that route's catalogue facts in "
    "model_rationale, stating explicitly that quality, speed and exact cost are unknown; to inherit the "
    "operator's or the app's default, omit the route. Returns the validated, structured draft with non-fatal "
    "notes, such as missing verify commands.";

// The rules for verify commands, depends_on and routes are repeated in the fields of
// campaign_mission_item. Change them together, or the model reads one rule in the tool text and
// another in the schema.
constexpr std::string_view kCampaignPlanDescription =
    "Materialise a plan as a campaign: one goal decomposed into a dependency-ordered set of missions that "
    "the "
    "Conductor runs to completion under verification gates. Call this yourself when the work is substantial "
    "— "
    "do not wait for the operator to approve the plan or to press Start. Each mission gets acceptance and an "
    "optional verify command, which must exist in this repository (e.g. cargo test, npm test, pytest, make "
    "check); never assume scripts/ci.sh. depends_on lists the 0-based indices of the missions in this array "
    "that must finish first. Before assigning explicit routes, call PlanningModelCatalog for this run's "
    "connected allowlist and grounded metadata; assign exact listed routes with concise, catalogue-grounded "
    "rationales that state that quality, speed and exact cost are unknown, and never invent metadata or "
    "routes. Omitting model_route preserves the inheritance from the operator's or the app's choice. Returns "
    "the campaign id and the ids of the missions it created.";

// CampaignPromote both ships and closes, so a successful call must not be followed by
// CampaignReviewComplete. The text describes two paths, with an integration worktree and without
// one, because cleanup applies only to the first. After a conflict the branch and worktree are
// kept, and the campaign must not be marked Done.
constexpr std::string_view kCampaignPromoteDescription =
    "Ship a ReadyForReview campaign in one step: promote it into main through the deterministic git helper, "
    "then mark it Done with the PromoteOutcome evidence. With isolation, the promotion merges the "
    "integration "
    "branch with --no-ff, force-removes the campaign's integration worktree and branch on success and keeps "
    "them on a conflict; on the serial path, without a worktree, it reports the ancestry of main's tip and "
    "commits the uncommitted changes of the local main. Prefer this over a hand-rolled git merge and "
    "cleanup, "
    "so that worktrees cannot leak and a ReadyForReview campaign is never left without a close. On success "
    "the campaign is already Done — do NOT call CampaignReviewComplete. On a conflict or a verify failure, "
    "report the paths and do not mark the campaign Done.";

// This gate is separate from the verify_command of a mission: that one decides whether a single
// mission is Done, while this one runs once before the merge. Leaving it out is valid because the
// missions have already passed their own gates.
constexpr std::string_view kCampaignPromoteVerify =
    "Optional shell gate run before the merge; its working directory is the integration worktree when there "
    "is one, else main. Omitted or empty, the gate is skipped (the missions were already gated). Must be a "
    "command that actually exists in this repository (e.g. npm test, cargo test, pytest, make check, …) — "
    "never assume `scripts/ci.sh`.";

// This tool only closes a campaign whose promotion happened elsewhere, hence the check for a
// leftover worktree. For a campaign with id 7 the name looked up would be campaign-7; while it is
// still found, the call is refused and CampaignPromote is the way forward.
constexpr std::string_view kCampaignReviewCompleteDescription =
    "Mark a ready-for-review campaign Done when the promotion already happened outside CampaignPromote — for "
    "example with evidence of a manual merge, or after an older promote that left the status at "
    "ReadyForReview. Prefer CampaignPromote for the normal ship path: it promotes and marks Done in one "
    "call. "
    "Refused while worktree_find(campaign-<id>) still finds the campaign's worktree: leftover integration "
    "trees mean that promotion and cleanup have not finished, so call CampaignPromote first. Does not itself "
    "run git.";

// The wording separates abandoning from shipping: finished work that waits in ReadyForReview
// belongs to CampaignPromote, and aborting it would archive the campaign instead of merging it.
constexpr std::string_view kCampaignAbortDescription =
    "Abort a campaign that is no longer relevant and archive its leftover missions off the live board. Use "
    "it "
    "when the operator has moved on or the campaign is abandoned — not for ReadyForReview work that should "
    "ship (that is CampaignPromote). The leftover missions do not count as skill failures.";

// Shared by CampaignDraft and CampaignPlan so that the goal is described identically in both.
constexpr std::string_view kCampaignGoal = "The overall goal, in one or two sentences.";

// The item schema of a campaign's missions, one build for both campaign tools.
Json campaign_mission_item() {
  // Only name is required, so a bare list of titles fits the schema, and the other fields each say
  // what leaving them out means. For reasoning_effort, omission and "auto" differ: omission
  // inherits the setting of the app or run, while "auto" hands the choice to the provider or
  // model. The entries of depends_on are positions in the same missions array, counted from 0, not
  // mission ids, which do not exist before the campaign is created. In an array of three, a last
  // mission that waits for both others has [0, 1]; inserting a mission at the front would turn
  // that into [1, 2].
  return object_schema(
      {
          {"name", str("Short mission title.")},
          {"description", str("What the mission does.")},
          {"model_route",
           str("The exact route that PlanningModelCatalog returned in this run. Omit to inherit "
               "the operator's or the app's default; never invent an identifier.")},
          {"model_rationale",
           str("A brief, task-specific rationale grounded in the facts of PlanningModelCatalog. For an "
               "explicit "
               "route, state that quality, speed and exact cost are unknown. Benign task prose is allowed; "
               "comparative ranking, invented tariffs and injection are rejected.")},
          {"reasoning_effort",
           enum_prop(
               "string", string_list({"auto", "none", "minimal", "low", "medium", "high", "xhigh", "ultra"}),
               "Optional thinking effort of this mission. Omit to inherit the app's or the run's setting; "
               "\"auto\" lets the provider's or the model's default apply.")},
          {"verify_command",
           str("Optional shell command that must exit 0 for the mission to be Done. It must be "
               "this repository's real gate (e.g. cargo test, npm test, pytest) — never assume "
               "that scripts/ci.sh exists.")},
          {"depends_on", array_items_first(typed("number"),
                                           "Optional 0-based indices of the missions in this "
                                           "same array that must complete first.")},
      },
      {"name"});
}

}  // namespace

// Appends the automation and mission tools to the end of out and leaves existing entries in place.
// Nothing looks for duplicates, so a second call on the same vector adds every tool again. As with
// any push_back, references into out may become invalid.
void add_product_mission_tools(std::vector<ToolDefinition>& out) {
  // Only kind is required, because the other fields depend on its value; the schema carries that
  // link solely in the "For kind=..." texts. For example, kind "every" with secs 900 means every
  // 15 minutes, and "daily-at" takes either time "09:30" or hour 9 with minute 30, both in UTC.
  // The enum also takes "every-n-seconds", which shares the secs field with "every".
  Json schedule = described_object(
      "When to run: every N seconds, daily at HH:MM UTC, or once at an RFC 3339 instant.",
      {
          {"kind", enum_prop("string", string_list({"every", "every-n-seconds", "daily-at", "once-at"}))},
          {"secs", num("For kind=every/every-n-seconds: the interval in seconds.")},
          {"time", str("For kind=daily-at: the time as \"HH:MM\" in UTC.")},
          {"hour", num("For kind=daily-at: the hour, 0-23, as an alternative to time.")},
          {"minute", num("For kind=daily-at: the minute, 0-59, as an alternative to time.")},
          {"at", str("For kind=once-at: an RFC 3339 instant, e.g. \"2026-06-10T15:30:00Z\".")},
      },
      {"kind"});
  // All three fields are required, so an automation cannot be described without its schedule. The
  // schedule object is nested here as built above, with its own required list.
  out.push_back(
      function_tool_definition("AutomationCreate", kAutomationCreateDescription,
                               object_schema(
                                   {
                                       {"title", str("Short title for the automation.")},
                                       {"prompt", str("The instruction that the scheduled agent run "
                                                      "executes.")},
                                       {"schedule", schedule},
                                   },
                                   {"title", "prompt", "schedule"})));

  out.push_back(function_tool_definition(
      "AutomationList",
      "List the configured automations with their schedule, enabled flag and last-run time. Read-only.",
      no_parameters()));

  out.push_back(function_tool_definition("MissionScan", kMissionScanDescription,
                                         object_schema({{"prompt", str(kMissionScanPrompt)}})));

  // Only the id is required. Without ttl_secs the stated default of 3600 gives a lease of one
  // hour, and without force a fresh lease of another session stands.
  out.push_back(function_tool_definition(
      "MissionClaim", kMissionClaimDescription,
      object_schema(
          {
              {"mission_id", str("Id of the mission to claim, as MissionScan returned it.")},
              {"ttl_secs", num("Optional lease length in seconds. Default 3600.")},
              {"force", boolean("Optional. Take over a stale or handed-off lease. Default false.")},
          },
          {"mission_id"})));

  // No required list is passed, because either field alone makes a valid call: query for the
  // search, mission_id for the switch. Requiring one of them would rule out the other step.
  out.push_back(function_tool_definition(
      "MissionResume", kMissionResumeDescription,
      object_schema({
          {"query", str("What the operator wants to resume, in their words; returns ranked candidates.")},
          {"mission_id",
           str("The chosen mission to switch to, from an earlier MissionResume query; claims it and "
               "rehydrates its context.")},
      })));

  // summary is required here, while next_action and evidence may be left out. MissionRelease takes
  // a summary too but does not insist on it.
  out.push_back(function_tool_definition("MissionCheckpoint", kMissionCheckpointDescription,
                                         object_schema(
                                             {
                                                 {"mission_id", typed("string")},
                                                 {"summary", str(kMissionCheckpointSummary)},
                                                 {"next_action", str(kMissionCheckpointNextAction)},
                                                 {"evidence", string_array(kMissionCheckpointEvidence)},
                                             },
                                             {"mission_id", "summary"})));

  Json todo_item = object_schema(
      {
          {"text", str(kTodoItemText)},
          {"status", enum_prop("string", string_list({"pending", "in-progress", "done"}), kTodoItemStatus)},
      },
      {"text"});
  // Unlike the checkpoint, block and release tools, this one does not require mission_id; the list
  // itself is the only mandatory part.
  out.push_back(
      function_tool_definition("MissionTodos", kMissionTodosDescription,
                               object_schema(
                                   {
                                       {"todos", array_description_first(kMissionTodosTodos, todo_item)},
                                       {"title", str(kMissionTodosTitle)},
                                       {"mission_id", str(kMissionTodosMissionId)},
                                   },
                                   {"todos"})));

  // reason is required because it is what the operator gate is judged by. blocked_on is for the
  // narrower case where another mission is the obstacle, and it holds that mission's id, not
  // prose.
  out.push_back(function_tool_definition(
      "MissionBlock", kMissionBlockDescription,
      object_schema(
          {
              {"mission_id", typed("string")},
              {"reason", str("What is blocking progress. In a campaign run this must be an operator-required "
                             "gate.")},
              {"blocked_on", str("Optional. Id of the mission this one is blocked on.")},
          },
          {"mission_id", "reason"})));

  out.push_back(function_tool_definition("MissionRelease", kMissionReleaseDescription,
                                         object_schema(
                                             {
                                                 {"mission_id", typed("string")},
                                                 {"next_action", str(kMissionReleaseNextAction)},
                                                 {"summary", str(kMissionReleaseSummary)},
                                             },
                                             {"mission_id"})));

  // The reason is mandatory, so an archived mission carries an explanation. force here overrides a
  // live claim of another session; it is not described as lifting the refusal for missions of a
  // live campaign.
  out.push_back(function_tool_definition(
      "MissionAbort", kMissionAbortDescription,
      object_schema(
          {
              {"mission_id",
               str("Id of the mission to abort, from the board orientation or from MissionScan.")},
              {"reason", str("One-line reason why the mission is no longer relevant.")},
              {"force",
               boolean("Optional. Abort even if another session holds a live claim. Default false.")},
          },
          {"mission_id", "reason"})));

  // evidence is optional in the schema, so a completion call with just the id is well formed. It
  // takes a list of strings, one for each proof.
  out.push_back(function_tool_definition(
      "MissionComplete", kMissionCompleteDescription,
      object_schema(
          {
              {"mission_id", typed("string")},
              {"evidence",
               string_array("Verification evidence: command results, tests, screenshots or memory "
                            "ids.")},
          },
          {"mission_id"})));
}

// Appends the planning and campaign tools to out in the order of a campaign's life: catalogue,
// draft, plan, status, promotion, closing and abort. Like add_product_mission_tools, it does not
// check for names already present.
void add_product_campaign_tools(std::vector<ToolDefinition>& out) {
  out.push_back(
      function_tool_definition("PlanningModelCatalog", kPlanningModelCatalogDescription, no_parameters()));

  out.push_back(function_tool_definition(
      "CampaignDraft", kCampaignDraftDescription,
      object_schema(
          {
              {"goal", str(kCampaignGoal)},
              {"missions",
               array_description_first("The ordered missions; depends_on lists 0-based indices of "
                                       "missions in this array that must complete first.",
                                       campaign_mission_item())},
          },
          {"goal", "missions"})));

  // goal may be omitted here although CampaignDraft requires it, while title is required here and
  // has no place in the draft. The optional plan holds the full Markdown text that is attached to
  // each mission, so the mission descriptions can stay short.
  out.push_back(function_tool_definition(
      "CampaignPlan", kCampaignPlanDescription,
      object_schema(
          {
              {"title", str("Short operator-facing name for the campaign.")},
              {"goal", str(kCampaignGoal)},
              {"plan",
               str("Recommended for substantial work: the full plan or charter as Markdown (goal, ordered "
                   "tasks each with acceptance criteria and verification, constraints, dependencies). It "
                   "is saved as a durable artifact and attached automatically to every mission of the "
                   "campaign, so the whole team works against one source of truth and can resume "
                   "against it.")},
              {"missions",
               array_description_first("The ordered missions; earlier missions can be depended on by "
                                       "later ones through depends_on indices.",
                                       campaign_mission_item())},
          },
          {"title", "missions"})));

  // campaign_id is not in a required list, so a call without arguments also fits the schema.
  out.push_back(function_tool_definition("CampaignStatus", kCampaignStatusDescription,
                                         object_schema({{"campaign_id", str(kCampaignStatusCampaignId)}})));

  out.push_back(function_tool_definition(
      "CampaignPromote", kCampaignPromoteDescription,
      object_schema(
          {
              {"campaign_id", str("Id of the ReadyForReview campaign to promote and close.")},
              {"verify_command", str(kCampaignPromoteVerify)},
          },
          {"campaign_id"})));

  // Only the id is mandatory. The evidence examples include the line of an earlier promote, which
  // matches the case of a promotion that left the campaign at ReadyForReview.
  out.push_back(function_tool_definition(
      "CampaignReviewComplete", kCampaignReviewCompleteDescription,
      object_schema(
          {
              {"campaign_id", str("Id of the ready-for-review campaign.")},
              {"evidence", string_array("Verification or merge evidence, e.g. a merge commit, git status or "
                                        "ancestry for serial campaigns, or the evidence line of an earlier "
                                        "promote.")},
          },
          {"campaign_id"})));

  // Both fields are required, as in MissionAbort, but there is no force option at campaign level.
  out.push_back(function_tool_definition(
      "CampaignAbort", kCampaignAbortDescription,
      object_schema(
          {
              {"campaign_id", str("Id of the campaign to abort, as listed under \"Open campaigns\".")},
              {"reason", str("One-line reason why the campaign is no longer relevant.")},
          },
          {"campaign_id", "reason"})));
}

}  // namespace mossvane::tool_defs
