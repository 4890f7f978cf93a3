/*
 * Combines the caller's memory records with the edges, artifacts and use events found under the
 * brain root, and ranks what comes out. The clock is read once and that time goes to every helper
 * that scores or ages, so ages, strengths and tiers agree within one report. Edges become link
 * counts before the digests that need them, and use events become a tally before the passive
 * credit notes. Ranked lists are gathered whole and then cut, while token totals, retrospective
 * ids and episode clusters are left uncut.
 */
#include "brain/scorecard.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "base/saturating.hpp"
#include "base/text_util.hpp"
#include "base/utf8.hpp"
#include "brain/consolidate.hpp"
#include "memory/edges.hpp"
#include "memory/lifecycle.hpp"

namespace mossvane {
namespace {

constexpr std::size_t kLabelChars = 120;

// Sorting has to come before the cut, because resize keeps the head of the list. With 25 entries,
// positions 10 to 24 are dropped; ten or fewer are only sorted.
template <class T, class Less>
void sort_and_cut(std::vector<T>& list, Less less) {
  std::stable_sort(list.begin(), list.end(), less);
  if (list.size() > kScorecardListLength) list.resize(kScorecardListLength);
}

}  // namespace

std::uint64_t memory_token_estimate(const MemoryRecord& memory) {
  std::uint64_t bytes = memory.summary.size() + memory.text.size();
  for (const std::string& tag : memory.tags) bytes += tag.size();
  for (const std::string& file : memory.related_files) bytes += file.size();
  // The rounding below would turn zero bytes into (0 + 3) / 4 = 0, so an empty memory needs its
  // own case to cost 1.
  if (bytes == 0) return 1;
  // Adding 3 makes the integer division round up: 44 bytes give 47 / 4 = 11, and 45 give 48 / 4 =
  // 12.
  return (bytes + 3) / 4;
}

// A summary of blanks trims to nothing and falls through to the text; if both are blank the label
// is empty. The views point into the record, so the result is copied into its own string before
// returning.
std::string memory_label(const MemoryRecord& memory) {
  std::string_view label = trim_unicode(memory.summary);
  if (label.empty()) label = trim_unicode(memory.text);
  return std::string(utf8_cut(label, kLabelChars));
}

MemoryDigest memory_digest(const MemoryRecord& memory, const LinkCounts& links, ScoreClock::time_point now) {
  MemoryDigest digest;
  // Blank stamps are passed over, so the age runs from the last recall if there is one, then the
  // last update, then creation.
  for (const std::string* time : {&memory.last_recalled_at, &memory.updated_at, &memory.created_at}) {
    if (trim_unicode(*time).empty()) continue;
    // The first time given decides; one that does not parse leaves the age
    // unknown rather than falling back to an older stamp.
    if (auto secs = seconds_since(*time, now)) digest.age_days = *secs / 86'400;
    break;
  }
  digest.id = memory.id;
  digest.label = memory_label(memory);
  digest.tokens = memory_token_estimate(memory);
  digest.recall_count = memory.recall_count;
  digest.outcome_count = memory.outcome_count;
  digest.strength = memory_strength(memory, link_count_of(links, memory.id), now);
  digest.tier = memory_lifecycle_tier(memory, now);
  return digest;
}

std::optional<MemoryDigest> aged_memory_digest(const MemoryRecord& memory, const LinkCounts& links,
                                               ScoreClock::time_point now) {
  MemoryDigest digest = memory_digest(memory, links, now);
  // The missing age is tested first because dereferencing an empty optional is undefined. Day 89
  // is rejected and day 90 passes.
  if (!digest.age_days || *digest.age_days < kAgedMemoryDays) return std::nullopt;
  return digest;
}

MemoryUseTally memory_use_tally(const std::vector<MemoryUseEvent>& events) {
  MemoryUseTally tally;
  for (const MemoryUseEvent& event : events) {
    for (const std::string& id : event.memory_ids) {
      // Indexing creates zeroed counters the first time an id appears, so an id that no event
      // names has no entry at all.
      MemoryUseCounters& c = tally[id];
      switch (event.kind) {
        case MemoryUseKind::Surfaced:
          // A plain 32-bit add would wrap to zero past 4,294,967,295, and zero is what
          // passive_credit_note reads as no use.
          c.surfaced = saturating_add<std::uint32_t>(c.surfaced, 1);
          break;
        case MemoryUseKind::ExplicitRecall:
          c.explicit_recall = saturating_add<std::uint32_t>(c.explicit_recall, 1);
          break;
        case MemoryUseKind::EvidenceLinked:
          c.evidence_linked = saturating_add<std::uint32_t>(c.evidence_linked, 1);
          break;
        case MemoryUseKind::CompletionCredited:
          c.completion_credited = saturating_add<std::uint32_t>(c.completion_credited, 1);
          break;
      }
    }
  }
  return tally;
}

// Outcome credit is not tested here; build_memory_scorecard skips memories without it before
// calling. An id missing from the tally keeps zero counters and can still get a note through its
// own recall_count.
std::optional<PassiveCreditNote> passive_credit_note(const MemoryRecord& memory,
                                                     const MemoryUseTally& tally) {
  MemoryUseCounters c;
  if (auto it = tally.find(memory.id); it != tally.end()) c = it->second;
  if (c.explicit_recall > 0 || c.evidence_linked > 0) return std::nullopt;
  if (c.surfaced == 0 && c.completion_credited == 0 && memory.recall_count == 0) return std::nullopt;
  // The values are matched to the struct's fields by position. The counts share one type, so
  // swapping two would still compile.
  return PassiveCreditNote{memory.id,           kPassiveCreditNote,  c.surfaced,
                           c.explicit_recall,   c.evidence_linked,   c.completion_credited,
                           memory.recall_count, memory.outcome_count};
}

bool is_retrospective_artifact(const Artifact& artifact) {
  if (artifact.kind == ArtifactKind::Retrospective) return true;
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test. Title and tag are both compared case-sensitively.
  if (artifact.kind == ArtifactKind::Pattern && artifact.title.rfind("Retrospective:", 0) == 0 &&
      std::find(artifact.tags.begin(), artifact.tags.end(), "retrospective") != artifact.tags.end()) {
    return true;
  }
  return artifact.source && artifact.source->kind == ArtifactSourceKind::MissionRetrospective;
}

std::vector<std::string> distillable_retrospective_ids(const std::vector<Artifact>& artifacts) {
  std::vector<std::string> ids;
  for (const Artifact& a : artifacts) {
    // The f suffix matters: 0.65f lies slightly below the double 0.65, so a quality set from 0.65f
    // would fail against an unsuffixed literal.
    if (is_retrospective_artifact(a) && (a.usage_count > 1 || a.quality >= 0.65f)) ids.push_back(a.id);
  }
  return ids;
}

std::vector<std::vector<std::string>> episode_clusters(const std::vector<MemoryRecord>& episodes) {
  std::map<std::string, std::vector<std::string>> by_tag;
  for (const MemoryRecord& m : episodes) {
    // A set per episode keeps "Deploy" and " deploy " on one record from listing its id twice
    // under the tag, which would pass the size check below as a pair.
    std::set<std::string> tags;
    for (const std::string& tag : m.tags) {
      std::string t = memory_text::to_lower_unicode(trim_unicode(tag));
      if (t.empty() || is_episode_tag(t)) continue;
      tags.insert(std::move(t));
    }
    for (const std::string& t : tags) by_tag[t].push_back(m.id);
  }
  // Two tags shared by exactly the same episodes collapse into one group here. Overlapping groups
  // of different members, such as {a, b} and {a, b, c}, both stay.
  std::set<std::vector<std::string>> groups;
  for (auto& [tag, ids] : by_tag) {
    if (ids.size() < 2) continue;
    std::sort(ids.begin(), ids.end());
    groups.insert(ids);
  }
  return {groups.begin(), groups.end()};
}

MemoryScorecardReport build_memory_scorecard(const std::filesystem::path& root,
                                             const std::vector<MemoryRecord>& memories) {
  MemoryScorecardReport report;
  const ScoreClock::time_point now = ScoreClock::now();
  const std::vector<Edge> edges = load_memory_edges(root);
  const std::vector<MemoryUsefulnessRow> rows = memory_usefulness_rows(memories, edges, now);
  report.counts = memory_usefulness_counts(memories, rows, now);

  std::map<std::string, const MemoryRecord*> by_id;
  // The map holds pointers into the caller's vector, so that vector must not change while the
  // report is built. For a repeated id, emplace keeps the first record.
  for (const MemoryRecord& m : memories) by_id.emplace(m.id, &m);
  const LinkCounts links = edge_link_counts(edges);

  for (const MemoryUsefulnessRow& row : rows) {
    if (row.verdict != UsefulnessVerdict::FrequentlySurfaced) continue;
    if (auto it = by_id.find(row.id); it != by_id.end()) {
      report.frequently_recalled_unproven.push_back(memory_digest(*it->second, links, now));
    }
  }
  // Each comparator ends on the id, so entries that tie on every number still come out in a fixed
  // order.
  sort_and_cut(report.frequently_recalled_unproven, [](const MemoryDigest& a, const MemoryDigest& b) {
    if (a.recall_count != b.recall_count) return a.recall_count > b.recall_count;
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    if (a.strength != b.strength) return a.strength > b.strength;
    return a.id < b.id;
  });

  for (const MemoryRecord& m : memories) {
    // These checks use the counters, not last_recalled_at, so a memory with a recall stamp but
    // zero counts still goes on to the age test.
    if (m.status != MemoryStatus::Active || m.recall_count != 0 || m.outcome_count != 0) continue;
    if (auto digest = aged_memory_digest(m, links, now))
      report.aged_never_recalled.push_back(std::move(*digest));
  }
  sort_and_cut(report.aged_never_recalled, [](const MemoryDigest& a, const MemoryDigest& b) {
    // Both ages are present here, since aged_memory_digest returns nothing for an unknown age.
    if (a.age_days != b.age_days) return a.age_days > b.age_days;
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    return a.id < b.id;
  });

  report.retrospective_artifact_ids = distillable_retrospective_ids(load_artifacts(root));
  report.episode_clusters = episode_clusters(active_episode_memories(memories, now));

  const MemoryUseTally tally = memory_use_tally(load_memory_use_events(root));
  for (const MemoryRecord& m : memories) {
    if (m.status != MemoryStatus::Active || m.outcome_count == 0) continue;
    if (auto note = passive_credit_note(m, tally)) report.passive_credit_hubs.push_back(std::move(*note));
  }
  sort_and_cut(report.passive_credit_hubs, [](const PassiveCreditNote& a, const PassiveCreditNote& b) {
    if (a.outcome_count != b.outcome_count) return a.outcome_count > b.outcome_count;
    if (a.surfaced != b.surfaced) return a.surfaced > b.surfaced;
    return a.id < b.id;
  });

  for (const MemoryRecord& m : memories) {
    const std::uint64_t tokens = memory_token_estimate(m);
    const MemoryLifecycleTier tier = memory_lifecycle_tier(m, now);
    report.total_tokens += tokens;
    if (m.status == MemoryStatus::Active) report.active_tokens += tokens;
    // Tier sums ignore status, so they can include memories that active_tokens leaves out. A tier
    // not named here adds to total_tokens but to none of the tier sums.
    switch (tier) {
      case MemoryLifecycleTier::Episode:
        report.episode_tokens += tokens;
        break;
      case MemoryLifecycleTier::Dormant:
        report.dormant_tokens += tokens;
        break;
      case MemoryLifecycleTier::Working:
      case MemoryLifecycleTier::Durable:
        report.working_durable_tokens += tokens;
        break;
      default:
        break;
    }
    if (m.status == MemoryStatus::Active) {
      report.top_token_cost.push_back(MemoryTokenCost{m.id, memory_label(m), tokens, tier});
    }
  }
  sort_and_cut(report.top_token_cost, [](const MemoryTokenCost& a, const MemoryTokenCost& b) {
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    return a.id < b.id;
  });

  // These counts are taken from the finished lists, so they must stay after the steps that fill
  // them.
  report.retrospective_count = report.retrospective_artifact_ids.size();
  report.episode_cluster_count = report.episode_clusters.size();
  report.distillation_candidates = report.retrospective_count + report.episode_cluster_count;
  return report;
}

}  // namespace mossvane
