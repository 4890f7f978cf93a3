/*
 * Works out an agent's level from its run count and from the skills it has loaded, and counts
 * finished runs in the stored roster. The run count gives a level and a progress bar by a
 * square-root curve; the skill file can only raise the level above that, never lower it. Recording
 * a run reads the roster, changes one agent and writes the whole list back under one brain write
 * lock, so two recorders holding that lock in turn do not lose a count. Skill data is only read
 * here.
 */
#include "roster/levels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "brain/lock.hpp"
#include "fs_atomic.hpp"
#include "paths.hpp"
#include "roster/roster.hpp"
#include "roster/store_file.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Saturates, because a plain narrowing cast would wrap a large value round to a small one.
std::uint32_t clamp_to_u32(std::uint64_t value) {
  return value > kMaxU32 ? kMaxU32 : static_cast<std::uint32_t>(value);
}

// Level is floor(sqrt(runs / 2)) + 1, so level L starts at 2 × (L − 1)² runs: 0 and 1 runs give
// level 1, 2 runs level 2, 8 runs level 3, 18 runs level 4. The largest 32-bit count gives 46341,
// so the + 1 cannot overflow.
std::uint32_t run_level(std::uint32_t runs) {
  const double root = std::floor(std::sqrt(static_cast<double>(runs) * 0.5));
  return clamp_to_u32(static_cast<std::uint64_t>(root)) + 1;
}

// The slug and level of each record of "skills.json", checked the way the
// quest store reads the file: one record lacking a required key, or of a
// wrong type, makes the whole file read as empty.
struct SkillLevel {
  std::string slug;
  std::uint32_t level = 1;
};

// Keeps only the slug and level. The other values are read into locals that are then dropped,
// because reading them is what checks their presence and type.
Status read_skill_record(const record::Node& node, SkillLevel& out) {
  std::string name, last_used_at, description;
  std::uint32_t xp = 0, xp_to_next = 0, attempts = 0, completions = 0, usage_count = 0;
  float strength = 0, reliability = 0;
  bool archived = false;
  if (node.is_array()) {
    // The positional form: the values in declared order, the first seven
    // required.
    if (node.items.size() < 7) return record::invalid_length(node.items.size(), "struct SkillStat", node.end);
    const auto& v = node.items;
    // All seven are read first; the loop then returns the earliest failure in declared order.
    // Items after the seventh are not looked at.
    Status checks[] = {record::read_value(v[0], out.slug),   record::read_value(v[1], name),
                       record::read_value(v[2], out.level),  record::read_value(v[3], xp),
                       record::read_value(v[4], xp_to_next), record::read_value(v[5], strength),
                       record::read_value(v[6], reliability)};
    for (Status& status : checks) {
      if (!status) return status;
    }
    return ok();
  }
  Json mission_awards;
  const record::Field fields[] = {
      record::required("slug", out.slug),           record::required("name", name),
      record::required("level", out.level),         record::required("xp", xp),
      record::required("xpToNext", xp_to_next),     record::required("strength", strength),
      record::required("reliability", reliability), record::optional("attempts", attempts),
      record::optional("completions", completions), record::optional("lastUsedAt", last_used_at),
      record::optional("description", description), record::optional("usageCount", usage_count),
      record::optional("archived", archived),       record::optional("missionAwards", mission_awards),
  };
  return record::read_struct(node, "struct SkillStat", fields);
}

// A missing, unparsable or rejected file gives an empty list, and `level_with` then goes by the
// run count alone.
std::vector<SkillLevel> load_skill_levels(const fs::path& brain_root) {
  auto text = read_text_with_retry(brain_dir(brain_root) / "skills.json");
  if (!text) return {};
  auto node = roster_store::parse_store_json(*text);
  if (!node) return {};
  std::uint32_t schema_version = 1;
  std::vector<SkillLevel> skills;
  const record::Field fields[] = {
      record::optional("schemaVersion", schema_version),
      {"skills", record::Presence::Optional,
       [&](const record::Node& list) -> Status {
         if (!list.is_array()) return record::invalid_type(list, "a sequence");
         for (const record::Node& item : list.items) {
           SkillLevel skill;
           if (auto status = read_skill_record(item, skill); !status) return status;
           skills.push_back(std::move(skill));
         }
         return ok();
       }},
  };
  // `skills` may already hold the records before a bad one, so a failure returns a new empty list
  // instead of that partial one.
  if (!record::read_struct(*node, "struct SkillStatsFile", fields)) return {};
  return skills;
}

