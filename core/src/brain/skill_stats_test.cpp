/*
 * Pins the numbers behind skill, agent and brain levels, and the rules for reading and writing the
 * skills file. Pure functions are checked against fixed inputs. The store tests work in a fresh
 * temporary folder, save records or raw files there, and then ask the functions that load from
 * that folder. Expected values are worked out by hand from the level curve, so a change to a cost,
 * a weight or a JSON key breaks a test here even when the rest still compiles.
 */
#include "brain/skill_stats.hpp"

#include <gtest/gtest.h>

#include "base/time.hpp"
#include "brain/quest_store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The cost grows by half per level and is rounded only at the end: level 4 is 100 × 1.5^3 = 337.5,
// which becomes 338. Level 19 would cost about 147789 and is the first to hit the cap of 100000.
// The largest 32-bit level checks that a huge power still ends at the cap.
TEST(LevelCost, Curve) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> rows = {
      {1, 100},    {2, 150},    {3, 225},    {4, 338},    {5, 506},     {6, 759},     {7, 1139},
      {8, 1709},   {9, 2563},   {10, 3844},  {11, 5767},  {12, 8650},   {13, 12975},  {14, 19462},
      {15, 29193}, {16, 43789}, {17, 65684}, {18, 98526}, {19, 100000}, {40, 100000}, {4294967295u, 100000}};
  for (const auto& [level, cost] : rows) EXPECT_EQ(level_cost(level), cost) << level;
}

// One amount given to a fresh record and the state expected afterwards.
struct AwardRow {
  std::uint32_t amount;
  std::uint32_t level;
  std::uint32_t xp;
  std::uint32_t xp_to_next;
  float strength;
  bool leveled_up;
};

class Award : public ::testing::TestWithParam<AwardRow> {};

// Each row starts at level 1 with 0 XP, so the old level in the expected award is always 1.
TEST_P(Award, FromAFreshRecord) {
  const AwardRow& row = GetParam();
  SkillStat s = new_skill_stat("deploy", "Deploy");
  const std::string before = now_rfc3339();
  const XpAward award = award_skill_xp(s, row.amount);
  EXPECT_EQ(s.level, row.level);
  EXPECT_EQ(s.xp, row.xp);
  EXPECT_EQ(s.xp_to_next, row.xp_to_next);
  EXPECT_FLOAT_EQ(s.strength, row.strength);
  // Comparing the times as text works because RFC 3339 times in one format and zone sort in time
  // order.
  EXPECT_GE(s.last_used_at, before);
  EXPECT_EQ(award, (XpAward{"deploy", row.amount, row.leveled_up, 1, row.level, s.strength}));
}

// The amounts sit on both sides of a level border. 250 pays 100 for level 1 and 150 for level 2,
// leaving 0 XP at level 3. Strength then rises twice by 15 % of what is left: 0.15, then 0.15 +
// 0.85 × 0.15 = 0.2775. An award of 0 changes no level.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Award,
    ::testing::Values(AwardRow{99, 1, 99, 100, 0.0f, false}, AwardRow{100, 2, 0, 150, 0.15f, true},
                      AwardRow{101, 2, 1, 150, 0.15f, true}, AwardRow{249, 2, 149, 150, 0.15f, true},
                      AwardRow{250, 3, 0, 225, 0.2775f, true}, AwardRow{0, 1, 0, 100, 0.0f, false}));

// Adding 100 to 4294967290 in 32 bits would wrap to 94, so the sum has to saturate. A stored cost
// of 0 pays for a level without using up XP, so the award must get back to real costs to end with
// XP below the next cost.
TEST(AwardSkillXp, SaturatesAndSurvivesAZeroCost) {
  SkillStat s = new_skill_stat("a", "a");
  s.xp = 4294967290u;
  s.xp_to_next = 0;  // hand-edited
  s.level = 19;
  const XpAward award = award_skill_xp(s, 100);
  EXPECT_GT(award.new_level, 19u);
  EXPECT_LT(s.xp, s.xp_to_next);
}

// Covers which defects reject the whole file and which are forgiven. A missing "reliability" is an
// error, while a missing "usageCount" reads as 0 and the unknown key "x" is ignored.
TEST(SkillStatsFile, ReadingRules) {
  auto missing_reliability = parse_skill_stats_file(
      R"({"skills":[{"slug":"a","name":"A","level":1,"xp":0,"xpToNext":100,"strength":0}]})");
  EXPECT_FALSE(missing_reliability.has_value());
  auto defaults = parse_skill_stats_file(
      R"({"skills":[{"slug":"a","name":"A","level":2,"xp":5,"xpToNext":150,"strength":0.15,"reliability":1,"x":1}]})");
  ASSERT_TRUE(defaults.has_value()) << defaults.error().text();
  EXPECT_EQ((*defaults)[0].usage_count, 0u);
  EXPECT_EQ((*defaults)[0].level, 2u);
  // The outer array holds the schema version and then the records. Each record lists its fields in
  // declaration order, so 3, 1, 225 are level, XP and next cost, and the last 4 is attempts.
  // Fields after that may be left off, but a record that stops at the level is refused below.
  auto positional = parse_skill_stats_file(R"([1,[["a","A",3,1,225,0.5,0.25,4]]])");
  ASSERT_TRUE(positional.has_value()) << positional.error().text();
  EXPECT_EQ((*positional)[0].attempts, 4u);
  EXPECT_FALSE(parse_skill_stats_file(R"({"skills":[["a","A",3]]})").has_value());
  // Duplicate keys and text after the closing brace are errors, while an object without "skills"
  // is simply an empty list.
  EXPECT_FALSE(parse_skill_stats_file(R"({"skills":[],"skills":[]})").has_value());
  EXPECT_FALSE(parse_skill_stats_file(R"({"skills":[]} x)").has_value());
  EXPECT_TRUE(parse_skill_stats_file("{}")->empty());
}

