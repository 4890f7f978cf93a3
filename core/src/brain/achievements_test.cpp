/*
 * Tests the badge code at two levels. Plain tests hand values straight to the functions that need
 * no workspace: metric selection, the badge table, day and streak arithmetic, and the JSON reader
 * and writer. The fixture tests build a temporary workspace, append changes and adventure-log
 * events to it, run the unlock check, and compare what it returns with the saved file, the log and
 * the progress report. A check records what it announces, so order matters within a test: a tier
 * returned by one check is absent from the next.
 */
#include "brain/achievements.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>

#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "sessions/change_log.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// The counters that no row may select (docs, skills, active days, brain level) hold 96 to 99, so a
// selector that reads one of them by mistake gives a number no row expects.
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
  m.brain_level = 96;
  // Differs from brain_level (96) on purpose: the BrainLevel metric has to read the levels raised,
  // 8, and not the level itself.
  m.brain_levels_raised = 8;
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

// Other tests address badges by position (1 is first-blood, 2 is shipwright), so a change of order
// breaks them as well as this one.
TEST(AchievementTable, OrderIdsAndTierLabels) {
  std::vector<std::string> ids;
  for (const AchievementDef& d : achievement_table()) {
    ids.emplace_back(d.id);
    // A tier index is used for both the threshold and the label, so the two lists must have equal
    // length.
    EXPECT_EQ(d.thresholds.size(), d.tiers.size()) << d.id;
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"first-steps", "first-blood", "shipwright", "bug-hunter", "refactorer",
                                      "mission-control", "level-up", "archivist", "brain-trust", "streak"}));
  // The id and the shown name may differ: "level-up" is shown as "Ascendant". The id is what
  // achievements.json stores.
  EXPECT_EQ(achievement_table()[6].name, "Ascendant");
  // A badge with a single tier has an empty label, which makes its title the bare name.
  EXPECT_EQ(achievement_table()[1].tiers[0], "");
}

// In the second row the walk starts at 03-06, steps to 03-05 and 03-04, and stops because 03-03 is
// absent, giving 3; the earlier pair 03-01 and 03-02 adds nothing. In the sixth row "2025-3-03"
// sorts last, since '3' is greater than '0', so the walk begins on a day that does not parse and
// gives 1. In the last row 02-30 is no calendar day, so only the two days of March count.
TEST(AchievementDays, StreakTable) {
  const std::pair<std::set<std::string>, std::uint64_t> rows[] = {
      {{}, 0},
      {{"2025-03-01", "2025-03-02", "2025-03-04", "2025-03-05", "2025-03-06"}, 3},
      {{"2025-03-01", "2025-03-03"}, 1},
      {{"2025-02-28", "2025-03-01"}, 2},  // across a month end
      {{"2024-12-31", "2025-01-01", "2025-01-02"}, 3},
      {{"2025-03-01", "2025-03-02", "2025-3-03"}, 1},  // a day that does not parse ends the walk
      {{"2025-02-30", "2025-03-01", "2025-03-02"}, 2},
  };
  for (const auto& [days, streak] : rows) {
    // An empty set has no last element to dereference, hence the guard in the failure message.
    EXPECT_EQ(latest_day_streak(days), streak) << (days.empty() ? "" : *days.rbegin());
  }
}

TEST(AchievementDays, DayOfARecordedTime) {
  EXPECT_EQ(active_day_of("2025-03-01T10:00:00.000Z"), "2025-03-01");
  EXPECT_EQ(active_day_of("2025-03-01"), "2025-03-01");
  // Eight bytes, too short to hold a day.
  EXPECT_EQ(active_day_of("2025-3-1"), std::nullopt);
  // "2025-03-0" and the first byte of "é" make ten bytes that cut the
  // character.
  EXPECT_EQ(active_day_of("2025-03-0\xC3\xA9T"), std::nullopt);
}

// Each test gets its own fixture object and so its own temporary workspace; nothing carries over
// between tests.
class Achievements : public ::testing::Test {
 protected:
  fs::path root() const { return tmp_.path(); }
  // The defaults make a change that counts as shipped, on one fixed day, so a loop of calls raises
  // the totals but adds a single active day.
  void change(ChangeType type, std::string at = "2025-03-01T10:00:00.000Z",
              std::string_view outcome = kChangeOutcomeCommitted) {
    ChangeRecord r;
    // A fresh id per record keeps otherwise identical changes apart.
    r.id = new_change_record_id();
    r.type = type;
    r.summary = "work";
    r.outcome = std::string(outcome);
    r.at = std::move(at);
    append_change_record(root(), r);
  }
  bool file_exists() const { return fs::exists(achievements_file_path(root())); }
  // Messages of the events whose kind matches exactly, in log order, read from the store on each
  // call so that entries just written by a check are seen.
  std::vector<std::string> log_messages(std::string_view kind) const {
    std::vector<std::string> out;
    for (const AdventureEvent& e : load_quest_store(root()).log) {
      if (e.kind == kind) out.push_back(e.message);
    }
    return out;
  }
  testing::TempDir tmp_;
};

