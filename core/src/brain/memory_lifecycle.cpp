/*
 * Changes the standing of single memories and retires skills, each operation under the root's
 * brain write lock. The memory operations pass a small edit to `change_memory`, which loads the
 * store, finds the record, and saves and consolidates if the edit asks for it. Its result has
 * three outcomes the callers must keep apart: an error, an empty optional for an unknown id, and
 * the record. Skills take their own path, through the statistics file first and then the skill's
 * folder.
 */
#include "brain/memory_lifecycle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "base/time.hpp"
#include "brain/consolidate.hpp"
#include "brain/skill_stats.hpp"
#include "memory/store.hpp"
#include "skills/skill.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// What a change of one record decided: save it (and refresh the derived
// edges), or leave the store as it is.
enum class Change : std::uint8_t { Save, Keep };

// Runs the shared frame of the memory operations under the brain write
// lock. None when no record has the id.
Result<std::optional<MemoryRecord>> change_memory(
    const fs::path& root, std::string_view id,
    const std::function<Change(std::vector<MemoryRecord>&, MemoryRecord&)>& change) {
  // Held to the end of the function, so the load, the save and the consolidation form one step for
  // other holders of the lock.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  auto memories = load_project_memories(root);
  if (!memories) return memories.error();
  auto it =
      std::find_if(memories->begin(), memories->end(), [&](const MemoryRecord& m) { return m.id == id; });
  if (it == memories->end()) return std::optional<MemoryRecord>();
  // The edit works on a copy. Until it is written back, the list given to the edit still shows the
  // record's old state, and on Keep the list is dropped unsaved.
  MemoryRecord changed = *it;
  if (change(*memories, changed) == Change::Keep) return std::optional<MemoryRecord>(std::move(changed));
  *it = changed;
  // The save comes before the consolidation, whose result is ignored: the change is already stored
  // by then. The returned record is the copy as edited, without anything the consolidation may
  // alter.
  if (auto saved = save_project_memories(root, *memories); !saved) return saved.error();
  (void)run_brain_consolidation(root);
  return std::optional<MemoryRecord>(std::move(changed));
}

}  // namespace

// Sets no successor, so this call alone gives `restore_memory` nothing to be blocked by.
Result<bool> mark_memory_superseded(const fs::path& root, std::string_view id) {
  const std::string now = now_rfc3339();
  auto found = change_memory(root, id, [&](std::vector<MemoryRecord>&, MemoryRecord& m) {
    m.status = MemoryStatus::Superseded;
    m.updated_at = now;
    // An earlier invalidation time is kept, so marking the memory again does not move it.
    if (!m.invalidated_at) m.invalidated_at = now;
    return Change::Save;
  });
  if (!found) return found.error();
  return found->has_value();
}

// Leaves `invalidated_at` and `superseded_by` as they were; only the status and the update time
// change.
Result<bool> archive_memory(const fs::path& root, std::string_view id) {
  const std::string now = now_rfc3339();
  auto found = change_memory(root, id, [&](std::vector<MemoryRecord>&, MemoryRecord& m) {
    m.status = MemoryStatus::Archived;
    m.updated_at = now;
    return Change::Save;
  });
  if (!found) return found.error();
  return found->has_value();
}

Result<bool> set_memory_salience(const fs::path& root, std::string_view id, std::uint32_t level) {
  const std::string now = now_rfc3339();
  auto found = change_memory(root, id, [&](std::vector<MemoryRecord>&, MemoryRecord& m) {
    if (level == 0) {
      m.salience.reset();
    } else {
      // Clamped while still 32 bits wide: cast first, a level of 256 would become 0 and 300 would
      // become 44. Level 0 never gets here, as it clears the field.
      m.salience = static_cast<std::uint8_t>(std::min<std::uint32_t>(level, kMaxMemorySalience));
    }
    m.updated_at = now;
    return Change::Save;
  });
  if (!found) return found.error();
  return found->has_value();
}