// The golden text fixes key order, the ".0" on whole floats and the final line feed. It also shows
// that an empty award map is left out of the record.
TEST(SkillStatsFile, WriterGoldenAndRoundTrip) {
  SkillStat s = new_skill_stat("deploy", "Deploy");
  EXPECT_EQ(
      write_skill_stats_file({s}),
      R"({"schemaVersion":1,"skills":[{"slug":"deploy","name":"Deploy","level":1,"xp":0,"xpToNext":100,)"
      R"("strength":0.0,"reliability":0.0,"attempts":0,"completions":0,"lastUsedAt":"","description":"",)"
      R"("usageCount":0,"archived":false}]})"
      "\n");
  // Inserted in reverse on purpose: the map orders by mission id, so "qst_a" must come first in
  // the text. That stable order lets the second write match the first byte for byte.
  s.mission_awards["qst_b"] = XpAward{"deploy", 50, false, 1, 1, 0.15f};
  s.mission_awards["qst_a"] = XpAward{"deploy", 100, true, 1, 2, 0.15f};
  const std::string text = write_skill_stats_file({s});
  EXPECT_NE(text.find(R"("missionAwards":{"qst_a":{"slug":"deploy","gained":100)"), std::string::npos);
  auto back = parse_skill_stats_file(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)[0], s);
  EXPECT_EQ(write_skill_stats_file(*back), text);
}

TEST(SkillStatsStore, LoadSaveAndADamagedFileKeptAside) {
  testing::TempDir tmp;
  EXPECT_TRUE(load_skill_stats(tmp.path()).empty());
  ASSERT_TRUE(save_skill_stats(tmp.path(), {new_skill_stat("a", "A")}));
  EXPECT_EQ(load_skill_stats(tmp.path()).size(), 1u);
  EXPECT_EQ(skill_stat_for_slug(tmp.path(), "a").name, "A");
  EXPECT_EQ(skill_stat_for_slug(tmp.path(), "zz"), new_skill_stat("zz", "zz"));

  // Valid JSON, but the record lacks "reliability", so the strict reader rejects it and loading
  // gives an empty list.
  const std::string damaged =
      R"({"skills":[{"slug":"a","name":"A","level":1,"xp":0,"xpToNext":100,"strength":0}]})";
  tmp.write(".mossvane/brain/skills.json", damaged);
  EXPECT_TRUE(load_skill_stats(tmp.path()).empty());
  // The caller gets an error that names the damaged file and its copy, and the copy must hold the
  // old bytes exactly.
  auto saved = save_skill_stats(tmp.path(), {new_skill_stat("b", "B")});
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().text().find("skills.json could not be read"), std::string::npos);
  EXPECT_NE(saved.error().text().find("it was kept as skills.json.bad"), std::string::npos);
  EXPECT_EQ(tmp.read(".mossvane/brain/skills.json.bad"), damaged);
  ASSERT_EQ(load_skill_stats(tmp.path()).size(), 1u);
  EXPECT_EQ(load_skill_stats(tmp.path())[0].slug, "b");
}

// The steps isolate the weights. Full use, success and recency without links give 0.8; one link
// adds 0.04 and five add 0.2, reaching 1.0. An unreadable time loses only the recency share: 0.8 −
// 0.15 = 0.65.
TEST(SkillStrength, Formula) {
  const auto now = std::chrono::system_clock::now();
  SkillStat s = new_skill_stat("a", "a");
  EXPECT_FLOAT_EQ(skill_strength(s, 0, now), 0.0f);
  s.usage_count = 10;
  s.attempts = 2;
  s.completions = 2;
  s.last_used_at = format_rfc3339_millis(now);
  EXPECT_NEAR(skill_strength(s, 0, now), 0.8f, 1e-6);
  EXPECT_NEAR(skill_strength(s, 5, now), 1.0f, 1e-6);
  EXPECT_NEAR(skill_strength(s, 1, now), 0.84f, 1e-6);
  s.last_used_at = "garbage";
  EXPECT_NEAR(skill_strength(s, 0, now), 0.65f, 1e-6);
}

