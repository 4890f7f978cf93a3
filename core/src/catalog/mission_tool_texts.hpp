// Description texts of the mission and campaign tools that two catalogues
// offer: the agent's tool catalogue and the built-in MCP server's tool list.
// One constant per text, so the two never drift apart. Constants only; any
// thread.
#pragma once

#include <string_view>

namespace mossvane::mission_tool_texts {

// Adjacent literals join with nothing between them, so a piece that is followed by another has to
// end in its own space, or the last word of one line runs into the first of the next. The view
// points at static storage, so a catalogue can hold it for the life of the program. "Read-only"
// here agrees with names.cpp, which lists MissionScan among the product tools that change nothing.
inline constexpr std::string_view kMissionScanDescription =
    "Scan the operator's mission board for open missions relevant to a prompt, ranked for \"continue work\", "
    "each with the mission's next action and its stale-claim flags. Read-only. Call it when the user says "
    "continue or resume, or gives a vague follow-up, to find the mission to resume.";
inline constexpr std::string_view kMissionScanPrompt =
    "Optional. The task or prompt to rank missions against. Omit to scan by status + recency.";

// MissionCheckpoint changes the mission, so names.cpp counts it as mutating, yet as a lifecycle
// tool every posture still admits it.
inline constexpr std::string_view kMissionCheckpointDescription =
    "Record progress on the claimed mission after a meaningful chunk of work: a one-line summary, an "
    "optional "
    "updated next action, and evidence links (memory ids, file paths, commands, screenshots). Evidence that "
    "is "
    "a memory id is linked into the mission.";
inline constexpr std::string_view kMissionCheckpointSummary = "One-line progress summary.";
inline constexpr std::string_view kMissionCheckpointNextAction = "Optional. The new single next action.";
inline constexpr std::string_view kMissionCheckpointEvidence =
    "Optional. Evidence links: memory ids, files, commands, screenshots.";

// Asks for the whole list on each call, and kMissionTodosTodos says so again for the argument;
// change the two together or the model reads conflicting rules. It will copy the quoted words
// "in-progress" and "done" as they stand, so they have to match what the tool accepts.
inline constexpr std::string_view kMissionTodosDescription =
    "Set the working to-do checklist of your claimed mission: the ordered steps you will take, which the "
    "operator watches tick off live in the mission card. Lay the list out right after you start a task, then "
    "RE-SEND THE WHOLE LIST whenever a step changes status — keep exactly one step \"in-progress\" at a time "
    "and mark each step \"done\" as you finish it. mission_id defaults to the currently claimed mission.";
inline constexpr std::string_view kMissionTodosTodos =
    "The full ordered checklist, re-sent in its entirety on every update.";
inline constexpr std::string_view kMissionTodosTitle =
    "Optional. A concise mission title written by you, the frontier LLM, once you understand the task: a "
    "short "
    "operator-facing noun phrase, not the raw prompt.";
// Gives the same default as the last sentence of kMissionTodosDescription, so a change of default
// touches both.
inline constexpr std::string_view kMissionTodosMissionId =
    "Optional. Defaults to the currently claimed mission.";
inline constexpr std::string_view kTodoItemText = "The step, as a short imperative.";
// Names pending, a state the long description leaves out, and so tells the model what a step
// without a status becomes.
inline constexpr std::string_view kTodoItemStatus = "The step's state. Defaults to pending.";

inline constexpr std::string_view kMissionReleaseDescription =
    "Release your claim on a mission that still has work left, leaving a next action so that the next agent "
    "can resume. This is the derived handoff — call it instead of writing an orphan handoff memory when you "
    "stop with the mission unfinished.";
// Lacks the "Optional." of kMissionCheckpointNextAction: a checkpoint may come without a new next
// action, while a release is described as leaving one for the next agent.
inline constexpr std::string_view kMissionReleaseNextAction = "The single next action for whoever resumes.";
inline constexpr std::string_view kMissionReleaseSummary =
    "Optional. A one-line summary of where you left off.";

inline constexpr std::string_view kCampaignStatusDescription =
    "Read a campaign's live state: its progress (N/M missions verified Done) and what the Conductor would do "
    "next — the next ready mission to run, a blocked mission that pauses it, ready-for-review, or Stuck (a "
    "failed dependency or a cycle). Read-only.";
// Mentions CampaignPlan by its canonical name, which has to follow any renaming in names.cpp, or
// the model is sent to a tool that is not there.
inline constexpr std::string_view kCampaignStatusCampaignId =
    "The campaign id, as CampaignPlan returned it. Omit to summarise the most recent campaign.";

// Sends the model to MissionCheckpoint for evidence and to Verify for the gate. The mode word
// 'register' has to stay the same as in kVerifyDescription, and both texts say that registering
// gives no passing evidence, so edit them as a pair.
inline constexpr std::string_view kMissionCompleteDescription =
    "Complete the claimed mission. REQUIRES verification evidence — a command result, a test, a screenshot "
    "or "
    "a memory id — given in this call or in an earlier MissionCheckpoint. Awards XP to the mission's skills "
    "and "
    "compiles a retrospective. Refused when the acceptance has no evidence. It freshly executes the "
    "mission's "
    "current registered gate and enforces the completion hooks; no Verify run immediately before it is "
    "required. Save a missing or replacement gate with Verify mode:'register'; registration is not passing "
    "evidence. A retry after a durable completion skips the gate, the hooks and any further XP.";

inline constexpr std::string_view kVerifyDescription =
    "Manage executable verification of missions. In the default mode \"run\" the tool executes a supplied "
    "command now (and also makes it the resolved mission's gate, replacing the old one) or, with no command, "
    "runs the mission's existing checks, and reports PASS or FAIL. Mode \"register\" needs a non-empty "
    "command "
    "and a mission that can be resolved; it replaces the gate without executing it and without recording "
    "passing evidence. To finish a mission, register a missing or replacement gate, then call "
    "MissionComplete, which executes the current checks afresh and enforces the hooks. No Verify run is "
    "needed "
    "immediately before that; run mode serves for optional diagnostics along the way.";

}  // namespace mossvane::mission_tool_texts
