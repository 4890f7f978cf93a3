/*
 * Keeps per-skill statistics in a JSON file in the brain folder and derives levels and strengths
 * from them. Writers take the brain write lock, load the full list, change it in memory and save
 * it whole, so the lock has to span load and save or another writer's changes would be lost.
 * Loading turns a file it cannot parse into an empty list, which is why saving first checks the
 * old file with the same parser. Commit text earns experience for skills with matching names, and
 * that moves them along the level cost curve. Agent and brain levels are worked out on demand from
 * the stored records.
 */
#include "brain/skill_stats.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "base/json_escape.hpp"
#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"
#include "brain/json_writer.hpp"
#include "brain/quest_store.hpp"
#include "brain/store_guard.hpp"
#include "memory/brain_file.hpp"
#include "memory/store.hpp"
#include "skills/skill.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Collects into a local map and hands it over at the end, so a bad award leaves `out` as it was.
// For a repeated mission key the last value wins.
Status read_awards(const record::Node& node, std::map<std::string, XpAward>& out) {
  if (!node.is_object()) return record::invalid_type(node, "a map");
  std::map<std::string, XpAward> awards;
  for (const auto& [key, key_pos, value] : node.members) {
    auto award = read_xp_award(value);
    if (!award) return award.error();
    awards.insert_or_assign(key, std::move(*award));
  }
  out = std::move(awards);
  return ok();
}

using FieldReader = std::function<Status(const record::Node&)>;

// Accepts a record in two shapes: an object with named fields, or an array whose positions follow
// the table below. The order of that table is therefore part of the format, and moving an entry
// would change what stored arrays mean.
Result<SkillStat> read_skill_stat(const record::Node& node) {
  SkillStat s;
  const std::vector<std::pair<std::string_view, FieldReader>> fields = {
      {"slug", [&](const record::Node& v) { return record::read_value(v, s.slug); }},
      {"name", [&](const record::Node& v) { return record::read_value(v, s.name); }},
      {"level", [&](const record::Node& v) { return record::read_value(v, s.level); }},
      {"xp", [&](const record::Node& v) { return record::read_value(v, s.xp); }},
      {"xpToNext", [&](const record::Node& v) { return record::read_value(v, s.xp_to_next); }},
      // A non-finite float is written as null and reads back as NaN.
      {"strength", [&](const record::Node& v) { return record::read_value(v, s.strength); }},
      {"reliability", [&](const record::Node& v) { return record::read_value(v, s.reliability); }},
      {"attempts", [&](const record::Node& v) { return record::read_value(v, s.attempts); }},
      {"completions", [&](const record::Node& v) { return record::read_value(v, s.completions); }},
      {"lastUsedAt", [&](const record::Node& v) { return record::read_value(v, s.last_used_at); }},
      {"description", [&](const record::Node& v) { return record::read_value(v, s.description); }},
      {"usageCount", [&](const record::Node& v) { return record::read_value(v, s.usage_count); }},
      {"archived", [&](const record::Node& v) { return record::read_value(v, s.archived); }},
      {"missionAwards", [&](const record::Node& v) { return read_awards(v, s.mission_awards); }},
  };
  // The first seven entries, slug to reliability, must be present in both shapes; later ones keep
  // their defaults when absent. New optional fields belong at the end of the table.
  constexpr std::size_t kRequired = 7;
  s = SkillStat{};
  // Both fields are among the required seven, so these zeros do not survive a successful read.
  s.level = 0;
  s.xp_to_next = 0;
  if (node.is_array()) {
    // An array may hold 7 to 14 values. One with 9 fills everything up to completions and leaves
    // the rest at their defaults.
    if (node.items.size() < kRequired || node.items.size() > fields.size()) {
      return record::invalid_length(
          node.items.size(), fmt::format("struct SkillStat with {} elements", fields.size()), node.pos);
    }
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      if (auto st = fields[i].second(node.items[i]); !st) return st.error();
    }
    return s;
  }
  if (!node.is_object()) return record::invalid_type(node, "struct SkillStat");
  record::FieldSet seen(node);
  for (const auto& [key, key_pos, value] : node.members) {
    // A key that matches no entry falls out of this loop and is ignored, so extra fields in the
    // file do no harm.
    for (const auto& [name, read] : fields) {
      if (name != key) continue;
      if (auto st = seen.see(key, key_pos); !st) return st.error();
      if (auto st = read(value); !st) return st.error();
      break;
    }
  }
  // Walks the table in order, so with several fields missing the error names the earliest one.
  for (std::size_t i = 0; i < kRequired; ++i) {
    if (!seen.seen(fields[i].first)) return seen.missing(fields[i].first);
  }
  return s;
}

