// Carrying out what the chat's work cards handed back after a frame: a
// dispatch card's cancel, run next and answer on the panel's dispatch
// queue, and a campaign card's actions through the panel's campaign
// functions (start, ship, draft pull request, the launch-test prompt, the
// isolation and concurrency settings, the campaign on the board).
//
// Threads: the interface thread. Nothing waits on files or git: the
// campaign functions post their own jobs. Nothing fails: an action on a
// task or campaign that is gone changes nothing.
#pragma once

#include <filesystem>
#include <optional>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/transcript/work_cards.hpp"

namespace mossvane {

// Cancel removes every queued entry with the id (its card then reads as
// cancelled); run next moves it to the front; answer brings its
// conversation to the front. True when anything changed.
bool apply_dispatch_action(AgentPanel& panel, const DispatchAction& action);

// Sends (or queues behind a running turn) the prompt asking the agent to
// launch a campaign's work for testing. What the operator is typing stays
// in the prompt box.
void submit_campaign_launch_test(AgentPanel& panel, std::string_view campaign_id);

// Start, ship and draft PR need an open project (`root`); ship without one
// leaves a notice in the conversation.
void apply_campaign_card_action(AgentPanel& panel, const PanelGui& gui,
                                const std::optional<std::filesystem::path>& root,
                                const ChatCampaignAction& action);

}  // namespace mossvane
