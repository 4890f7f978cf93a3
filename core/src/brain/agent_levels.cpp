/*
 * Works out an agent's level from its run count and its loadout skills, and adds finished runs to
 * the stored roster. Counting a run is a read, change and write under one lock, with level and bar
 * measured on both sides of the change. The bar follows runs alone while the level may come from a
 * skill, so the two can move separately.
 */
#include "brain/agent_levels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "base/saturating.hpp"
#include "brain/skill_stats.hpp"
#include "roster/roster.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t clamp_to_u32(std::uint64_t value) {
  return value > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(value);
}

// With 7 runs the root is 1.87, floored to 1, giving level 2. The largest count gives 46341, so
// the final addition cannot wrap.
std::uint32_t run_level(std::uint32_t runs) {
  const double root = std::floor(std::sqrt(static_cast<double>(runs) * 0.5));
  return clamp_to_u32(static_cast<std::uint64_t>(root)) + 1;
}

// The slug and level of each record of "skills.json", read by the skill
// store (a file with one bad record reads as empty).
struct SkillLevel {
  std::string slug;
  std::uint32_t level = 1;
};

std::vector<SkillLevel> load_skill_levels(const fs::path& brain_root) {
  std::vector<SkillLevel> levels;
  for (const SkillStat& stat : load_skill_stats(brain_root))
    levels.push_back(SkillLevel{stat.slug, stat.level});
  return levels;
}

std::uint32_t level_with(const std::vector<SkillLevel>& skills, const Agent& agent) {
  std::uint32_t best = 1;
  for (const std::string& slug : agent.loadout) {
    auto it = std::find_if(skills.begin(), skills.end(), [&](const SkillLevel& s) { return s.slug == slug; });
    if (it != skills.end()) best = std::max(best, it->level);
  }
  return std::max<std::uint32_t>({best, run_level(agent.runs), 1});
}

}  // namespace

RunLevelProgress run_level_progress(std::uint32_t runs) {
  RunLevelProgress out;
  out.level = run_level(runs);
  const std::uint64_t below = out.level - 1;
  out.level_start = clamp_to_u32(2 * below * below);
  // The product needs 64 bits: at level 46341 it is 4294976562, which the clamp then cuts to the
  // 32-bit maximum.
  const std::uint64_t next = 2 * static_cast<std::uint64_t>(out.level) * out.level;
  out.next_level_at = std::max(clamp_to_u32(next), saturating_add(out.level_start, std::uint32_t{1}));
  // The first test stops the unsigned subtraction below from wrapping, the second stops a division
  // by zero. For 7 runs the result is (7 - 2) / (8 - 2).
  if (runs >= out.level_start && out.next_level_at > out.level_start) {
    const double span = static_cast<double>(out.next_level_at - out.level_start);
    out.fraction = static_cast<float>(std::min(static_cast<double>(runs - out.level_start) / span, 1.0));
  }
  return out;
}

std::uint32_t roster_agent_level(const fs::path& brain_root, const Agent& agent) {
  return level_with(load_skill_levels(brain_root), agent);
}

AgentRunProgress record_agent_run(const fs::path& brain_root, std::string_view agent_id,
                                  const Sleeper& sleeper) {
  // Held until return, so a run ending at the same time cannot read the old count and overwrite
  // this one.
  auto guard = brain_write_lock(brain_root, sleeper);
  if (!guard.ok()) return {};
  auto roster = read_agent_roster(brain_root);
  if (!roster || !roster->has_value()) return {};
  std::vector<Agent> agents = std::move(**roster);
  auto it = std::find_if(agents.begin(), agents.end(), [&](const Agent& a) { return a.id == agent_id; });
  if (it == agents.end()) return {};

  // Read once for both levels, so any difference between them comes from the added run.
  const std::vector<SkillLevel> skills = load_skill_levels(brain_root);
  const std::uint32_t level_before = level_with(skills, *it);
  const float bar_before = run_level_progress(it->runs).fraction;
  it->runs = saturating_add(it->runs, std::uint32_t{1});
  const std::uint32_t level_after = level_with(skills, *it);
  const float bar = run_level_progress(it->runs).fraction;
  const std::uint32_t runs = it->runs;

  // A count that did not reach the file is not reported as recorded.
  if (!write_agent_roster(brain_root, agents)) return {};
  return AgentRunProgress{level_after, bar, bar_before, runs, level_before < level_after};
}

}  // namespace mossvane