// The level is floor(sqrt(runs / 2)) + 1: 0 or 1 runs give level 1, 2 give level 2, 8 give level 3
// and 18 give level 4. `level_progress_from_count` inverts this formula, so the two must change
// together.
std::uint32_t run_level(std::uint32_t runs) {
  const double root = std::floor(std::sqrt(static_cast<double>(runs) * 0.5));
  return saturating_add(static_cast<std::uint32_t>(std::min(root, static_cast<double>(kMaxU32 - 1))),
                        std::uint32_t{1});
}

}  // namespace

fs::path skill_stats_path(const fs::path& root) { return brain_dir(root) / kSkillsStatsFileName; }

// Experience needed to leave `level`: 100 at level 1, growing by half per level and rounded, so
// 150, 225 and then 338 (from 337.5). From level 19 on the cap of 100,000 applies.
std::uint32_t level_cost(std::uint32_t level) {
  const double raw = std::min(100.0 * std::pow(1.5, static_cast<double>(level) - 1.0), 100000.0);
  const double rounded = std::round(raw);
  // The negated test also catches NaN. Converting a double outside the target's range to an
  // integer is undefined, so both ends are checked before the cast.
  if (!(rounded > 0)) return 0;
  if (rounded >= static_cast<double>(kMaxU32)) return kMaxU32;
  return static_cast<std::uint32_t>(rounded);
}

SkillStat new_skill_stat(std::string_view slug, std::string_view name) {
  SkillStat s;
  s.slug = std::string(slug);
  s.name = std::string(name);
  return s;
}

// One bad record fails the whole file; the skills read before it are dropped, not returned as a
// partial list.
Result<std::vector<SkillStat>> parse_skill_stats_file(std::string_view text) {
  auto node = brain_file::parse(text);
  if (!node) return node.error();
  std::uint32_t version = 1;
  std::vector<SkillStat> skills;
  Status st =
      brain_file::read_versioned_store(*node, "SkillStatsFile", "struct SkillStatsFile with 2 elements",
                                       "skills", version, [&](const record::Node& list) -> Status {
                                         if (!list.is_array())
                                           return record::invalid_type(list, "a sequence");
                                         for (const record::Node& item : list.items) {
                                           auto skill = read_skill_stat(item);
                                           if (!skill) return skill.error();
                                           skills.push_back(std::move(*skill));
                                         }
                                         return ok();
                                       });
  if (!st) return st.error();
  return skills;
}

// Writes the object shape that `read_skill_stat` accepts, so a renamed key must change in both
// places.
std::string write_skill_stats_file(const std::vector<SkillStat>& skills) {
  using json_writer::ObjectWriter;
  std::string out = "{\"schemaVersion\":1,\"skills\":[";
  for (std::size_t i = 0; i < skills.size(); ++i) {
    const SkillStat& s = skills[i];
    if (i > 0) out += ',';
    ObjectWriter w(out);
    w.str("slug", s.slug);
    w.str("name", s.name);
    w.u32("level", s.level);
    w.u32("xp", s.xp);
    w.u32("xpToNext", s.xp_to_next);
    w.f32("strength", s.strength);
    w.f32("reliability", s.reliability);
    w.u32("attempts", s.attempts);
    w.u32("completions", s.completions);
    w.str("lastUsedAt", s.last_used_at);
    w.str("description", s.description);
    w.u32("usageCount", s.usage_count);
    w.boolean("archived", s.archived);
    // Left out when empty, which the reader allows because the field is optional. The map is
    // sorted by mission id, so equal data gives equal text.
    if (!s.mission_awards.empty()) {
      w.key("missionAwards");
      out += '{';
      bool first = true;
      for (const auto& [mission, award] : s.mission_awards) {
        if (!first) out += ',';
        first = false;
        out += json_escape::quote(mission);
        out += ':';
        out += xp_award_json_text(award);
      }
      out += '}';
    }
    w.close();
  }
  out += "]}\n";
  return out;
}

// A missing, unreadable or malformed file gives the same empty list, so a caller cannot tell these
// cases apart from the result.
std::vector<SkillStat> load_skill_stats(const fs::path& root) {
  auto text = read_text_with_retry(skill_stats_path(root));
  if (!text) return {};
  auto skills = parse_skill_stats_file(*text);
  if (!skills) return {};
  return std::move(*skills);
}

