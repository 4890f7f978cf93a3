// Shipping finished campaigns from the panel, and the head of the
// conductor's frame that decides whether the conductor may act at all.
//
// A ship asked while any agent runs waits in the panel's ship queue and is
// released on the first frame nothing runs, so a merge or commit never
// lands under an agent's feet. A ship job reports on the panel's ship
// results; `apply_campaign_ship_result` tells the operator, the phone and,
// when asked, the agent. A campaign the relaunch armed is handed back to
// the conductor once its workspace is the open one and traffic allows.
//
// Threads: the interface thread; the campaign lookup and the ship itself
// run on the panel's runtime. Nothing fails: failures become transcript
// entries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

inline constexpr std::string_view kShipQueuedNote =
    "Campaign ship queued until the current agent work finishes.";
inline constexpr std::string_view kRestartResumeWhat = "restart-resume campaign";

// Ships the campaign now, or queues it while an agent runs anywhere. A
// campaign already shipping or queued is left alone; a done or aborted one
// is ignored; a missing one gets an error entry. `hand_to_agent`: a failed
// ship becomes a fix-up prompt for the agent.
void enqueue_campaign_ship(AgentPanel& panel, const std::filesystem::path& root, const PanelGui& gui,
                           const std::string& campaign_id, bool hand_to_agent);

// The campaigns queued or shipping, sorted, each once (the board's chips).
std::vector<std::string> queued_ship_campaign_ids(const AgentPanel& panel);

// Applies one ship job's answer; true (it always changes the panel).
bool apply_campaign_ship_result(AgentPanel& panel, CampaignShipResult result);

// The prompt that hands a failed ship to the agent.
std::string ship_fix_up_prompt(std::string_view campaign_id, std::string_view title, std::string_view error);

// The conductor's first steps: releases one queued ship when nothing runs,
// then keeps the conductor still while the panel is busy, and hands a
// relaunch-armed campaign of the open workspace to `start_campaign`. True
// when the rest of the conductor may run this frame.
bool conductor_head(AgentPanel& panel, const std::optional<std::filesystem::path>& root, const PanelGui& gui);

}  // namespace mossvane
