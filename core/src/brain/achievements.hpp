// The workspace's achievements: ten fixed badges (most with three tiers)
// measured by numbers the brain already records (the change log, the
// quest store's adventure log, the skill records and the brain level), and
// "achievements.json" in the workspace brain, which remembers the highest
// tier of each that was announced and when.
//
// - `collect_progress_metrics` and `achievement_progress` read only; the
//   progress dialog, the agent panel and the phone's statistics call them.
// - `check_achievement_unlocks` is the one writer of "achievements.json":
//   under the brain write lock it records every newly reached tier, then
//   logs one adventure-log entry per tier and returns the unlocks.
//
// Threads: the readers on any thread; `check_achievement_unlocks` on a
// worker (the brain write lock may wait). Nothing here fails: unreadable
// sources count as empty, and a check that cannot take the lock or write
// the file returns what it found without recording it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace mossvane {

inline constexpr const char* kAchievementsFileName = "achievements.json";

enum class AchievementMetric : std::uint8_t {
  ChangesShipped,
  FeaturesShipped,
  FixesShipped,
  RefactorsShipped,
  MissionsCompleted,
  LevelUps,
  ProjectMemories,
  BrainLevel,
  ShippingStreak,
  OnboardingComplete,
};

// One badge of the built-in table.
struct AchievementDef {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view icon;  // an icon key ("flag", "rocket", ...)
  std::span<const std::uint64_t> thresholds;
  std::span<const std::string_view> tiers;
  AchievementMetric metric = AchievementMetric::ChangesShipped;
};

// The ten badges in their fixed order (of the report, the check and the
// toasts).
std::span<const AchievementDef> achievement_table();

// Field names are also the keys the phone receives (camelCase there).
// The adventure-log kind that follows the "quest-completed" of a mission a
// run closed by itself (no one marked it done).
inline constexpr std::string_view kAutoCompletedEventKind = "quest-auto-completed";

struct ProgressMetrics {
  std::uint64_t changes_total = 0;       // "changesTotal"
  std::uint64_t features = 0;            // "features"
  std::uint64_t fixes = 0;               // "fixes"
  std::uint64_t refactors = 0;           // "refactors"
  std::uint64_t docs = 0;                // "docs"
  std::uint64_t missions_completed = 0;  // "missionsCompleted"
  std::uint64_t level_ups = 0;           // "levelUps"
  std::uint64_t memories = 0;            // "memories"
  std::uint64_t skills = 0;              // "skills"
  std::uint64_t day_streak = 0;          // "dayStreak"
  std::uint64_t onboarding_done = 0;     // "onboardingDone": 1 or 0
  std::uint64_t active_days = 0;         // "activeDays"
  std::uint32_t brain_level = 0;         // "brainLevel"
  std::uint32_t top_skill_level = 0;     // "topSkillLevel"
  float peak_reliability = 0.0f;         // "peakReliability"
  // Levels the brain was raised by what it earned: skill level-ups and
  // memories (a skill only just recorded, at its first level, raises
  // nothing). Measures Brain Trust; not sent anywhere.
  std::uint32_t brain_levels_raised = 0;
  bool operator==(const ProgressMetrics&) const = default;
};

// The counter of `metrics` that `metric` selects.
std::uint64_t achievement_metric_value(AchievementMetric metric, const ProgressMetrics& metrics);

// The day of a recorded time: its first ten bytes (YYYY-MM-DD) when it has
// that many and they end on a character boundary.
std::optional<std::string> active_day_of(std::string_view at);

// The latest run of consecutive calendar days among `days` (texts of the
// form YYYY-MM-DD), counted back from the latest; a day that does not parse
// ends the run. 0 without days.
std::uint64_t latest_day_streak(const std::set<std::string>& days);

// Reads the change log, the adventure log (through the quest store's
// cache), the skill records and the brain level of `root`.
ProgressMetrics collect_progress_metrics(const std::filesystem::path& root);

// ---- achievements.json --------------------------------------------------------

struct Earned {
  std::string id;
  std::uint64_t tier = 0;  // zero-based index of the highest tier announced
  std::string at;          // when that tier was announced (RFC 3339, ms, "Z")
  bool operator==(const Earned&) const = default;
};

struct EarnedFile {
  std::uint32_t schema_version = 1;
  std::vector<Earned> earned;  // in the order first earned
  bool operator==(const EarnedFile&) const = default;
};

// root/.mossvane/brain/achievements.json
std::filesystem::path achievements_file_path(const std::filesystem::path& root);

// The strict reading: duplicate keys, a missing or mistyped `id`, `tier` or
// `at`, and text after the document are errors. The positional forms
// [schemaVersion, earned] and [id, tier, at] are accepted; unknown keys are
// skipped.
Result<EarnedFile> parse_earned_file(std::string_view text);
// Two-space indented, keys in order, one final line feed.
std::string write_earned_file(const EarnedFile& file);

// The file as read; anything that does not read is the empty document.
EarnedFile load_earned_achievements(const std::filesystem::path& root);

// ---- progress report -------------------------------------------------------------

struct AchievementProgress {
  std::string id;
  std::string title;
  std::string desc;
  std::string icon_key;
  std::uint64_t value = 0;
  std::uint64_t tiers_reached = 0;
  std::uint64_t total_tiers = 0;
  std::string tier_label;  // of the highest tier reached; empty when none
  std::optional<std::uint64_t> next_threshold;
  std::optional<std::string> earned_at;
  bool operator==(const AchievementProgress&) const = default;
};

struct ProgressSnapshot {
  ProgressMetrics stats;
  std::vector<AchievementProgress> achievements;  // table order
  bool operator==(const ProgressSnapshot&) const = default;
};

// The report of `metrics` against `earned` (pure).
ProgressSnapshot progress_snapshot(const ProgressMetrics& metrics, const EarnedFile& earned);
// `collect_progress_metrics` and `load_earned_achievements` of `root`, then
// `progress_snapshot`.
ProgressSnapshot achievement_progress(const std::filesystem::path& root);

// ---- unlock check ------------------------------------------------------------------

// One newly reached tier.
struct AchievementUnlock {
  std::string id;
  std::string name;
  std::string tier_label;
  std::string icon;
  std::string description;
  bool operator==(const AchievementUnlock&) const = default;
};

// "Shipwright II", or the name alone when the tier has no label.
std::string unlock_title(const AchievementUnlock& unlock);

// The tiers `metrics` reaches beyond those `earned` records, lowest first
// in table order, and `earned` raised to them (changed entries get `at`;
// new ones go to the end). Tiers are never taken back.
std::vector<AchievementUnlock> apply_unlocks(const ProgressMetrics& metrics, EarnedFile& earned,
                                             const std::string& at);

// The unlock check of `root`: gathers the metrics, then under the brain
// write lock reads "achievements.json", records the new tiers and rewrites
// the file (a file that exists but does not read is first kept as
// "achievements.json.bad"), releases the lock and writes one adventure-log
// entry "Unlocked: {title}" (kind "achievement") per unlock. Returns the
// unlocks; none when the lock could not be had or the file could not be
// written (those tiers stay pending for the next check).
std::vector<AchievementUnlock> check_achievement_unlocks(const std::filesystem::path& root);

}  // namespace mossvane
