/*
 * Turns the recorded history under a root into counters, and the counters into achievement tiers.
 * The change log, quest log, skill stats and brain level feed one ProgressMetrics, which is
 * measured against a fixed table of thresholds. Showing progress only reads: it joins the live
 * counters with the saved earned file. Checking for unlocks compares the same counters with that
 * file under the brain write lock, saves the new tiers, and announces them only after the save
 * succeeded.
 */
#include "brain/achievements.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/json_escape.hpp"
#include "base/record_reader.hpp"
#include "base/time.hpp"
#include "brain/quest_store.hpp"
#include "brain/skill_stats.hpp"
#include "brain/store_guard.hpp"
#include "memory/brain_file.hpp"
#include "sessions/change_log.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

using M = AchievementMetric;

// Each threshold list must rise, because the number of thresholds met also serves as the index of
// the next one. It also needs a label list at least as long, since labels are looked up by the
// same index.
constexpr std::uint64_t kOne[] = {1};
constexpr std::string_view kNoLabel[] = {""};
constexpr std::string_view kRoman[] = {"I", "II", "III"};
constexpr std::uint64_t kShipwright[] = {1, 10, 50};
constexpr std::uint64_t kBugHunter[] = {5, 25, 100};
constexpr std::uint64_t kRefactorer[] = {3, 15, 50};
constexpr std::uint64_t kMissionControl[] = {1, 10, 50};
constexpr std::uint64_t kAscendant[] = {1, 10, 30};
constexpr std::uint64_t kArchivist[] = {10, 50, 200};
constexpr std::uint64_t kBrainTrust[] = {5, 15, 30};
constexpr std::uint64_t kStreak[] = {3, 7, 30};

// Row order is the order in which progress and unlocks are reported. The id is the key in the
// saved file: changing one orphans its saved entry, and tiers already met would unlock again.
constexpr AchievementDef kTable[] = {
    {"first-steps", "First Steps", "Finish setting up Mossvane.", "compass", kOne, kNoLabel,
     M::OnboardingComplete},
    {"first-blood", "First Blood", "Ship your first change.", "flag", kOne, kNoLabel, M::ChangesShipped},
    {"shipwright", "Shipwright", "Land features.", "rocket", kShipwright, kRoman, M::FeaturesShipped},
    {"bug-hunter", "Bug Hunter", "Squash bugs.", "bug", kBugHunter, kRoman, M::FixesShipped},
    {"refactorer", "Refactorer", "Clean up the codebase.", "broom", kRefactorer, kRoman, M::RefactorsShipped},
    {"mission-control", "Mission Control", "Complete missions.", "target", kMissionControl, kRoman,
     M::MissionsCompleted},
    {"level-up", "Ascendant", "Earn skill level-ups.", "trend-up", kAscendant, kRoman, M::LevelUps},
    {"archivist", "Archivist", "Grow the brain's memory.", "brain", kArchivist, kRoman, M::ProjectMemories},
    {"brain-trust", "Brain Trust", "Raise the whole brain's level.", "medal", kBrainTrust, kRoman,
     M::BrainLevel},
    {"streak", "On a Roll", "Ship on consecutive days.", "flame", kStreak, kRoman, M::ShippingStreak},
};

// Counts the thresholds at or below `value`: 12 against {1, 10, 50} gives 2, and 0 means nothing
// is reached yet.
std::uint64_t tiers_reached(const AchievementDef& def, std::uint64_t value) {
  return static_cast<std::uint64_t>(std::count_if(def.thresholds.begin(), def.thresholds.end(),
                                                  [&](std::uint64_t t) { return t <= value; }));
}

