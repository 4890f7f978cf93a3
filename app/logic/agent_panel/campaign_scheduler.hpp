// The campaign conductor: `drive_campaigns` moves the panel's active
// campaign forward one decision at a time, called by the agent panel once
// per frame after run admission let the conductor act. Two modes, chosen
// by the worktree isolation switch:
// - serial: the next mission's prompt becomes the foreground
//   conversation's pending kickoff; when the same mission comes back after
//   its run ended, the run is judged (continued at most twice, or the
//   campaign pauses);
// - isolated: ready missions each get a worktree branched from the
//   campaign's integration worktree and a background conversation of their
//   own, as far as the mission concurrency and run admission allow.
// Every pause, stop and finish clears the active campaign and says why in
// the foreground conversation (pauses also tell the phone). A finished
// campaign is announced for review (`announce_campaign_ready`), or, when the
// agent handles campaigns, waits in the panel's ship queue.
//
// The conductor is a state machine of the frame: whatever touches git, the
// brain lock or the stores runs as one job on the panel's runtime whose
// update the next drain applies; while that job is on its way the conductor
// starts nothing else. An update whose campaign is no longer the active one
// is dropped.
//
// Threads: `drive_campaigns`, `announce_campaign_ready` and the panel
// helpers on the interface thread; `workspace_change_fingerprint`,
// `workspace_changed_since`, `resolve_mission_run_agent` and
// `campaign_ready_card` on workers (git and the stores may wait). Nothing
// fails: failures become the conductor's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "base/result.hpp"
#include "brain/quest.hpp"
#include "providers/model_lists.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

inline constexpr std::string_view kCampaignConductorWhat = "campaign conductor";
inline constexpr std::string_view kCampaignKickoffLabel = "Campaign: next mission";
inline constexpr std::uint64_t kCampaignClaimSecs = 3600;
// The answers to the question before a serial mission runs in a main
// checkout that holds changes it did not make.
inline constexpr std::string_view kCheckoutRunHere = "Run here";
inline constexpr std::string_view kCheckoutRunInWorktree = "Run in a worktree";
inline constexpr std::string_view kCheckoutCancel = "Cancel";

// ---- the workspace's git state -------------------------------------------------

// "{HEAD}|{git status --porcelain}", both trimmed; none when HEAD or the
// status cannot be read (no repository, no commit, a broken index), which
// counts as no baseline.
std::optional<std::string> workspace_change_fingerprint(const std::filesystem::path& root);

enum class WorkspaceChange : std::uint8_t { NoBaseline, Changed, Unchanged };
WorkspaceChange workspace_changed_since(const std::optional<std::string>& baseline,
                                        const std::filesystem::path& root);

// ---- texts ---------------------------------------------------------------------------

// " (" + the error cut to 80 characters + ")", or empty.
std::string format_run_error_suffix(const std::optional<std::string>& error);
// " Last error: " + the error cut to 120 characters + ".", or empty.
std::string format_last_error_sentence(const std::optional<std::string>& error);

// The project name in phone titles: the last part of the foreground
// conversation's project folder, else of its working folder, else
// "Mossvane".
std::string workspace_display_name(const AgentPanel& panel);

// ---- agents and routes ---------------------------------------------------------------

std::optional<Agent> find_roster_agent(const std::vector<Agent>& roster, std::string_view agent_id);

// The saved id when present, else the session id of the background
// conversation at `index` (inside the list).
std::string background_session_save_id(const std::optional<std::string>& saved_id,
                                       const std::vector<LiveSession>& background, std::size_t index);

// Whether the route text names one of the options the operator can pick
// now: a provider word alone matches any of that provider's models.
bool model_route_offered(std::string_view route, const std::vector<ModelOption>& options);

// What route checks read of the panel, copied for a job.
struct RunAgentInputs {
  std::vector<ModelOption> options;
  ReasoningEffort default_effort = ReasoningEffort::Auto;
};
RunAgentInputs run_agent_inputs(const AgentPanel& panel);

// The agent a mission run uses (a copy of `agent` carrying the picked route
// override; none without an agent) and the effort of its next run.
struct MissionRunAgent {
  std::optional<Agent> agent;
  ReasoningEffort effort = ReasoningEffort::Auto;
};
// The error's message is the operator-facing reason ("campaign {id} no
// longer exists", "mission model route \"x\" is unavailable: ...").
Result<MissionRunAgent> resolve_mission_run_agent(const RunAgentInputs& inputs,
                                                  const std::filesystem::path& root,
                                                  std::string_view campaign_id, const Quest& mission,
                                                  const std::optional<Agent>& agent);

// ---- the ready announcement ------------------------------------------------------------

// The card of a finished campaign (its id as title, an empty goal and no
// missions once it is gone).
remote_event::CampaignCard campaign_ready_card(const std::filesystem::path& root,
                                               std::string_view campaign_id);

// Mirrors the card to paired phones (nothing without a phone channel).
void publish_campaign_card(AgentPanel& panel, const remote_event::CampaignCard& card);

// Posts `message`, adds the campaign's card to the foreground conversation
// and the phones, then opens a draft pull request of the integration
// branch on a job (when `auto_draft_pr_on_campaign_finish` is on and the
// campaign has an integration worktree; the outcome comes back on the
// panel's draft pull request results) or tells the phone `note`. The card
// and the worktree are looked up on a job first.
void announce_campaign_ready(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui,
                             const std::string& campaign_id, std::string message, std::string note);

// ---- the conductor ---------------------------------------------------------------------

// One frame of the conductor (see the top of this file). `default_model` is
// the model the isolated mission runs start with.
void drive_campaigns(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui,
                     const std::string& default_model);

// Appends a transcript entry the conductor or a campaign start writes, and
// marks the chat for saving.
void post_message(AgentPanel& panel, TurnRole role, std::string text);

// The conductor's turn in the panel's frame: `conductor_head` (queued
// ships, the quiet-panel gate, the restart resume), then with a workspace
// open and a campaign active, asks run admission for the conductor (the active
// campaign, no mission, isolated as the panel's switch says); a deferral
// is noted with its reason, otherwise `drive_campaigns` runs.
void conduct_campaigns(AgentPanel& panel, const std::optional<std::filesystem::path>& root,
                       const PanelGui& gui, const std::string& default_model);

}  // namespace mossvane