TEST_F(Achievements, FreshWorkspaceReachesNothingAndWritesNothing) {
  const ProgressSnapshot snap = achievement_progress(root());
  EXPECT_EQ(snap.stats.changes_total, 0u);
  EXPECT_EQ(snap.stats.day_streak, 0u);
  ASSERT_EQ(snap.achievements.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    const AchievementProgress& p = snap.achievements[i];
    EXPECT_EQ(p.id, achievement_table()[i].id);
    EXPECT_EQ(p.tiers_reached, 0u) << p.id;
    // With no tier reached, the next goal is the first threshold.
    EXPECT_EQ(p.next_threshold, achievement_table()[i].thresholds[0]) << p.id;
    EXPECT_EQ(p.tier_label, "");
    EXPECT_EQ(p.earned_at, std::nullopt);
  }
  // A check that finds nothing new must not create the file either.
  EXPECT_TRUE(check_achievement_unlocks(root()).empty());
  EXPECT_FALSE(file_exists());
}

// One feature reaches two badges at once. They come back in table order, and the log entries
// follow the same order.
TEST_F(Achievements, OneFeatureUnlocksFirstBloodThenShipwrightOnce) {
  change(ChangeType::Feat);
  const auto unlocks = check_achievement_unlocks(root());
  ASSERT_EQ(unlocks.size(), 2u);
  EXPECT_EQ(unlock_title(unlocks[0]), "First Blood");
  EXPECT_EQ(unlock_title(unlocks[1]), "Shipwright I");
  EXPECT_EQ(unlocks[1].icon, "rocket");
  EXPECT_EQ(unlocks[1].description, "Land features.");
  EXPECT_EQ(log_messages("achievement"),
            (std::vector<std::string>{"Unlocked: First Blood", "Unlocked: Shipwright I"}));

  const EarnedFile earned = load_earned_achievements(root());
  ASSERT_EQ(earned.earned.size(), 2u);
  EXPECT_EQ(earned.earned[0].id, "first-blood");
  EXPECT_EQ(earned.earned[1].id, "shipwright");
  // Tiers are stored zero-based, so 0 stands for the first tier, shown as "I".
  EXPECT_EQ(earned.earned[0].tier, 0u);
  EXPECT_EQ(earned.earned[1].tier, 0u);
  // A time such as 2025-03-01T10:00:00.000Z has 24 characters: 10 for the date, "T", 12 for the
  // time with milliseconds, and "Z".
  EXPECT_EQ(earned.earned[0].at.size(), 24u);
  EXPECT_EQ(earned.earned[0].at.back(), 'Z');
  // Writing the parsed document again must give the same bytes, which shows that the check saves
  // through the same writer and that nothing is lost in reading.
  EXPECT_EQ(tmp_.read(".mossvane/brain/achievements.json"), write_earned_file(earned));

  // Announced once: the next check finds nothing new.
  EXPECT_TRUE(check_achievement_unlocks(root()).empty());
  EXPECT_EQ(log_messages("achievement").size(), 2u);
  const ProgressSnapshot snap = achievement_progress(root());
  // First Blood has no further tier, so there is no next threshold, while Shipwright still has its
  // second one at 10 features.
  EXPECT_EQ(snap.achievements[1].next_threshold, std::nullopt);
  EXPECT_EQ(snap.achievements[1].tier_label, "");
  EXPECT_EQ(snap.achievements[2].tier_label, "I");
  EXPECT_EQ(snap.achievements[2].next_threshold, 10u);
  EXPECT_EQ(snap.achievements[2].earned_at, earned.earned[1].at);
}