// Takes no lock itself; the callers in this file already hold the brain write lock.
Status save_skill_stats(const fs::path& root, const std::vector<SkillStat>& skills) {
  if (auto st = ensure_brain_dir(root); !st) return st;
  const fs::path path = skill_stats_path(root);
  // Uses the same parser as loading, so a file that loaded as empty because it was malformed is
  // recognised here before the rename replaces it.
  auto aside = store_guard::set_aside_unreadable(path, [](std::string_view text) -> Status {
    auto parsed = parse_skill_stats_file(text);
    if (!parsed) return parsed.error();
    return ok();
  });
  if (!aside) return std::move(aside).error();
  if (Status written = write_via_temp_rename(path, write_skill_stats_file(skills)); !written) return written;
  // The new file is already in place at this point. What the earlier step had to report is passed
  // on afterwards, so getting it back does not mean that the write failed.
  if (*aside) return **aside;
  return ok();
}

// Brings the statistics in line with the skills now listed: adds missing records, refreshes names
// and descriptions and lifts the archived mark. Records whose skill is no longer listed stay as
// they are. Without the lock it returns an empty list.
std::vector<SkillStat> sync_skill_stats(const fs::path& root) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return {};
  std::vector<SkillStat> stats = load_skill_stats(root);
  bool changed = false;
  for (const Skill& skill : list_skills(root)) {
    // Keyed like every other statistics writer (commit awards, archiving,
    // the graph): by the slug of the name, not the folder's name.
    const std::string slug = skill_slug(skill.name);
    // Searches the list as it grows, so two skills whose names give the same slug share one
    // record.
    auto it = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
    if (it == stats.end()) {
      SkillStat fresh = new_skill_stat(slug, skill.name);
      fresh.description = skill.description;
      stats.push_back(std::move(fresh));
      changed = true;
      continue;
    }
    if (it->description != skill.description) {
      it->description = skill.description;
      changed = true;
    }
    if (it->name != skill.name) {
      it->name = skill.name;
      changed = true;
    }
    // Only a project folder can be archived; a team skill of the same name
    // showing up once the project's folder moved away does not bring it back.
    if (it->archived && !skill.from_team) {
      it->archived = false;
      changed = true;
    }
  }
  // An unchanged list is not rewritten. A failed save is ignored, and the returned list has the
  // updates either way.
  if (changed) (void)save_skill_stats(root, stats);
  return stats;
}

// Counts one use per distinct slug and call: {a, b, a} adds one to a and one to b. An empty list
// returns before the lock is taken.
void record_skills_used(const fs::path& root, const std::vector<std::string>& slugs) {
  std::vector<std::string> distinct;
  for (const std::string& slug : slugs) {
    if (std::find(distinct.begin(), distinct.end(), slug) == distinct.end()) distinct.push_back(slug);
  }
  if (distinct.empty()) return;
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return;
  std::vector<SkillStat> stats = load_skill_stats(root);
  const std::string now = now_rfc3339();
  for (const std::string& slug : distinct) {
    auto it = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
    if (it == stats.end()) {
      // An unknown slug doubles as the name until a sync finds the skill and corrects it. The
      // iterator is fetched again because `push_back` may have moved the elements.
      stats.push_back(new_skill_stat(slug, slug));
      it = std::prev(stats.end());
    }
    it->usage_count = saturating_add(it->usage_count, std::uint32_t{1});
    it->last_used_at = now;
    it->archived = false;
  }
  // Events are logged after the save, so the log does not mention uses that were not stored.
  if (!save_skill_stats(root, stats)) return;
  for (const std::string& slug : distinct) (void)log_adventure_event(root, "skill-used", slug + " applied");
}

// Reads the file on each call. A slug without a record gets a fresh one that is not saved.
SkillStat skill_stat_for_slug(const fs::path& root, std::string_view slug) {
  for (SkillStat& s : load_skill_stats(root)) {
    if (s.slug == slug) return std::move(s);
  }
  return new_skill_stat(slug, slug);
}

