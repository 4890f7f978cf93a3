// The agent panel's per-frame pass: empties every queue background work
// reports through, applies the run events of every open conversation
// (foreground, background and parked, each swapped into the slot and back),
// starts work that waited for its turn, and hands finished dispatches,
// isolated chats and automations to whoever reports them.
//
// Threads: the interface thread; every queue is read without blocking and
// the event handler bounds its work per conversation, so the pass never
// waits. Nothing fails.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

// What the pass hands to the panel's later features (prompt drafts, campaign
// results, dispatch completion, isolated-chat merge-back, automation
// results). A result whose consumer is not plugged in stays in its queue.
struct AgentDrainHooks {
  std::function<void(AgentPanel&, const std::filesystem::path& root)> load_prompt_drafts;
  std::function<bool(AgentPanel&, DraftPrResult)> draft_pr_result;
  std::function<bool(AgentPanel&, CampaignShipResult)> ship_result;
  std::function<void(AgentPanel&, const std::optional<std::filesystem::path>& root)> dispatch_completion;
  std::function<void(AgentPanel&, const std::filesystem::path& root)> isolated_merge_back;
  std::function<void(AgentPanel&, const std::filesystem::path& root)> automation_results;
};

void agent_drain(AgentPanel& panel, const PanelGui& gui,
                 const std::optional<std::filesystem::path>& workspace_root,
                 const AgentDrainHooks& hooks = {});

}  // namespace mossvane
