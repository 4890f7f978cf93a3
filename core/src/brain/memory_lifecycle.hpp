// The reversible lifecycle operations of a workspace brain: retiring a
// memory as superseded, archiving it, restoring it, and archiving (retiring)
// a skill. No memory record is ever deleted: each operation changes a
// record's status and stamps, so every change can be undone. After a memory
// changes, the derived memory-graph edges are refreshed.
//
// Threads: any worker thread (an agent tool, a memory-tab job). Each memory
// operation holds the brain write lock from before the load until after the
// consolidation; the lock is re-entrant, so callers that hold it already
// (promotion) pass through.
// Failures: the lock's, the load's or the save's error text (nothing is
// written then); `archive_skill` also refuses a team skill.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "memory/record.hpp"

namespace mossvane {

struct RestoreOutcome {
  enum class Kind : std::uint8_t { Restored, NotFound, BlockedBySuccessor };
  Kind kind = Kind::NotFound;
  MemoryRecord memory;       // Restored: the record after the operation
  std::string id;            // BlockedBySuccessor: the requested id
  std::string successor_id;  // BlockedBySuccessor: its still active successor
};

// Status "superseded", `updatedAt` now, `invalidatedAt` now unless already
// set. False when no memory has the id.
Result<bool> mark_memory_superseded(const std::filesystem::path& root, std::string_view id);
// Status "archived", `updatedAt` now. False when no memory has the id.
Result<bool> archive_memory(const std::filesystem::path& root, std::string_view id);
inline constexpr std::uint32_t kMaxMemorySalience = 3;
// Salience `level` capped at 3 (0 removes it), `updatedAt` now. False when
// no memory has the id.
Result<bool> set_memory_salience(const std::filesystem::path& root, std::string_view id, std::uint32_t level);
// Back to "active" without `invalidatedAt` and `supersededBy` (a mission
// owner no longer retires it), unless an active successor blocks it. An
// active memory without `invalidatedAt` comes back unchanged, unsaved.
Result<RestoreOutcome> restore_memory(const std::filesystem::path& root, std::string_view id);

// Marks the skill's statistic archived and moves a project skill's folder
// into ".mossvane/skills/_archived". False when neither a skill nor a
// statistic has the slug.
Result<bool> archive_skill(const std::filesystem::path& root, std::string_view slug);

}  // namespace mossvane