// The pointer leads into `file.earned`, so it holds only while that vector lives unchanged. If an
// id occurs twice, the first entry wins.
const Earned* find_earned(const EarnedFile& file, std::string_view id) {
  for (const Earned& e : file.earned) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// "YYYY-MM-DD" as a calendar day; none when it is not exactly that shape
// or not a real date.
std::optional<std::chrono::sys_days> parse_day(std::string_view text) {
  auto number = [&](std::size_t from, std::size_t len) -> std::optional<int> {
    int v = 0;
    const char* first = text.data() + from;
    const auto [end, ec] = std::from_chars(first, first + len, v);
    // A number that stops early is refused: "1x" parses as 1 but ends one character short.
    if (ec != std::errc{} || end != first + len) return std::nullopt;
    return v;
  };
  // The length must be checked before `number` runs, because that lambda takes its offsets on
  // trust and does no bounds check.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = number(0, 4);
  const auto m = number(5, 2);
  const auto d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // Catches well-shaped dates that do not exist, such as 2024-02-30.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

// Accepts an entry either as a three-element array in the order id, tier, at, or as an object with
// those keys in any order. The first error ends the read, and `out` may then be partly filled.
Status read_earned(const record::Node& node, Earned& out) {
  // A name other than "id" or "tier" is read as "at", so both callers pass only names from kNames.
  auto field = [&](std::string_view name, const record::Node& v) -> Status {
    if (name == "id") return record::read_value(v, out.id);
    if (name == "tier") return record::read_value(v, out.tier);
    return record::read_value(v, out.at);
  };
  constexpr std::string_view kNames[] = {"id", "tier", "at"};
  if (node.is_array()) {
    auto items = record::read_fixed_array(node, 3, "struct Earned with 3 elements");
    if (!items) return items.error();
    for (std::size_t i = 0; i < 3; ++i) {
      if (auto st = field(kNames[i], (*items)[i]); !st) return st;
    }
    return ok();
  }
  if (!node.is_object()) return record::invalid_type(node, "struct Earned");
  record::FieldSet seen(node);
  for (const record::Member& m : node.members) {
    // Unknown keys are skipped before they are tracked or read, so extra fields do not make an
    // entry fail.
    if (std::find(std::begin(kNames), std::end(kNames), m.key) == std::end(kNames)) continue;
    if (auto st = seen.see(m.key, m.key_pos); !st) return st;
    if (auto st = field(m.key, m.value); !st) return st;
  }
  for (std::string_view name : kNames) {
    if (!seen.seen(name)) return seen.missing(name);
  }
  return ok();
}

}  // namespace

std::span<const AchievementDef> achievement_table() { return kTable; }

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
      return m.brain_levels_raised;
    case AchievementMetric::ShippingStreak:
      return m.day_streak;
    case AchievementMetric::OnboardingComplete:
      return m.onboarding_done;
  }
  // Reached only by a value outside the cases above; zero meets no threshold in the table.
  return 0;
}

// Cuts the leading date from a timestamp: "2024-05-01T10:00:00Z" gives "2024-05-01". The ten bytes
// are not checked to be a date; latest_day_streak does that when it parses them.
std::optional<std::string> active_day_of(std::string_view at) {
  if (at.size() < 10) return std::nullopt;
  // A byte 10 that continues a character means the cut splits it.
  if (at.size() > 10 && (static_cast<unsigned char>(at[10]) & 0xC0) == 0x80) return std::nullopt;
  return std::string(at.substr(0, 10));
}

// Walks back from the last day in the set, relying on YYYY-MM-DD text sorting in date order.
// 2024-05-01, 2024-05-03 and 2024-05-04 give 2, because the gap before the 3rd ends the run.
// Today's date plays no part, so a streak keeps its length until a later day is added.
std::uint64_t latest_day_streak(const std::set<std::string>& days) {
  if (days.empty()) return 0;
  std::uint64_t streak = 1;
  for (auto later = days.rbegin(), earlier = std::next(later); earlier != days.rend(); ++later, ++earlier) {
    const auto a = parse_day(*later);
    const auto b = parse_day(*earlier);
    // Text that is not a date ends the run too, instead of being skipped.
    if (!a || !b || *b + std::chrono::days(1) != *a) break;
    ++streak;
  }
  return streak;
}