TEST(AgentValues, LevelStrengthAndTier) {
  testing::TempDir tmp;
  Agent agent;
  agent.id = "agt_x";
  EXPECT_EQ(agent_level(tmp.path(), agent), 1u);
  EXPECT_FLOAT_EQ(agent_strength(tmp.path(), agent), 0.0f);
  EXPECT_EQ(agent_mastery_tier(tmp.path(), agent), 0u);
  // Eight runs reach level 3, because levels begin at 0, 2 and 8. The tier stays 0 since a
  // strength of 0.45 is below 0.5.
  agent.runs = 8;
  EXPECT_EQ(agent_level(tmp.path(), agent), 3u);
  EXPECT_FLOAT_EQ(agent_strength(tmp.path(), agent), 0.45f);
  EXPECT_EQ(agent_mastery_tier(tmp.path(), agent), 0u);

  SkillStat strong = new_skill_stat("deploy", "Deploy");
  strong.level = 5;
  strong.strength = 0.8f;
  ASSERT_TRUE(save_skill_stats(tmp.path(), {strong}));
  agent.runs = 0;
  // A loadout slug without a record still counts in the mean as 0, which halves the strength, but
  // it does not lower the best level.
  agent.loadout = {"deploy", "unknown"};
  EXPECT_EQ(agent_level(tmp.path(), agent), 5u);
  EXPECT_FLOAT_EQ(agent_strength(tmp.path(), agent), 0.4f);  // mean of 0.8 and 0
  agent.loadout = {"deploy"};
  EXPECT_EQ(agent_mastery_tier(tmp.path(), agent), 2u);
}

// Level n begins at 2 × (n−1)². A count of 7 lies in level 2, which runs from 2 to 8, so the
// fraction is (7 − 2) / (8 − 2).
TEST(LevelProgress, FromCount) {
  EXPECT_EQ(level_progress_from_count(0), (LevelProgress{1, 0, 2, 0.0f}));
  const LevelProgress seven = level_progress_from_count(7);
  EXPECT_EQ(seven.level, 2u);
  EXPECT_EQ(seven.level_start, 2u);
  EXPECT_EQ(seven.next_level_at, 8u);
  EXPECT_FLOAT_EQ(seven.fraction, 5.0f / 6.0f);
  EXPECT_EQ(level_progress_from_count(8).level, 3u);
  EXPECT_EQ(level_progress_from_count(18).level, 4u);
  // The largest count is in level 46341, whose next border, 4294976562, no longer fits in 32 bits.
  // Wrapped, it would be 9266 and fall below the level's start.
  const LevelProgress top = level_progress_from_count(4294967295u);
  EXPECT_GE(top.next_level_at, top.level_start);
}

TEST(BrainLevel, FromSkillsAndMemories) {
  testing::TempDir tmp;
  EXPECT_EQ(brain_level_progress(tmp.path()).level, 1u);
  SkillStat a = new_skill_stat("a", "a");
  a.level = 2;  // 200 XP: level 1 costs 100, level 2 costs 150
  ASSERT_TRUE(save_skill_stats(tmp.path(), {a}));
  const BrainLevelProgress p = brain_level_progress(tmp.path());
  EXPECT_EQ(p.skill_count, 1u);
  // The first 100 of the 200 XP pay for level 1. The other 100 are short of the 150 for level 2,
  // so they become the progress.
  EXPECT_EQ(p.level, 2u);
  EXPECT_FLOAT_EQ(p.progress, 100.0f / 150.0f);
}

TEST(CommitXp, AwardsSkillsNamedByTheCommit) {
  testing::TempDir tmp;
  tmp.write(".mossvane/skills/deploy-scripts/SKILL.md", "---\nname: Deploy scripts\n---\nbody\n");
  tmp.write(".mossvane/skills/testing/SKILL.md", "---\nname: Testing\n---\nbody\n");
  // No skill name shares a recall word with this subject or path, so nothing is awarded.
  EXPECT_TRUE(award_skill_use_xp(tmp.path(), "a the of", {"x"}).empty());
  auto awards = award_skill_use_xp(tmp.path(), "fix deploy script", {"scripts/deploy.sh"});
  // "deploy" occurs in both the subject and the path, yet the skill is paid once. The other
  // installed skill gets neither an award nor a record.
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_EQ(awards[0].slug, "deploy-scripts");
  EXPECT_EQ(awards[0].gained, 20u);
  auto stats = load_skill_stats(tmp.path());
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].name, "Deploy scripts");
  EXPECT_EQ(stats[0].xp, 20u);
  const QuestStoreFile store = load_quest_store(tmp.path());
  // 20 XP stays below the 100 for level 2, so there is no "level-up" entry beside the award.
  ASSERT_EQ(store.log.size(), 1u);
  EXPECT_EQ(store.log[0].kind, "xp-award");
  EXPECT_EQ(store.log[0].message, "deploy-scripts +20 XP (commit: fix deploy script)");
}

}  // namespace
}  // namespace mossvane