// `xp` is the progress inside the current level, not a lifetime total. With level 1, 80 xp and a
// cost of 100, an award of 50 makes 130, which leads to level 2 with 30 left and a new cost of
// 150. One large award can pass several levels. The caller has to save the record.
XpAward award_skill_xp(SkillStat& record, std::uint32_t amount) {
  const std::uint32_t old_level = record.level;
  record.xp = saturating_add(record.xp, amount);
  // A hand-edited record with no cost would never leave its level.
  if (record.xp_to_next == 0) record.xp_to_next = std::max<std::uint32_t>(level_cost(record.level), 1);
  while (record.xp >= record.xp_to_next && record.level < kMaxU32) {
    // The cost is kept at 1 or more, so each round uses up experience and the loop ends.
    record.xp -= record.xp_to_next;
    record.level += 1;
    record.xp_to_next = std::max<std::uint32_t>(level_cost(record.level), 1);
    // Closes 15% of the gap to 1 per level gained: 0.4 becomes 0.49. The steps shrink as strength
    // nears 1.
    record.strength = (1.0f - record.strength) * 0.15f + record.strength;
  }
  record.last_used_at = now_rfc3339();
  return XpAward{record.slug, amount, record.level > old_level, old_level, record.level, record.strength};
}

// Gives a fixed amount to each skill whose name shares at least one term with the commit subject
// or the changed paths. The number of shared terms makes no difference. The result lists the
// awards that reached both the statistics and the quest log.
std::vector<XpAward> award_skill_use_xp(const fs::path& root, std::string_view commit_subject,
                                        const std::vector<std::string>& changed_paths) {
  std::vector<XpAward> result;
  try {
    auto guard = brain_write_lock(root);
    if (!guard.ok()) return result;
    std::string text(commit_subject);
    text += ' ';
    for (std::size_t i = 0; i < changed_paths.size(); ++i) {
      if (i > 0) text += ' ';
      text += changed_paths[i];
    }
    const TermSet words = query_term_set(text);
    if (words.empty()) return result;
    const std::string reason = "commit: " + std::string(utf8_cut(commit_subject, 48));
    for (const Skill& skill : list_skills(root)) {
      const TermSet name_terms = query_term_set(skill.name);
      if (std::none_of(name_terms.begin(), name_terms.end(), [&](const std::string& t) { return words.contains(t); }))
        continue;
      const std::string slug = skill_slug(skill.name);
      // Taken while the outer guard is still held, so this relies on the lock letting its holder
      // in again.
      auto inner = brain_write_lock(root);
      if (!inner.ok()) continue;
      // Loaded afresh for each skill, so earlier awards of this run are included and one whose
      // save failed is not carried along.
      std::vector<SkillStat> stats = load_skill_stats(root);
      auto it = std::find_if(stats.begin(), stats.end(), [&](const SkillStat& s) { return s.slug == slug; });
      if (it == stats.end()) {
        stats.push_back(new_skill_stat(slug, skill.name));
        it = stats.end() - 1;
      }
      const XpAward award = award_skill_xp(*it, kCommitSkillXp);
      if (!save_skill_stats(root, stats)) continue;
      QuestStoreFile store = load_quest_store(root);
      if (award.leveled_up) {
        store.log.push_back(AdventureEvent{now_rfc3339(), "level-up",
                                           fmt::format("{} reached level {}", slug, award.new_level)});
      }
      store.log.push_back(AdventureEvent{now_rfc3339(), "xp-award",
                                         fmt::format("{} +{} XP ({})", slug, kCommitSkillXp, reason)});
      // The experience is already stored by now; if the log cannot be saved, the award is just
      // missing from the result.
      if (!save_quest_store(root, store)) continue;
      result.push_back(award);
    }
  } catch (...) {
    // Experience from commits is a bonus; it never reports a failure.
  }
  return result;
}

// Weighs four parts, each capped at 1: quality 0.3, usage 0.35, recency 0.15 and links 0.2. With 5
// uses, 3 of 4 attempts completed, level 1, no last use and one link, this gives 0.225 + 0.175 + 0
// + 0.04 = 0.44. The stored `strength` field plays no part.
float skill_strength(const SkillStat& record, std::uint64_t links,
                     std::chrono::system_clock::time_point now) {
  const float usage = std::min(static_cast<float>(record.usage_count) / 10.0f, 1.0f);
  const float rate = record.attempts > 0
                         ? static_cast<float>(record.completions) / static_cast<float>(record.attempts)
                         : 0.0f;
  // Level 0 is handled apart because subtracting 1 would wrap around. Full depth is reached at
  // level 7.
  const float depth = std::min(static_cast<float>(record.level > 0 ? record.level - 1 : 0) / 6.0f, 1.0f);
  // Taking the better of the two lets a skill with no recorded attempts still earn quality through
  // its level.
  const float quality = std::max(rate, depth);
  const float recency =
      record.last_used_at.empty() ? 0.0f : recency_factor(record.last_used_at, "", now, 30.0f);
  const float linked = std::min(static_cast<float>(links) / 5.0f, 1.0f);
  float score = quality * 0.3f + usage * 0.35f;
  score += recency * 0.15f;
  score += linked * 0.2f;
  return std::clamp(score, 0.0f, 1.0f);
}