// Brings back a memory unless an active successor has replaced it. The edit reports a block
// through `outcome`, because Keep alone would look the same as a memory that needed no change.
Result<RestoreOutcome> restore_memory(const fs::path& root, std::string_view id) {
  const std::string now = now_rfc3339();
  RestoreOutcome outcome;
  auto found = change_memory(root, id, [&](std::vector<MemoryRecord>& all, MemoryRecord& m) {
    // Nothing to undo: the record keeps its update time and is still reported as Restored. An
    // active record with an invalidation time goes on, to have that time cleared.
    if (m.status == MemoryStatus::Active && !m.invalidated_at) return Change::Keep;
    if (m.superseded_by) {
      const std::string& successor = *m.superseded_by;
      // Only an active successor blocks. If it is archived, superseded or gone, the restore goes
      // ahead and the link to it is cleared below.
      const bool live = std::any_of(all.begin(), all.end(), [&](const MemoryRecord& other) {
        return other.id == successor && other.status == MemoryStatus::Active;
      });
      if (live) {
        outcome.kind = RestoreOutcome::Kind::BlockedBySuccessor;
        outcome.id = std::string(id);
        outcome.successor_id = successor;
        return Change::Keep;
      }
    }
    m.status = MemoryStatus::Active;
    m.invalidated_at.reset();
    m.superseded_by.reset();
    // Otherwise the restored memory would still be flagged to retire when its mission completes.
    if (m.mission_ownership) m.mission_ownership->retire_on_completion = false;
    m.updated_at = now;
    return Change::Save;
  });
  if (!found) return found.error();
  // An unknown id gives a default outcome. This has to be tested before the record is moved out
  // below.
  if (!found->has_value()) return RestoreOutcome{};
  if (outcome.kind == RestoreOutcome::Kind::BlockedBySuccessor) return outcome;
  outcome.kind = RestoreOutcome::Kind::Restored;
  outcome.memory = std::move(**found);
  return outcome;
}

// False means that neither a skill nor a statistic has the slug. A statistic without a skill is
// enough to go on; then no folder is moved.
Result<bool> archive_skill(const fs::path& root, std::string_view slug) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  std::optional<Skill> skill;
  for (Skill& s : list_skills(root)) {
    if (skill_slug(s.name) == slug) {
      skill = std::move(s);
      break;
    }
  }
  std::vector<SkillStat> stats = load_skill_stats(root);
  auto stat = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
  if (!skill && stat == stats.end()) return false;
  // Refused before anything is written, so a team skill keeps both its statistic and its folder.
  if (skill && skill->from_team) {
    return fail_text(
        fmt::format("SkillDeprecate: `{}` is a shared team skill. Remove `.mossvane-team/skills/{}` and "
                    "share the team brain "
                    "instead of deprecating it locally.",
                    slug, slug));
  }
  if (stat != stats.end()) stat->archived = true;
  // Saved before the folder is touched, so a failed save leaves the skill in place.
  if (auto saved = save_skill_stats(root, stats); !saved) return saved.error();
  if (skill) {
    // The statistic is what marks the skill retired. A folder left listed
    // would read as re-created at the next sync and lose the flag, so a
    // same-named folder archived earlier gets a numbered neighbour; a folder
    // that cannot be moved at all stays, and the operator can move it by hand.
    const fs::path folder = skill->skill_md_path.parent_path();
    const fs::path archive = project_skills_dir(root) / "_archived";
    std::error_code ec;
    fs::create_directories(archive, ec);
    if (!ec) {
      fs::path target = archive / folder.filename();
      // With "deploy" and "deploy-2" already archived, the folder becomes "deploy-3".
      // `symlink_status` does not follow links, so a dangling link also counts as a taken name.
      for (int n = 2; n < 100 && fs::symlink_status(target, ec).type() != fs::file_type::not_found; ++n) {
        target = archive / (folder.filename().string() + "-" + std::to_string(n));
      }
      fs::rename(folder, target, ec);
    }
  }
  return true;
}

}  // namespace mossvane
