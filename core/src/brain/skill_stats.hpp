// Skill experience: one `SkillStat` per skill in the brain file
// "skills.json", the one level curve (`level_cost`) shared by skills and the
// brain, experience awards (from completed missions and from commits), a
// skill's strength score, an agent's level, strength and mastery tier, the
// counted-progress curve of agent runs and the level of the whole brain.
//
// Reading never fails (a missing or broken file is an empty list). Saving
// refuses to replace a file that exists but does not read cleanly (a copy
// is kept as "skills.json.bad"), so records lost on reading are never
// written back without them. Callers hold the brain write lock around a
// load, change and save.
//
// Threads: any worker thread (reads retry with short sleeps).
// Failures: `save_skill_stats` gives the folder's, the write's or the
// refusal's error; everything else answers a value.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/quest.hpp"
#include "roster/agent.hpp"

namespace mossvane {

inline constexpr const char* kSkillsStatsFileName = "skills.json";
inline constexpr std::uint32_t kCommitSkillXp = 20;

// One skill's experience record. Field order is the key order in the file.
struct SkillStat {
  std::string slug;  // the key, compared byte for byte
  std::string name;
  std::uint32_t level = 1;
  std::uint32_t xp = 0;            // inside the current level
  std::uint32_t xp_to_next = 100;  // "xpToNext": `level_cost` of the level
  float strength = 0;              // 0..1, rises with each level
  float reliability = 0;           // completions / attempts
  std::uint32_t attempts = 0;
  std::uint32_t completions = 0;
  std::string last_used_at;  // "lastUsedAt", RFC 3339 or empty
  std::string description;
  std::uint32_t usage_count = 0;  // "usageCount"
  bool archived = false;
  std::map<std::string, XpAward> mission_awards;  // "missionAwards", by mission id
  bool operator==(const SkillStat&) const = default;
};

struct LevelProgress {
  std::uint32_t level = 1;
  std::uint32_t level_start = 0;    // "levelStart"
  std::uint32_t next_level_at = 2;  // "nextLevelAt"
  float fraction = 0;               // 0..1
  bool operator==(const LevelProgress&) const = default;
};

struct BrainLevelProgress {
  std::uint64_t memory_count = 0;
  std::uint64_t skill_count = 0;
  std::uint32_t level = 1;
  float progress = 0;  // 0..1
};

// brain_dir(root) / "skills.json".
std::filesystem::path skill_stats_path(const std::filesystem::path& root);

// min(100 × 1.5^(level−1), 100000) rounded half away from zero.
std::uint32_t level_cost(std::uint32_t level);

// Level 1, xp 0, xpToNext 100, everything else empty or zero.
SkillStat new_skill_stat(std::string_view slug, std::string_view name);

// Reads "skills.json" strictly (the positional array form of a record is
// accepted too); an error for any defect.
Result<std::vector<SkillStat>> parse_skill_stats_file(std::string_view text);
// One line of compact JSON with schemaVersion 1 and one line feed.
std::string write_skill_stats_file(const std::vector<SkillStat>& skills);

// Never fails: missing, unreadable or malformed gives an empty list.
std::vector<SkillStat> load_skill_stats(const std::filesystem::path& root);
Status save_skill_stats(const std::filesystem::path& root, const std::vector<SkillStat>& skills);

// Brings "skills.json" in step with the installed skills under the brain
// write lock: each listed skill gets a record (its name and description
// copied, its archived flag cleared), records of removed skills stay. Saves
// only when something changed (a failed save is ignored). The records in
// file order, then the added ones; empty when the lock cannot be had.
std::vector<SkillStat> sync_skill_stats(const std::filesystem::path& root);

// Books one use of each distinct slug under the brain write lock: its record
// (exactly that slug) gets usageCount + 1 (saturating), lastUsedAt now and
// archived cleared; a slug without a record gets a fresh one named by the
// slug with usageCount 1. Then one "skill-used" adventure entry per slug.
// Never fails its caller: without the lock, or when the file cannot be
// saved, nothing is booked.
void record_skills_used(const std::filesystem::path& root, const std::vector<std::string>& slugs);

// The stored record with exactly that slug, else a fresh one named by the
// slug; nothing is saved.
SkillStat skill_stat_for_slug(const std::filesystem::path& root, std::string_view slug);

// Adds `amount` XP (saturating), crossing as many levels as it pays for, each
// raising strength by 15 % of what is left; stamps `lastUsedAt`. Attempts,
// completions, reliability and mission awards are the caller's.
XpAward award_skill_xp(SkillStat& record, std::uint32_t amount);

// 20 XP to every installed skill whose name shares a recall word with the
// commit subject and changed paths, each saved with its "level-up" and
// "xp-award" adventure entries. The awards that were saved; never fails.
std::vector<XpAward> award_skill_use_xp(const std::filesystem::path& root, std::string_view commit_subject,
                                        const std::vector<std::string>& changed_paths);

// The skill's 0..1 strength from use, success, depth, recency and links.
float skill_strength(const SkillStat& record, std::uint64_t links,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// At least 1: the best loadout skill level or the run level, whichever is
// higher.
std::uint32_t agent_level(const std::filesystem::path& root, const Agent& agent);
float agent_strength(const std::filesystem::path& root, const Agent& agent);
// 2: strength ≥ 0.75 and level ≥ 3; 1: strength ≥ 0.5; else 0.
std::uint32_t agent_mastery_tier(const std::filesystem::path& root, const Agent& agent);

// Levels begin at counts 0, 2, 8, 18, 32, 50, ...
LevelProgress level_progress_from_count(std::uint32_t n);

// The brain's level from 100 XP per skill level and 12 per memory record.
BrainLevelProgress brain_level_progress(const std::filesystem::path& root);

}  // namespace mossvane
