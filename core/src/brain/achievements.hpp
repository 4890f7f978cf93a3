// The numbers the workspace's achievements are measured by: the metric
// kinds of the achievement table and the metrics record gathered from the
// change log, the adventure log and the skill records. Plain values; any
// thread; nothing fails.
#pragma once

#include <cstdint>

namespace mossvane {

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

// Field names are also the keys the phone receives (camelCase there).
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
  bool operator==(const ProgressMetrics&) const = default;
};

// The counter of `metrics` that `metric` selects.
std::uint64_t achievement_metric_value(AchievementMetric metric, const ProgressMetrics& metrics);

}  // namespace mossvane