// Two tiers passed between checks are announced separately, lowest first, but the file keeps one
// entry per badge with the highest tier: index 1 for "Bug Hunter II".
TEST_F(Achievements, TwentyFiveFixesGiveBugHunterIAndIIInOneEntry) {
  for (int i = 0; i < 25; ++i) change(ChangeType::Fix);
  std::vector<std::string> titles;
  for (const AchievementUnlock& u : check_achievement_unlocks(root())) {
    // Filtering by id keeps the test independent of other badges that the same changes unlock.
    if (u.id == "bug-hunter") titles.push_back(unlock_title(u));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Bug Hunter I", "Bug Hunter II"}));
  int entries = 0;
  for (const Earned& e : load_earned_achievements(root()).earned) {
    if (e.id != "bug-hunter") continue;
    ++entries;
    EXPECT_EQ(e.tier, 1u);
  }
  EXPECT_EQ(entries, 1);
}

// The file records Shipwright at index 1 (tier II), but a single feature reaches only tier I. The
// check must neither lower the record nor announce anything.
TEST_F(Achievements, AFallingMetricRewritesNothingWhileProgressShowsTheLowerTier) {
  change(ChangeType::Feat);
  // Schema version 3 is not the default, so a rewrite from a fresh document would show in the byte
  // comparison below.
  const std::string kept =
      "{\n  \"schemaVersion\": 3,\n  \"earned\": [\n    {\n      \"id\": \"first-blood\",\n      \"tier\": "
      "0,\n"
      "      \"at\": \"2025-01-01T00:00:00.000Z\"\n    },\n    {\n      \"id\": \"shipwright\",\n"
      "      \"tier\": 1,\n      \"at\": \"2025-01-02T00:00:00.000Z\"\n    }\n  ]\n}\n";
  tmp_.write(".mossvane/brain/achievements.json", kept);
  EXPECT_TRUE(check_achievement_unlocks(root()).empty());
  EXPECT_EQ(tmp_.read(".mossvane/brain/achievements.json"), kept);
  const AchievementProgress ship = achievement_progress(root()).achievements[2];
  EXPECT_EQ(ship.tiers_reached, 1u);
  EXPECT_EQ(ship.tier_label, "I");
  // The time comes from the file's entry, so it is shown even though the current value is below
  // the tier it was recorded for.
  EXPECT_EQ(ship.earned_at, "2025-01-02T00:00:00.000Z");
}

// The file mixes a positional entry with an object entry that has an unknown key; both must be
// read for the check to know what was already announced.
TEST_F(Achievements, ARaisedTierKeepsItsPlaceAndTheSchemaVersion) {
  tmp_.write(".mossvane/brain/achievements.json",
             R"({"schemaVersion":7,"earned":[["shipwright",0,"2025-01-01T00:00:00.000Z"],)"
             R"({"id":"first-blood","tier":0,"at":"2025-01-01T00:00:00.000Z","extra":true}]})");
  for (int i = 0; i < 10; ++i) change(ChangeType::Feat);
  const auto unlocks = check_achievement_unlocks(root());
  // Index 0 is already recorded and ten features reach index 1, so only the second tier is new.
  ASSERT_EQ(unlocks.size(), 1u);
  EXPECT_EQ(unlock_title(unlocks[0]), "Shipwright II");
  const EarnedFile earned = load_earned_achievements(root());
  EXPECT_EQ(earned.schema_version, 7u);
  ASSERT_EQ(earned.earned.size(), 2u);
  // The raised entry stays first and gets a new time; the entry that did not change keeps its old
  // one.
  EXPECT_EQ(earned.earned[0].id, "shipwright");
  EXPECT_EQ(earned.earned[0].tier, 1u);
  EXPECT_NE(earned.earned[0].at, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(earned.earned[1].at, "2025-01-01T00:00:00.000Z");
}

// One entry without "at" makes the whole document unreadable, so the recorded tier 2 counts for
// nothing and both badges are announced again from their first tiers. The old bytes must survive
// in the ".bad" file because the rewrite replaces the original.
TEST_F(Achievements, AnUnreadableFileIsKeptAsideBeforeTheRewrite) {
  const std::string broken = R"({"earned":[{"id":"shipwright","tier":2}]})";  // no "at"
  tmp_.write(".mossvane/brain/achievements.json", broken);
  EXPECT_EQ(load_earned_achievements(root()), EarnedFile{});
  change(ChangeType::Feat);
  EXPECT_EQ(check_achievement_unlocks(root()).size(), 2u);
  EXPECT_EQ(tmp_.read(".mossvane/brain/achievements.json.bad"), broken);
  EXPECT_EQ(load_earned_achievements(root()).earned.size(), 2u);
}

// The log entries are written after the file is saved, so a failed save leaves no trace in the log
// and returns nothing; otherwise the same tiers would be announced again at every check.
TEST_F(Achievements, TiersThatCouldNotBeSavedAreNotAnnouncedAndStayPending) {
  change(ChangeType::Feat);
  // A folder where the file belongs: the record cannot be written.
  fs::create_directories(achievements_file_path(root()) / "kept");
  EXPECT_TRUE(check_achievement_unlocks(root()).empty());
  EXPECT_TRUE(log_messages("achievement").empty());
  // The inner folder shows that the failed check did not remove or move what stood in the way.
  EXPECT_TRUE(fs::exists(achievements_file_path(root()) / "kept"));

  fs::remove_all(achievements_file_path(root()));
  // Nothing was recorded the first time, so the same tiers are still new once the path is free.
  const auto unlocks = check_achievement_unlocks(root());
  ASSERT_EQ(unlocks.size(), 2u);
  EXPECT_EQ(unlock_title(unlocks[0]), "First Blood");
  EXPECT_EQ(log_messages("achievement"),
            (std::vector<std::string>{"Unlocked: First Blood", "Unlocked: Shipwright I"}));
  EXPECT_EQ(load_earned_achievements(root()).earned.size(), 2u);
}

TEST(EarnedFileText, UnreadableFormsReadAsEmpty) {
  // Each text breaks one rule. The last ones show that an entry needs all its fields in either
  // form, and that "earned" must be a list.
  const char* bad[] = {
      "",
      "not json",
      R"({"schemaVersion":1,"earned":[]} x)",
      R"({"schemaVersion":1,"schemaVersion":1,"earned":[]})",
      R"({"earned":[{"id":"a","id":"b","tier":0,"at":"t"}]})",
      R"({"earned":[{"id":"a","tier":"0","at":"t"}]})",
      R"({"earned":[{"tier":0,"at":"t"}]})",
      R"({"earned":[["a",0]]})",
      R"({"earned":{}})",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_earned_file(text).has_value()) << text;
  // In the positional form the place decides the meaning: 2 is the schema version, and the entry
  // is id, tier, time.
  auto positional = parse_earned_file(R"([2,[["a",1,"t"]]])");
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(positional->schema_version, 2u);
  EXPECT_EQ(positional->earned, (std::vector<Earned>{{"a", 1, "t"}}));
  // The top-level keys may be absent, unlike an entry's fields, and then take their defaults.
  auto missing = parse_earned_file("{}");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, EarnedFile{});
}

// The layout is compared byte for byte, with indentation, key order and the final line feed; an
// empty list stays on one line as "[]".
TEST(EarnedFileText, WriterLayout) {
  EarnedFile f;
  f.earned.push_back({"first-blood", 0, "2025-01-01T00:00:00.000Z"});
  EXPECT_EQ(write_earned_file(f),
            "{\n  \"schemaVersion\": 1,\n  \"earned\": [\n    {\n      \"id\": \"first-blood\",\n"
            "      \"tier\": 0,\n      \"at\": \"2025-01-01T00:00:00.000Z\"\n    }\n  ]\n}\n");
  EXPECT_EQ(write_earned_file(EarnedFile{}), "{\n  \"schemaVersion\": 1,\n  \"earned\": []\n}\n");
  auto back = parse_earned_file(write_earned_file(f));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, f);
}

