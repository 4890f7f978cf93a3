// Booking uses of skills in "skills.json".
#include <gtest/gtest.h>

#include <thread>

#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

// The pointer refers into the given vector, so it is valid only while that vector lives unchanged.
// Null means no record has the slug.
const SkillStat* stat_of(const std::vector<SkillStat>& stats, std::string_view slug) {
  for (const SkillStat& s : stats) {
    if (s.slug == slug) return &s;
  }
  return nullptr;
}

// Three mentions of one slug in a call are one use, so 4 becomes 5, and the unknown slug gets a
// level 1 record appended after the stored ones.
TEST(RecordSkillsUsed, RepeatedSlugsCountOnceAndMissingStatsAreCreated) {
  testing::TempDir dir;
  SkillStat known = new_skill_stat("deploy", "Deploy");
  known.usage_count = 4;
  ASSERT_TRUE(save_skill_stats(dir.path(), {known}));

  record_skills_used(dir.path(), {"deploy", "deploy", "deploy", "fresh"});
  const std::vector<SkillStat> stats = load_skill_stats(dir.path());
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].usage_count, 5u);
  EXPECT_FALSE(stats[0].last_used_at.empty());
  EXPECT_EQ(stats[1].slug, "fresh");
  EXPECT_EQ(stats[1].name, "fresh");
  EXPECT_EQ(stats[1].level, 1u);
  EXPECT_EQ(stats[1].usage_count, 1u);
  // Slugs booked in one call carry the same time.
  EXPECT_EQ(stats[1].last_used_at, stats[0].last_used_at);

  std::vector<std::string> logged;
  for (const AdventureEvent& event : load_quest_store(dir.path()).log) {
    if (event.kind == "skill-used") logged.push_back(event.message);
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"deploy applied", "fresh applied"}));

  // An empty list must leave the records exactly as they were, times included.
  record_skills_used(dir.path(), {});
  EXPECT_EQ(load_skill_stats(dir.path()), stats);
}

TEST(RecordSkillsUsed, AnArchivedStatComesBackOnUse) {
  testing::TempDir dir;
  SkillStat archived = new_skill_stat("old", "Old");
  archived.archived = true;
  ASSERT_TRUE(save_skill_stats(dir.path(), {archived}));
  record_skills_used(dir.path(), {"old"});
  const std::vector<SkillStat> stats = load_skill_stats(dir.path());
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_FALSE(stats[0].archived);
  EXPECT_EQ(stats[0].usage_count, 1u);
}

// Booking is a load, a change and a save. Without the write lock around all three, both threads
// could read the same "shared" count and one save would undo the other. Each thread books 15
// times, so "shared" must end at exactly 30.
TEST(RecordSkillsUsed, ConcurrentBookingsLoseNothing) {
  testing::TempDir dir;
  constexpr int kPerThread = 15;
  // Captures the folder by reference, so both threads must be joined before it goes away.
  auto book = [&](std::string slug) {
    for (int i = 0; i < kPerThread; ++i) record_skills_used(dir.path(), {slug, "shared"});
  };
  std::thread first(book, "one");
  std::thread second(book, "two");
  first.join();
  second.join();
  const std::vector<SkillStat> stats = load_skill_stats(dir.path());
  ASSERT_NE(stat_of(stats, "one"), nullptr);
  ASSERT_NE(stat_of(stats, "two"), nullptr);
  ASSERT_NE(stat_of(stats, "shared"), nullptr);
  EXPECT_EQ(stat_of(stats, "one")->usage_count, kPerThread);
  EXPECT_EQ(stat_of(stats, "two")->usage_count, kPerThread);
  EXPECT_EQ(stat_of(stats, "shared")->usage_count, 2 * kPerThread);
}

}  // namespace
}  // namespace mossvane
