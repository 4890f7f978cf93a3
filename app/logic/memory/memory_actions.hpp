// What the Memory tab's buttons ask of the brain, and the one job that
// carries a frame's asks out, in order, on one thread (so the maintenance
// undo's re-entrant hold of the brain write lock covers the calls it
// makes). The result lands in the logic pass: the status text of the last
// failure, the team promotion preview, and a reload when anything changed.
//
// Interface thread queues and starts; the job runs on its own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brain/team_promotion.hpp"
#include "memory/memory_tab.hpp"

namespace mossvane {

namespace memory_action {
struct Archive {
  std::string id;
};
struct Restore {
  std::string id;
};
struct SetSalience {
  std::string id;
  std::uint32_t level = 0;
};
struct PlanTeamPromotion {
  std::vector<std::string> ids;
};
struct PreviewTeamCandidates {};
struct PromoteToTeam {
  std::vector<std::string> ids;
};
struct UndoMaintenance {
  std::string job_id;
};
}  // namespace memory_action

using MemoryAction = std::variant<memory_action::Archive, memory_action::Restore, memory_action::SetSalience,
                                  memory_action::PlanTeamPromotion, memory_action::PreviewTeamCandidates,
                                  memory_action::PromoteToTeam, memory_action::UndoMaintenance>;

// What a run of actions did.
struct MemoryActionsOutcome {
  bool changed = false;
  std::optional<std::string> status;  // the last failure
  std::optional<std::string> notice;  // an undo's line
  bool preview_replaced = false;
  std::optional<TeamPromotionPlan> preview;
  bool preview_cleared = false;
};

// Carries the actions out against the workspace's brain, in order (a job's
// thread; any thread in tests).
MemoryActionsOutcome run_memory_actions(const std::filesystem::path& workspace,
                                        const std::vector<MemoryAction>& actions);

// Applies an outcome to the tab: status, preview, and a reload when
// something changed.
void apply_memory_actions_outcome(MemoryTabState& state, const std::filesystem::path& workspace,
                                  MemoryActionsOutcome outcome);

// Starts the job for a frame's actions (nothing for an empty list) and
// empties the list.
void apply_memory_actions(MemoryTabState& state, const MemoryTabJobs& jobs,
                          const std::filesystem::path& workspace, std::vector<MemoryAction>& actions);

}  // namespace mossvane