// The highest of the loadout's skill levels and the level from runs: 18 runs give 4, which beats a
// best skill at level 3.
std::uint32_t agent_level(const fs::path& root, const Agent& agent) {
  std::uint32_t best = 1;
  for (const std::string& slug : agent.loadout) best = std::max(best, skill_stat_for_slug(root, slug).level);
  return std::max<std::uint32_t>({best, run_level(agent.runs), 1});
}

float agent_strength(const fs::path& root, const Agent& agent) {
  // Runs alone give 0 at none and about 0.33 at two; four would give 0.5 but are held at 0.45.
  // That cap sits below the 0.5 that `agent_mastery_tier` asks for, so an agent without a loadout
  // stays in tier 0.
  const float base = std::min(1.0f - 1.0f / (static_cast<float>(agent.runs) * 0.25f + 1.0f), 0.45f);
  if (agent.loadout.empty()) return base;
  float sum = 0;
  // Skills without a record join the mean with the default strength of a new one.
  for (const std::string& slug : agent.loadout) sum += skill_stat_for_slug(root, slug).strength;
  const float mean = sum / static_cast<float>(agent.loadout.size());
  return std::max(base, mean);
}

std::uint32_t agent_mastery_tier(const fs::path& root, const Agent& agent) {
  const std::uint32_t level = agent_level(root, agent);
  const float strength = agent_strength(root, agent);
  // Both conditions are needed for the top tier; a strength of 0.8 at level 2 falls through to
  // tier 1.
  if (strength >= 0.75f && level >= 3) return 2;
  if (strength >= 0.5f) return 1;
  return 0;
}

// For n = 10 the level is 3, which starts at 2 * 2 * 2 = 8 and ends at 2 * 3 * 3 = 18, so the
// fraction is (10 - 8) / 10 = 0.2.
LevelProgress level_progress_from_count(std::uint32_t n) {
  LevelProgress out;
  out.level = run_level(n);
  const std::uint64_t below = out.level - 1;
  out.level_start = static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * below * below, kMaxU32));
  // Needs 64 bits: at level 46341, reached near the top of the 32-bit range, the product is
  // 4,294,976,562 and no longer fits.
  const std::uint64_t next = 2 * static_cast<std::uint64_t>(out.level) * out.level;
  out.next_level_at = std::max(static_cast<std::uint32_t>(std::min<std::uint64_t>(next, kMaxU32)),
                               saturating_add(out.level_start, std::uint32_t{1}));
  if (n > out.level_start && out.next_level_at > out.level_start) {
    const double span = static_cast<double>(out.next_level_at - out.level_start);
    out.fraction = static_cast<float>(std::min(static_cast<double>(n - out.level_start) / span, 1.0));
  }
  return out;
}

// Experience is 100 per skill level plus 12 per memory, spent level by level. Skills at levels 2
// and 1 with 5 memories give 360; paying 100 and 150 leaves 110 at level 3, which is 110/225 or
// about 0.49 progress.
BrainLevelProgress brain_level_progress(const fs::path& root) {
  const std::vector<SkillStat> stats = load_skill_stats(root);
  const std::vector<MemoryRecord> memories = load_project_memories_or_empty(root);
  std::uint64_t xp = 0;
  // Saturating sums stop at the maximum, where a wrap would turn a huge total into a low level.
  for (const SkillStat& s : stats) xp = saturating_add(xp, saturating_mul<std::uint64_t>(100, s.level));
  xp = saturating_add(xp, saturating_mul<std::uint64_t>(12, memories.size()));
  BrainLevelProgress out;
  out.memory_count = memories.size();
  out.skill_count = stats.size();
  out.level = 1;
  while (true) {
    // Bounds the loop for very large totals; at the top level there is no next one, so progress is
    // 0.
    if (out.level >= 999) {
      out.level = 999;
      out.progress = 0;
      break;
    }
    const std::uint64_t cost = level_cost(out.level);
    if (xp < cost) {
      out.progress = std::min(static_cast<float>(static_cast<double>(xp) / static_cast<double>(cost)), 1.0f);
      break;
    }
    xp -= cost;
    out.level += 1;
  }
  return out;
}

}  // namespace mossvane