// Takes the highest value, not a sum: a level 4 skill and 8 runs (run level 3) give 4. A loadout
// slug without a record adds nothing, and among records with the same slug the first one counts.
std::uint32_t level_with(const std::vector<SkillLevel>& skills, const Agent& agent) {
  std::uint32_t best = 1;
  for (const std::string& slug : agent.loadout) {
    auto it = std::find_if(skills.begin(), skills.end(), [&](const SkillLevel& s) { return s.slug == slug; });
    if (it != skills.end()) best = std::max(best, it->level);
  }
  return std::max<std::uint32_t>({best, run_level(agent.runs), 1});
}

}  // namespace

// The bar within the current level. For 5 runs: level 2, which starts at 2 and ends at 8, so the
// fraction is (5 − 2) / (8 − 2) = 0.5.
RunLevelProgress run_level_progress(std::uint32_t runs) {
  RunLevelProgress out;
  out.level = run_level(runs);
  const std::uint64_t below = out.level - 1;
  out.level_start = clamp_to_u32(2 * below * below);
  const std::uint64_t next = 2 * static_cast<std::uint64_t>(out.level) * out.level;
  // At the top level, 46341, twice the square no longer fits 32 bits and is clamped. The lower
  // bound of start + 1 keeps the span from being zero.
  out.next_level_at = std::max(clamp_to_u32(next), saturating_add(out.level_start, std::uint32_t{1}));
  // Guards the unsigned subtraction below against wrapping and the division against a zero span.
  if (runs >= out.level_start && out.next_level_at > out.level_start) {
    const double span = static_cast<double>(out.next_level_at - out.level_start);
    out.fraction = static_cast<float>(std::min(static_cast<double>(runs - out.level_start) / span, 1.0));
  }
  return out;
}

// Reads the skill file again on each call and takes no lock.
std::uint32_t roster_agent_level(const fs::path& brain_root, const Agent& agent) {
  return level_with(load_skill_levels(brain_root), agent);
}

// Returns a default result when the lock, the roster read or the write fails, or when no agent has
// this id; nothing is written in the cases before the write.
AgentRunProgress record_agent_run(const fs::path& brain_root, std::string_view agent_id,
                                  const Sleeper& sleeper) {
  auto guard = brain_write_lock(brain_root, sleeper);
  if (!guard.ok()) return {};
  auto roster = read_agent_roster(brain_root);
  if (!roster || !roster->has_value()) return {};
  std::vector<Agent> agents = std::move(**roster);
  auto it = std::find_if(agents.begin(), agents.end(), [&](const Agent& a) { return a.id == agent_id; });
  if (it == agents.end()) return {};

  // Loaded once for both levels, so any difference between them comes from this run alone.
  const std::vector<SkillLevel> skills = load_skill_levels(brain_root);
  const std::uint32_t level_before = level_with(skills, *it);
  // Must be taken before the increment below. Going from 7 to 8 runs, the bar drops from 5/6 to 0
  // as a new level starts.
  const float bar_before = run_level_progress(it->runs).fraction;
  it->runs = saturating_add(it->runs, std::uint32_t{1});
  const std::uint32_t level_after = level_with(skills, *it);
  const float bar = run_level_progress(it->runs).fraction;
  const std::uint32_t runs = it->runs;

  // A count that did not reach the file is not reported as recorded.
  if (!write_agent_roster(brain_root, agents)) return {};
  // The last value compares combined levels. With a level 5 skill, the step from 7 to 8 runs lifts
  // the run level from 2 to 3, but the agent stays at 5 and no level-up is reported.
  return AgentRunProgress{level_after, bar, bar_before, runs, level_before < level_after};
}

}  // namespace mossvane