ProgressMetrics collect_progress_metrics(const fs::path& root) {
  ProgressMetrics m;
  std::set<std::string> days;
  for (const ChangeRecord& r : read_change_log(root)) {
    // A change is shipped once committed or merged; work left uncommitted
    // in the checkout is not.
    if (r.outcome != kChangeOutcomeCommitted && r.outcome != kChangeOutcomeMerged) continue;
    // Counts a shipped change of whatever type, so the total also includes the chores and spikes
    // that have no counter of their own.
    ++m.changes_total;
    switch (r.type) {
      case ChangeType::Feat:
        ++m.features;
        break;
      case ChangeType::Fix:
        ++m.fixes;
        break;
      case ChangeType::Refactor:
        ++m.refactors;
        break;
      case ChangeType::Docs:
        ++m.docs;
        break;
      case ChangeType::Chore:
      case ChangeType::Spike:
        break;
    }
    // Changes and completed quests share one set, so several events on the same day count as one
    // active day.
    if (auto day = active_day_of(r.at)) days.insert(std::move(*day));
  }
  // The shared pointer keeps this store alive while its log is walked.
  const std::shared_ptr<const QuestStoreFile> store = load_quest_store_cached(root);
  // Counted apart and taken off after the loop, so the order of events in the log does not matter.
  // Five completions with two automatic closes leave 3; the cap there stops the unsigned count
  // from wrapping when closes outnumber completions.
  std::uint64_t auto_closed = 0;
  for (const AdventureEvent& e : store->log) {
    if (e.kind == "level-up") {
      ++m.level_ups;
    } else if (e.kind == "onboarding-complete") {
      m.onboarding_done = 1;
    } else if (e.kind == "quest-completed") {
      ++m.missions_completed;
      // The day stays in the set even if the completion is later subtracted as an automatic close.
      if (auto day = active_day_of(e.at)) days.insert(std::move(*day));
    } else if (e.kind == kAutoCompletedEventKind) {
      ++auto_closed;
    }
  }
  // Completed missions are those marked done (by MissionComplete or the
  // operator), not those the run closed by itself.
  m.missions_completed -= std::min(auto_closed, m.missions_completed);
  const std::vector<SkillStat> skills = load_skill_stats(root);
  m.skills = skills.size();
  for (const SkillStat& s : skills) {
    m.top_skill_level = std::max(m.top_skill_level, s.level);
    if (!std::isnan(s.reliability)) m.peak_reliability = std::max(m.peak_reliability, s.reliability);
  }
  const BrainLevelProgress brain = brain_level_progress(root);
  m.memories = brain.memory_count;
  m.brain_level = brain.level;
  // Points are 12 per memory plus 100 per skill level above the first: 5 memories and skills at
  // levels 3 and 1 give 60 + 200 + 0 = 260.
  std::uint64_t earned = 12 * m.memories;
  for (const SkillStat& s : skills) earned += 100 * static_cast<std::uint64_t>(s.level > 0 ? s.level - 1 : 0);
  // Spends the points level by level from level 1 until the rest cannot pay for the next. The
  // result counts levels gained, so it starts at 0, and it is kept apart from `brain.level`, which
  // comes from brain_level_progress.
  for (std::uint32_t level = 1; level < 999 && earned >= level_cost(level); ++level) {
    earned -= level_cost(level);
    ++m.brain_levels_raised;
  }
  m.active_days = days.size();
  // Needs the days from both the change log and the quest log, so it follows both loops.
  m.day_streak = latest_day_streak(days);
  return m;
}

fs::path achievements_file_path(const fs::path& root) { return brain_dir(root) / kAchievementsFileName; }

// One entry that does not read fails the whole file; no partial list is returned. Entries keep
// their file order, and repeated ids are not merged here.
Result<EarnedFile> parse_earned_file(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  EarnedFile file;
  Status st =
      brain_file::read_versioned_store(*node, "EarnedFile", "struct EarnedFile with 2 elements", "earned",
                                       file.schema_version, [&](const record::Node& list) -> Status {
                                         if (!list.is_array())
                                           return record::invalid_type(list, "a sequence");
                                         for (const record::Node& item : list.items) {
                                           Earned e;
                                           if (auto read = read_earned(item, e); !read) return read;
                                           file.earned.push_back(std::move(e));
                                         }
                                         return ok();
                                       });
  if (!st) return st.error();
  return file;
}

