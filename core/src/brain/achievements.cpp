#include "brain/achievements.hpp"

namespace mossvane {

std::uint64_t achievement_metric_value(AchievementMetric metric, const ProgressMetrics& m) {
  switch (metric) {
    case AchievementMetric::ChangesShipped:
      return m.changes_total;
    case AchievementMetric::FeaturesShipped:
      return m.features;
    case AchievementMetric::FixesShipped:
      return m.fixes;
    case AchievementMetric::RefactorsShipped:
      return m.refactors;
    case AchievementMetric::MissionsCompleted:
      return m.missions_completed;
    case AchievementMetric::LevelUps:
      return m.level_ups;
    case AchievementMetric::ProjectMemories:
      return m.memories;
    case AchievementMetric::BrainLevel:
      return m.brain_level;
    case AchievementMetric::ShippingStreak:
      return m.day_streak;
    case AchievementMetric::OnboardingComplete:
      return m.onboarding_done;
  }
  return 0;
}

}  // namespace mossvane
