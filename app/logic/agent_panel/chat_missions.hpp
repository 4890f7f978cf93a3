// What runs tell the panel about missions and campaigns, and the chat's own
// campaign actions:
// - a finished "CampaignPlan" call leaves a campaign card offer in its
//   conversation, which the run's end posts (or, for a campaign the run
//   finished, turns into the review card, or a ship for the agent);
// - `Mission`, `Todos` and `Handoff` events keep the conversation's mission
//   card, to-do list and pinned agent up to date; a campaign whose last
//   open mission turned Done goes back to the conductor;
// - aborting a campaign, opening a draft pull request of its integration
//   branch, resuming one mission in the chat, the ship state that decides
//   between merge and commit, and the campaigns behind the missions in
//   flight.
//
// Everything that reads a store, the roster or git, or takes the brain
// lock, runs as a panel job; its update finds the conversation again by its
// key and applies in the next drain. What needs only memory applies at once.
//
// Threads: the interface thread, except the functions marked as worker
// ones. Nothing fails: failures become transcript entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "brain/campaign_dispatch.hpp"

namespace mossvane {

inline constexpr std::string_view kHandoffKickoffPrompt =
    "You've been handed this mission. Review its current state (goal, next action, checklist) and continue "
    "it "
    "to completion; if it's already done, verify and close it.";

// The campaign card a "CampaignPlan" result describes: `Campaign "T" ...
// (id X) created with N missions`; none when any piece is missing or N is
// not a positive number.
std::optional<CampaignCardOffer> read_campaign_plan_card(std::string_view result);

// "Done" and "Aborted" end a mission; nothing else does (case counts).
bool is_terminal_mission_status(std::string_view status);

// ---- run hooks --------------------------------------------------------------------

void on_tool_done(AgentPanel& panel, std::size_t item);
void on_mission_event(AgentPanel& panel, const PanelGui& gui, const remote_event::Mission& mission);
void on_todos_event(AgentPanel& panel, const PanelGui& gui, const remote_event::Todos& todos);
void on_handoff_event(AgentPanel& panel, const PanelGui& gui, const remote_event::Handoff& handoff);
// Pins the agent the foreground conversation's mission is assigned to,
// while its run goes on and it has none (looked up on a job).
void adopt_mission_agent(AgentPanel& panel, const PanelGui& gui,
                         const std::optional<std::filesystem::path>& root);
// Takes the foreground conversation's campaign card offer and posts it.
void post_campaign_card(AgentPanel& panel, const PanelGui& gui,
                        const std::optional<std::filesystem::path>& root);

// Plugs the hooks above into the panel's run events.
void install_chat_mission_hooks(AgentPanel& panel, std::shared_ptr<Waker> waker);

// ---- campaign actions ---------------------------------------------------------------

// Worker: the ship labels of the campaign in the workspace (a serial
// campaign without worktree when there is none); fixes a missing approach
// from whether the integration worktree exists.
CampaignShipLabels campaign_ship_state(const std::optional<std::filesystem::path>& root,
                                       std::string_view campaign_id);

void abort_campaign_from_chat(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                              const std::string& campaign_id);
void open_campaign_draft_pr(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                            const std::string& campaign_id);
void resume_mission_in_chat(AgentPanel& panel, const PanelGui& gui, const std::filesystem::path& root,
                            const std::string& mission_id);

// The campaigns the missions belong to, from the panel's cache: read again
// (by a job) when the mission list changed, "quests.json" changed or a
// second passed; until then the cached answer.
std::vector<std::string> live_campaign_ids(AgentPanel& panel, const PanelGui& gui,
                                           const std::vector<std::string>& mission_ids,
                                           const std::optional<std::filesystem::path>& root);

}  // namespace mossvane
