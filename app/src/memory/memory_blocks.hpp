// The Memory tab's Advanced blocks and team rows: brain health with the
// tidy and the health filters, what the brain knows, the tier counts, the
// team share row and the team promotion preview. Buttons that change the
// brain queue actions or start the tab's jobs; nothing here reads a store.
//
// Interface thread, inside the tab's window.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "memory/memory_actions.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

struct BrainHealthInputs {
  std::uint64_t working_durable = 0;
  std::uint64_t unproven = 0;
  std::uint64_t never_recalled = 0;
  std::uint64_t to_distill = 0;
  std::uint64_t tokens = 0;
  bool attention = false;
  ImU32 accent = IM_COL32(90, 209, 230, 255);
};
BrainHealthInputs brain_health_inputs(const MemoryScorecardReport& scorecard);

// The block's rows (the caller frames it); Consolidate starts the tidy.
void brain_health_panel(const BrainHealthInputs& inputs, MemoryTabState& state, const MemoryTabJobs& jobs,
                        const std::filesystem::path& workspace);
// The block with its frame and the space after it.
void framed_brain_health_panel(const BrainHealthInputs& inputs, MemoryTabState& state,
                               const MemoryTabJobs& jobs, const std::filesystem::path& workspace);

// "What Mossvane knows": a collapsing section over the tab's statistics.
void knowledge_overview_section(ImU32 accent, const MemoryTabState& state, std::size_t team_count);
void framed_knowledge_overview(ImU32 accent, const MemoryTabState& state, std::size_t team_count);

// The non-zero tiers with their counts, then the total.
void lifecycle_tier_row(std::vector<std::pair<MemoryLifecycleTier, std::size_t>> counts, std::size_t total);

// Share to team (a job) and the preview of team candidates (an action).
void team_share_row(MemoryTabState& state, std::vector<MemoryAction>& actions, const MemoryTabJobs& jobs,
                    const std::filesystem::path& workspace);
// The preview's contents; `dismiss` is set by its Dismiss button.
void team_promotion_preview(const TeamPromotionPlan& plan, std::vector<MemoryAction>& actions, bool& dismiss);
void framed_team_promotion_preview(const TeamPromotionPlan& plan, std::vector<MemoryAction>& actions,
                                   bool& dismiss);

}  // namespace mossvane
