#include "brain/achievements.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace mossvane {
namespace {

TEST(AchievementMetricValue, EachMetricSelectsItsCounter) {
  ProgressMetrics m;
  m.changes_total = 1;
  m.features = 2;
  m.fixes = 3;
  m.refactors = 4;
  m.docs = 99;
  m.missions_completed = 5;
  m.level_ups = 6;
  m.memories = 7;
  m.skills = 98;
  m.day_streak = 9;
  m.onboarding_done = 1;
  m.active_days = 97;
  m.brain_level = 8;
  const std::pair<AchievementMetric, std::uint64_t> rows[] = {
      {AchievementMetric::ChangesShipped, 1},    {AchievementMetric::FeaturesShipped, 2},
      {AchievementMetric::FixesShipped, 3},      {AchievementMetric::RefactorsShipped, 4},
      {AchievementMetric::MissionsCompleted, 5}, {AchievementMetric::LevelUps, 6},
      {AchievementMetric::ProjectMemories, 7},   {AchievementMetric::BrainLevel, 8},
      {AchievementMetric::ShippingStreak, 9},    {AchievementMetric::OnboardingComplete, 1},
  };
  for (const auto& [metric, value] : rows) {
    EXPECT_EQ(achievement_metric_value(metric, m), value) << static_cast<int>(metric);
  }
}

}  // namespace
}  // namespace mossvane