TEST_F(Achievements, MetricsCountTypesDaysAndTheAdventureLog) {
  change(ChangeType::Feat, "2025-03-01T09:00:00.000Z");
  change(ChangeType::Fix, "2025-03-02T09:00:00.000Z");
  change(ChangeType::Refactor, "2025-03-03T09:00:00.000Z");
  // Without a usable day this change still counts in the totals and in docs; it adds nothing to
  // the active days.
  change(ChangeType::Docs, "2025-3-4");  // no day
  // Chore and spike changes have no counter of their own but raise the total, to 6. Both fall on
  // the day of the refactor, so they add no day.
  change(ChangeType::Chore, "2025-03-03T23:00:00.000Z");
  change(ChangeType::Spike, "2025-03-03T23:30:00.000Z");
  ASSERT_TRUE(log_adventure_event(root(), "onboarding-complete", "done"));
  ASSERT_TRUE(log_adventure_event(root(), "level-up", "up"));
  // Kinds are compared with regard to case, so level_ups stays at 1.
  ASSERT_TRUE(log_adventure_event(root(), "Level-up", "not counted"));
  ASSERT_TRUE(log_adventure_event(root(), "quest-completed", "done"));
  const ProgressMetrics m = collect_progress_metrics(root());
  EXPECT_EQ(m.changes_total, 6u);
  EXPECT_EQ(m.features, 1u);
  EXPECT_EQ(m.fixes, 1u);
  EXPECT_EQ(m.refactors, 1u);
  EXPECT_EQ(m.docs, 1u);
  EXPECT_EQ(m.level_ups, 1u);
  EXPECT_EQ(m.onboarding_done, 1u);
  EXPECT_EQ(m.missions_completed, 1u);
  // Three days of changes plus today's completed mission.
  EXPECT_EQ(m.active_days, 4u);
  // The streak is counted back from the latest day, which is today; the three days in March are
  // not adjacent to it, so it is 1 and not 3.
  EXPECT_EQ(m.day_streak, 1u);
}