// Writes the object form that parse_earned_file reads back. Doubled braces are fmt's escape for
// literal ones, and `tier` is written as its zero-based number.
std::string write_earned_file(const EarnedFile& file) {
  std::string out = fmt::format("{{\n  \"schemaVersion\": {},\n  \"earned\": ", file.schema_version);
  if (file.earned.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < file.earned.size(); ++i) {
      const Earned& e = file.earned[i];
      out += fmt::format("    {{\n      \"id\": {},\n      \"tier\": {},\n      \"at\": {}\n    }}",
                         json_escape::quote(e.id), e.tier, json_escape::quote(e.at));
      out += i + 1 < file.earned.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += "\n}\n";
  return out;
}

// An absent, unreadable or malformed file gives an empty record, the same as nothing earned.
// Saving therefore has to check the file again before replacing it.
EarnedFile load_earned_achievements(const fs::path& root) {
  auto text = read_text_with_retry(achievements_file_path(root));
  if (!text) return {};
  auto file = parse_earned_file(*text);
  if (!file) return {};
  return std::move(*file);
}

// Tiers come from the live metrics and only the date from the saved file, so the two can differ: a
// tier reached but not yet saved may have no date, and a metric that has fallen keeps the date of
// its earlier unlock.
ProgressSnapshot progress_snapshot(const ProgressMetrics& metrics, const EarnedFile& earned) {
  ProgressSnapshot snap;
  snap.stats = metrics;
  for (const AchievementDef& def : kTable) {
    AchievementProgress p;
    p.id = def.id;
    p.title = def.name;
    p.desc = def.description;
    p.icon_key = def.icon;
    p.value = achievement_metric_value(def.metric, metrics);
    p.tiers_reached = tiers_reached(def, p.value);
    p.total_tiers = def.thresholds.size();
    // With 12 against {1, 10, 50}, two tiers are reached, so index 2 gives 50 as the next
    // threshold and index 1 gives the label "II". Once the last tier is reached, no next threshold
    // is set.
    if (p.tiers_reached < p.total_tiers) p.next_threshold = def.thresholds[p.tiers_reached];
    if (p.tiers_reached >= 1) p.tier_label = def.tiers[p.tiers_reached - 1];
    if (const Earned* e = find_earned(earned, def.id)) p.earned_at = e->at;
    snap.achievements.push_back(std::move(p));
  }
  return snap;
}

// Takes no lock and saves nothing, so a tier first seen here is still announced by the next unlock
// check.
ProgressSnapshot achievement_progress(const fs::path& root) {
  const ProgressMetrics metrics = collect_progress_metrics(root);
  return progress_snapshot(metrics, load_earned_achievements(root));
}

// Joins name and label, as in "Shipwright II"; without a label the name stands alone.
std::string unlock_title(const AchievementUnlock& unlock) {
  return unlock.tier_label.empty() ? unlock.name : unlock.name + " " + unlock.tier_label;
}

// Updates `earned` in memory and returns one unlock per newly reached tier, in table order. Saving
// is left to the caller.
std::vector<AchievementUnlock> apply_unlocks(const ProgressMetrics& metrics, EarnedFile& earned,
                                             const std::string& at) {
  std::vector<AchievementUnlock> unlocks;
  for (const AchievementDef& def : kTable) {
    const std::uint64_t reached = tiers_reached(def, achievement_metric_value(def.metric, metrics));
    if (reached == 0) continue;
    auto entry = std::find_if(earned.earned.begin(), earned.earned.end(),
                              [&](const Earned& e) { return e.id == def.id; });
    // The saved tier is a zero-based index, so adding 1 turns it into a count. Shipwright saved at
    // tier 0 with 12 features has had 1 and reached 2, which unlocks "II" and stores tier 1.
    const std::uint64_t had = entry != earned.earned.end() ? entry->tier + 1 : 0;
    // Also covers a metric that has dropped: the saved tier stays, and climbing back does not
    // announce it again.
    if (had >= reached) continue;
    // A jump over several tiers reports each one: 50 features with no saved entry unlock I, II and
    // III together.
    for (std::uint64_t k = had; k < reached; ++k) {
      unlocks.push_back(AchievementUnlock{std::string(def.id), std::string(def.name),
                                          std::string(def.tiers[k]), std::string(def.icon),
                                          std::string(def.description)});
    }
    if (entry != earned.earned.end()) {
      entry->tier = reached - 1;
      // One date is kept per achievement, so a higher tier replaces the date of the lower one.
      entry->at = at;
    } else {
      earned.earned.push_back(Earned{std::string(def.id), reached - 1, at});
    }
  }
  return unlocks;
}

namespace {

// Expects the caller to hold the brain write lock, since it checks the existing file and then
// replaces it in separate steps.
Status save_earned_achievements(const fs::path& root, const EarnedFile& earned) {
  if (Status dir = ensure_brain_dir(root); !dir) return dir;
  // A file that did not read would lose its history to this write: it is
  // kept aside first, and not replaced when that fails.
  const fs::path path = achievements_file_path(root);
  // Uses the same parser as the load, so a file whose text was refused there, and so counted as
  // empty, is refused here too.
  auto aside = store_guard::set_aside_unreadable(path, [](std::string_view text) -> Status {
    auto parsed = parse_earned_file(text);
    if (!parsed) return parsed.error();
    return ok();
  });
  if (!aside) return aside.error();
  if (*aside) std::fprintf(stderr, "[mossvane] %s\n", (*aside)->text().c_str());
  return write_via_temp_rename(path, write_earned_file(earned));
}

}  // namespace

// Returns the tiers that were newly reached and saved. An empty result can mean nothing new, no
// lock or a failed save; in the last two cases a later check can find the tiers again.
std::vector<AchievementUnlock> check_achievement_unlocks(const fs::path& root) {
  const ProgressMetrics metrics = collect_progress_metrics(root);
  std::vector<AchievementUnlock> unlocks;
  {
    // Loading, comparing and saving share one hold of the lock, so another holder cannot change
    // the file between the read and the write.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return {};
    EarnedFile earned = load_earned_achievements(root);
    unlocks = apply_unlocks(metrics, earned, now_rfc3339());
    if (unlocks.empty()) return unlocks;
    // Only a saved tier is announced: one that did not reach the file is
    // found again by the next check rather than announced now and lost.
    if (Status saved = save_earned_achievements(root, earned); !saved) {
      std::fprintf(stderr, "[mossvane] achievements not saved: %s\n", saved.error().text().c_str());
      return {};
    }
  }
  // Runs after the lock's scope has closed. A failed log entry is ignored because the tier is
  // already saved, and the "achievement" kind is not one that collect_progress_metrics counts.
  for (const AchievementUnlock& u : unlocks) {
    (void)log_adventure_event(root, "achievement", "Unlocked: " + unlock_title(u));
  }
  return unlocks;
}

}  // namespace mossvane
