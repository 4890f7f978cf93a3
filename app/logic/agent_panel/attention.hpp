// The attention list: one sorted list of everything waiting for the
// operator: questions of conversations, stuck, paused and finished
// campaigns, paused automations, isolated runs waiting to merge, AI review
// findings and the items the drain raised. Several views build it every
// frame; what comes from the campaign and automation stores is read by a
// job at most every 0.75 s into `attention_cache`, and the rest is built
// from memory each call.
//
// Threads: `collect_attention_items` on the interface thread;
// `read_store_attention_items` on a worker. Nothing fails: an unreadable
// store gives no items.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "agent_panel/agent_panel.hpp"

namespace mossvane {

inline constexpr double kAttentionStoreSeconds = 0.75;

// Worker: the campaign and automation items of the workspace.
std::vector<AttentionItem> read_store_attention_items(const std::filesystem::path& root,
                                                      bool agent_handles_campaigns);

// The sorted list; `now` in seconds, used for the cache only. Without a
// workspace there are no store items.
std::vector<AttentionItem> collect_attention_items(AgentPanel& panel, const PanelGui& gui,
                                                   const std::optional<std::filesystem::path>& workspace,
                                                   double now);

}  // namespace mossvane