TEST_F(Achievements, AChangeAndACompletedMissionOnOneDayMakeOneDay) {
  ASSERT_TRUE(log_adventure_event(root(), "quest-completed", "done"));
  // Taking the time from the logged event instead of asking the clock again keeps both on one day
  // even if midnight passes during the test.
  const std::string today = load_quest_store(root()).log.back().at;
  change(ChangeType::Feat, today);
  const ProgressMetrics m = collect_progress_metrics(root());
  EXPECT_EQ(m.active_days, 1u);
  EXPECT_EQ(m.day_streak, 1u);
}

// Each achievement fires on the event its text names: a shipped change is a
// committed or merged one, a completed mission one marked done, and the
// brain's level counts as raised by what it earned, not by a skill that was
// only just recorded.
TEST_F(Achievements, EachFiresOnTheEventItsTextNames) {
  struct Row {
    std::string what;
    std::function<void()> happen;
    std::vector<std::string> unlocked;
  };
  // Saving replaces the whole list, so the helper loads the existing skills and appends to them.
  // The unique slug keeps the new skills distinct.
  const auto skill = [&](std::uint32_t level) {
    SkillStat s;
    s.slug = "skill-" + new_change_record_id();
    s.name = s.slug;
    s.level = level;
    std::vector<SkillStat> all = load_skill_stats(root());
    all.push_back(s);
    ASSERT_TRUE(save_skill_stats(root(), all));
  };
  // The rows share one workspace and build on each other, so each expects only what its own event
  // adds. The merged fix brings the changes to 2, but First Blood is already announced and one fix
  // is too few for Bug Hunter.
  const std::vector<Row> rows = {
      {"an uncommitted completed change",
       [&] { change(ChangeType::Feat, "2025-03-01T10:00:00.000Z", "completed"); },
       {}},
      {"a mission the run closed by itself",
       [&] {
         // The second event takes back the completion logged just before it. Without that pairing
         // this row would unlock Mission Control.
         ASSERT_TRUE(log_adventure_event(root(), "quest-completed", "Quest completed: chat"));
         ASSERT_TRUE(
             log_adventure_event(root(), kAutoCompletedEventKind, "Quest closed automatically: chat"));
       },
       {}},
      {"three new skills at their first level",
       [&] {
         // Skills at level 1 raise nothing, however many there are; brain_levels_raised is still 0
         // at the end.
         for (int i = 0; i < 3; ++i) skill(1);
       },
       {}},
      {"a committed feature", [&] { change(ChangeType::Feat); }, {"First Blood", "Shipwright I"}},
      {"a merged fix",
       [&] { change(ChangeType::Fix, "2025-03-01T10:00:00.000Z", kChangeOutcomeMerged); },
       {}},
      {"a mission marked done",
       [&] { ASSERT_TRUE(log_adventure_event(root(), "quest-completed", "Quest completed: marked")); },
       {"Mission Control I"}},
  };
  for (const Row& row : rows) {
    row.happen();
    std::vector<std::string> titles;
    for (const AchievementUnlock& u : check_achievement_unlocks(root())) titles.push_back(unlock_title(u));
    EXPECT_EQ(titles, row.unlocked) << row.what;
  }
  const ProgressMetrics m = collect_progress_metrics(root());
  EXPECT_EQ(m.changes_total, 2u) << "the committed and the merged change";
  // Two "quest-completed" events are in the log by now, but the one followed by the automatic kind
  // does not count.
  EXPECT_EQ(m.missions_completed, 1u);
  EXPECT_EQ(m.brain_levels_raised, 0u);
}

}  // namespace
}  // namespace mossvane
