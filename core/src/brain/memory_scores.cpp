/*
 * Turns memory records and graph edges into scores and review rows. Edges are first reduced to
 * link counts or to a set of linked ids, which feed the strength and the prune score. The
 * usefulness review splits the counts into earned and inferred links, works out tier and strength
 * for a memory, picks a verdict from them, and only then writes the reason, which reads the nearly
 * finished row. The summary takes both the memories and the rows, so a caller builds the rows
 * first and passes the same `now` to both.
 */
#include "brain/memory_scores.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/time.hpp"
#include "base/utf8.hpp"
#include "brain/embed.hpp"

namespace mossvane {
namespace {

// The three relations listed count as inferred; any other, including one added to the enum later,
// counts as earned.
bool is_earned(EdgeRelation relation) {
  switch (relation) {
    case EdgeRelation::SharesEntity:
    case EdgeRelation::SimilarTo:
    case EdgeRelation::Supersedes:
      return false;
    default:
      return true;
  }
}

std::string_view freshness_word(bool stale) { return stale ? "stale" : "recent/fresh enough"; }

// The row's counts, salience, strength and verdict must be filled in already. The stale-but-strong
// text leaves out the freshness word because its opening says it.
std::string verdict_reason(const MemoryUsefulnessRow& row, bool stale, std::string_view links) {
  const std::string_view fresh = freshness_word(stale);
  const unsigned salience = row.salience;
  switch (row.verdict) {
    case UsefulnessVerdict::Proven:
      return fmt::format(
          "Proven signal: recalled {} time(s) and rode {} clean success(es); {}; pin/salience {}; strength "
          "{:.2f}; {}. Correlation, not proof of causation.",
          row.recall_count, row.outcome_count, fresh, salience, row.strength, links);
    case UsefulnessVerdict::FrequentlySurfaced:
      return fmt::format(
          "Frequently surfaced: recalled {} time(s) but has 0 outcome credit; {}; pin/salience {}; strength "
          "{:.2f}; {}. Treat as visible, not yet proven useful.",
          row.recall_count, fresh, salience, row.strength, links);
    case UsefulnessVerdict::StaleButStrong:
      return fmt::format(
          "Stale but still strong: last activity is old, yet strength is {:.2f} from recall/outcome/pin/link "
          "signals; recalled {}; outcome {}; pin/salience {}; {}. Review before demoting.",
          row.strength, row.recall_count, row.outcome_count, salience, links);
    case UsefulnessVerdict::NoRecallTrail:
      return fmt::format(
          "No recall trail yet: recalled 0 time(s), outcome 0; {}; pin/salience {}; strength {:.2f}; {}. Not "
          "evidence of uselessness until it ages or stays disconnected.",
          fresh, salience, row.strength, links);
    case UsefulnessVerdict::Dormant:
      return fmt::format(
          "Dormant by lifecycle tier: old/low-use active memory with recalled {}, outcome {}; pin/salience "
          "{}; "
          "strength {:.2f}; {}. Searchable history, not default active knowledge.",
          row.recall_count, row.outcome_count, salience, row.strength, links);
    case UsefulnessVerdict::SomeEvidence:
      return fmt::format(
          "Some usefulness evidence but below proven thresholds: recalled {}, outcome {}; {}; pin/salience "
          "{}; "
          "strength {:.2f}; {}.",
          row.recall_count, row.outcome_count, fresh, salience, row.strength, links);
  }
  // Reached only when the verdict holds a value outside the enum.
  return {};
}

}  // namespace

// `operator[]` starts a new id at 0. Edges a-b and a-a give a count of 3 for a and 1 for b.
LinkCounts edge_link_counts(const std::vector<Edge>& edges) {
  LinkCounts counts;
  for (const Edge& edge : edges) {
    ++counts[edge.from];
    ++counts[edge.to];
  }
  return counts;
}

// Drops the counts, which is enough for the prune score: it asks only whether a memory is linked
// at all.
LinkedIds linked_memory_ids(const std::vector<Edge>& edges) {
  LinkedIds ids;
  for (const Edge& edge : edges) {
    ids.insert(edge.from);
    ids.insert(edge.to);
  }
  return ids;
}

std::uint64_t link_count_of(const LinkCounts& counts, const std::string& id) {
  // `find`, because `operator[]` is not available on a const map and would add an entry for an
  // unknown id.
  auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

// Negative when `from` lies after `now`, so a caller that wants an age has to handle that.
std::optional<std::int64_t> seconds_since(const std::string& from, ScoreClock::time_point now) {
  auto then = parse_rfc3339(from);
  if (!then) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(now - *then).count();
}

float memory_strength(const MemoryRecord& memory, std::uint64_t link_count, ScoreClock::time_point now) {
  // Each signal is scaled to 0..1 and capped, so recalls, credits or links beyond the full mark
  // add nothing, and the weights sum to 1. Five recalls, 1 outcome, salience 2, 2 links and a
  // recall 30 days ago give 0.125 + 0.05 + 0.114 + 0.1 + 0.08 = 0.469.
  const float r = std::min(static_cast<float>(memory.recall_count) / 10.0f, 1.0f);
  const float o = std::min(static_cast<float>(memory.outcome_count) / 5.0f, 1.0f);
  const float l = std::min(static_cast<float>(link_count) / 5.0f, 1.0f);
  // Recalls slow the decay: none gives 30 days, 5 give 75, 10 or more give 120.
  const float half_life = 30.0f * (1.0f + 3.0f * r);
  const float rec = recency_factor(memory.last_recalled_at, memory.updated_at, now, half_life);
  float pin = 0.0f;
  // The cap holds the pin to its share of 0.15 even when a record carries a salience above 3.
  // Salience 1 gives 0.05.
  if (memory.salience) pin = static_cast<float>(std::min<std::uint8_t>(*memory.salience, 3)) / 3.0f * 0.15f;
  const float strength = 0.25f * r + 0.25f * o + 0.15f * rec + pin + 0.2f * l;
  return std::clamp(strength, 0.0f, 1.0f);
}

float memory_prune_score(const MemoryRecord& memory, const LinkedIds& linked_ids,
                         ScoreClock::time_point now) {
  std::int64_t days = 0;
  // Whole days, so 47 hours count as 1. A time that does not parse or lies in the future leaves
  // the age at 0 and cannot lower the score.
  if (auto secs = seconds_since(memory.updated_at, now); secs && *secs > 0) days = *secs / 86'400;
  float score = 0.25f * std::min(static_cast<float>(days) / 90.0f, 1.0f);
  if (memory.recall_count == 0) score += 0.2f;
  // An unset salience and a stored 0 both count as unpinned.
  if (memory.salience.value_or(0) == 0) score += 0.2f;
  if (linked_ids.count(memory.id) == 0) score += 0.15f;
  // A fixed share, so scores run from 0.05 to 0.95. A new memory without recalls, pin, links or
  // tags already has 0.7.
  score += 0.05f;
  if (memory.tags.empty()) score += 0.1f;
  return score;
}

std::string_view to_string(UsefulnessVerdict verdict) {
  switch (verdict) {
    case UsefulnessVerdict::Proven:
      return "Proven";
    case UsefulnessVerdict::FrequentlySurfaced:
      return "FrequentlySurfaced";
    case UsefulnessVerdict::StaleButStrong:
      return "StaleButStrong";
    case UsefulnessVerdict::NoRecallTrail:
      return "NoRecallTrail";
    case UsefulnessVerdict::Dormant:
      return "Dormant";
    case UsefulnessVerdict::SomeEvidence:
      return "SomeEvidence";
  }
  return "";
}

std::vector<MemoryUsefulnessRow> memory_usefulness_rows(const std::vector<MemoryRecord>& memories,
                                                        const std::vector<Edge>& edges,
                                                        ScoreClock::time_point now) {
  // Filled in one pass: `total` feeds the strength, the other two feed the row's link fields and
  // the reason text.
  LinkCounts total;
  LinkCounts earned;
  LinkCounts inferred;
  for (const Edge& edge : edges) {
    LinkCounts& kind = is_earned(edge.relation) ? earned : inferred;
    // Pointers avoid copying the ids. Both ends are counted, so an edge from a memory to itself
    // adds two.
    for (const std::string* end : {&edge.from, &edge.to}) {
      ++total[*end];
      ++kind[*end];
    }
  }

  std::vector<MemoryUsefulnessRow> rows;
  for (const MemoryRecord& memory : memories) {
    // Skipped memories get no row, but their edges were counted above and still support the memory
    // at the other end.
    if (memory.kind == MemoryKind::Event || memory.status != MemoryStatus::Active) continue;
    MemoryUsefulnessRow row;
    row.id = memory.id;
    row.last_recalled_at = memory.last_recalled_at;
    row.updated_at = memory.updated_at;
    const std::uint64_t earned_count = link_count_of(earned, memory.id);
    // Left empty at zero, while the reason text still prints the 0.
    if (earned_count > 0) row.earned_links = earned_count;
    row.inferred_links = link_count_of(inferred, memory.id);
    row.recall_count = memory.recall_count;
    row.outcome_count = memory.outcome_count;
    row.tier = memory_lifecycle_tier(memory, now);
    // Takes links of both kinds, so inferred links raise the strength although they are not listed
    // as earned.
    row.strength = memory_strength(memory, link_count_of(total, memory.id), now);
    row.salience_set = memory.salience.has_value();
    row.salience = memory.salience.value_or(0);

    const std::string links =
        fmt::format("{} earned and {} inferred links", earned_count, row.inferred_links);
    // A blank recall time makes the last update the last activity. Both choices are members of
    // `memory`, so the reference stays valid for the rest of the loop body.
    const std::string& activity =
        trim_unicode(memory.last_recalled_at).empty() ? memory.updated_at : memory.last_recalled_at;
    const auto since = seconds_since(activity, now);
    // A time that does not parse gives no age and counts as not stale.
    const bool stale = since && *since >= kStaleActivitySeconds;

    // The first match wins, so the order matters. Three credits prove a memory whatever its age or
    // recalls. Three recalls without a credit only make it surfaced; with 3 recalls and 1 credit
    // the chain goes on and can end at some evidence. Strength is tested before the tier, so a
    // stale memory at 0.35 or more is not reported as dormant.
    if (memory.outcome_count >= 3) {
      row.verdict = UsefulnessVerdict::Proven;
    } else if (memory.recall_count >= 3 && memory.outcome_count == 0) {
      row.verdict = UsefulnessVerdict::FrequentlySurfaced;
    } else if (stale && row.strength >= 0.35f) {
      row.verdict = UsefulnessVerdict::StaleButStrong;
    } else if (row.tier == MemoryLifecycleTier::Dormant) {
      row.verdict = UsefulnessVerdict::Dormant;
    } else if (memory.recall_count > 0 || memory.outcome_count > 0) {
      row.verdict = UsefulnessVerdict::SomeEvidence;
    } else {
      row.verdict = UsefulnessVerdict::NoRecallTrail;
    }
    // Comes last because the text is chosen by the verdict and prints the strength.
    row.reason = verdict_reason(row, stale, links);
    rows.push_back(std::move(row));
  }

  // Verdicts compare by enum value, so reordering the enumerators reorders the review. The id as
  // last key makes the result independent of the input order as long as ids are distinct.
  std::stable_sort(rows.begin(), rows.end(), [](const MemoryUsefulnessRow& a, const MemoryUsefulnessRow& b) {
    if (a.verdict != b.verdict) return a.verdict < b.verdict;
    if (a.outcome_count != b.outcome_count) return a.outcome_count > b.outcome_count;
    if (a.recall_count != b.recall_count) return a.recall_count > b.recall_count;
    if (a.strength != b.strength) return a.strength > b.strength;
    return a.id < b.id;
  });
  return rows;
}

MemoryUsefulnessCounts memory_usefulness_counts(const std::vector<MemoryRecord>& memories,
                                                const std::vector<MemoryUsefulnessRow>& rows,
                                                ScoreClock::time_point now) {
  MemoryUsefulnessCounts counts;
  for (const MemoryRecord& memory : memories) {
    ++counts.total;
    const bool active = memory.status == MemoryStatus::Active;
    if (active) ++counts.active;
    // Counted from the memories, with the same threshold of 3 as the proven verdict, so an active
    // event counts here although it has no row.
    if (active && memory.outcome_count >= 3) ++counts.proven;
    // Covers events and inactive memories too. Each tier adds to just one of `working_or_durable`
    // and `other_tiers`, so these two sum to `total`.
    switch (memory_lifecycle_tier(memory, now)) {
      case MemoryLifecycleTier::Working:
      case MemoryLifecycleTier::Durable:
        ++counts.working_or_durable;
        break;
      case MemoryLifecycleTier::Episode:
        ++counts.other_tiers;
        ++counts.episode;
        break;
      case MemoryLifecycleTier::Dormant:
        ++counts.other_tiers;
        ++counts.dormant;
        break;
      case MemoryLifecycleTier::Archived:
        ++counts.other_tiers;
        ++counts.archived;
        break;
      case MemoryLifecycleTier::Superseded:
        ++counts.other_tiers;
        ++counts.superseded;
        break;
    }
  }
  // Verdicts are read back from the rows and not worked out again, so the summary agrees with the
  // list.
  for (const MemoryUsefulnessRow& row : rows) {
    if (row.verdict == UsefulnessVerdict::FrequentlySurfaced) ++counts.frequently_surfaced;
    if (row.verdict == UsefulnessVerdict::StaleButStrong) ++counts.stale_but_strong;
    if (row.verdict == UsefulnessVerdict::NoRecallTrail) ++counts.no_recall_trail;
  }
  return counts;
}

}  // namespace mossvane
