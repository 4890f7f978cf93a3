// Promotion of project memories out of one workspace: into the team brain
// (".mossvane-team", one file per memory, staged for publication through
// git) or into the operator's personal global brain. A promotion copies the
// memory with its paths made portable and then retires the project copy as
// superseded, so the knowledge lives in one place; it refuses what must
// stay local and refuses to duplicate a memory that the target holds in an
// inactive form. Also the candidate list and the plan of a selection.
//
// Threads: worker threads only (an agent tool call, a memory-tab job). The
// promotions hold the workspace's brain write lock throughout (the global
// promotion also the global brain's, taken second); lists and plans take no
// lock and write nothing.
// Failures: error texts, as shown to the operator or the agent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "memory/record.hpp"
#include "memory/team_rules.hpp"

namespace mossvane {

using PromotionReason = TeamPromotionReason;

struct PromotionCandidate {
  std::string id;
  PromotionReason reason;
};

struct PromotionSkip {
  std::string id;
  std::string reason;
};

struct TeamPromotionPlan {
  std::vector<PromotionCandidate> eligible;
  std::vector<PromotionSkip> skipped;
};

struct GlobalPromotionOutcome {
  enum class Kind : std::uint8_t { Promoted, AlreadyPresent };
  Kind kind = Kind::Promoted;
  MemoryRecord record;  // the new global record, or the one already there
};

// Credits needed before a memory is offered without a pin.
inline constexpr std::uint32_t kPromotionCreditThreshold = 3;

// After the team copy is saved and staged: marks the project memory
// superseded. None on success, else the warning that the retirement is
// pending (the team copy stays; repeating the promotion is safe).
std::optional<std::string> project_retirement_notice(const std::filesystem::path& root,
                                                     std::string_view project_id, std::string_view team_id);

// Pinned or credited (3 or more) shareable memories; the rest that were
// pinned or credited at all are listed as skipped with the reason.
Result<TeamPromotionPlan> list_team_promotion_candidates(const std::filesystem::path& root);
// The given ids in order: eligible as explicitly selected, or skipped.
Result<TeamPromotionPlan> plan_team_promotion(const std::filesystem::path& root,
                                              const std::vector<std::string>& ids);
// "Eligible: {..}. Skipped: {..}." ("none" for an empty list).
std::string team_promotion_plan_text(const TeamPromotionPlan& plan);

// Copies one project memory into the team folder, stages it and retires the
// project copy; returns the team's record for it.
Result<MemoryRecord> promote_memories_to_team(const std::filesystem::path& root, std::string_view id);
// Copies one project memory into the global brain at `global_root` and
// retires the project copy.
Result<GlobalPromotionOutcome> promote_memory_to_global(const std::filesystem::path& root,
                                                        const std::filesystem::path& global_root,
                                                        std::string_view id);

}  // namespace mossvane
