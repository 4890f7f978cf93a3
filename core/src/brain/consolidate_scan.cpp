// The consolidation scan report and the brain health pass.
#include <algorithm>
#include <map>

#include "base/time.hpp"
#include "brain/brain_texts.hpp"
#include "brain/consolidate.hpp"
#include "brain/embed.hpp"
#include "brain/scorecard.hpp"
#include "memory/artifacts.hpp"
#include "memory/edges.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"
#include "skills/builtin_skills.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {
namespace {

// Similarity is chained: if A matches B and B matches C, all three form one cluster even when A
// and C score below 0.92. `vectors` must run parallel to `pool`.
std::vector<std::vector<std::string>> duplicate_clusters(const std::vector<MemoryRecord>& pool,
                                                         const std::vector<std::vector<float>>& vectors) {
  std::vector<std::size_t> parent(pool.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (const auto& [i, j] : near_duplicate_pairs(vectors)) {
    // Signatures only propose pairs; the dot product decides. Written as a negated >=, the test
    // also rejects a NaN score, which a plain < would let through.
    if (!(vector_dot(vectors[i], vectors[j]) >= kDuplicateClusterSimilarity)) continue;
    const std::size_t ri = union_find_root(parent, i);
    const std::size_t rj = union_find_root(parent, j);
    // Joining root to root merges both whole groups; relinking i itself could cut it off from its
    // own group.
    if (ri != rj) parent[ri] = rj;
  }
  std::map<std::size_t, std::vector<std::string>> groups;
  for (std::size_t i = 0; i < pool.size(); ++i) groups[union_find_root(parent, i)].push_back(pool[i].id);
  std::vector<std::vector<std::string>> clusters;
  for (auto& [root, ids] : groups) {
    if (ids.size() < 2) continue;
    // Which member becomes the root depends on the order of joins, so ids are sorted within each
    // cluster and then the clusters among themselves, giving a stable report.
    std::sort(ids.begin(), ids.end());
    clusters.push_back(std::move(ids));
  }
  std::sort(clusters.begin(), clusters.end());
  return clusters;
}

// Wider than `consolidation_candidate_memories`: episodes that are not events and mission-owned
// memories stay in, so the health counts can exceed what the scan lists.
bool working_for_health(const MemoryRecord& m) {
  return m.status == MemoryStatus::Active && m.kind != MemoryKind::Event;
}

}  // namespace

ConsolidationScan drive_memory_consolidation(const std::filesystem::path& root) {
  ConsolidationScan scan;
  // One clock reading serves every time-based score and tier, so the lists of a single report
  // agree with each other.
  const ScoreClock::time_point now = ScoreClock::now();
  const std::vector<MemoryRecord> memories = load_project_memories_or_empty(root);
  const std::vector<Edge> edges = load_memory_edges(root);
  scan.usefulness_rows = memory_usefulness_rows(memories, edges, now);
  scan.usefulness_counts = memory_usefulness_counts(memories, scan.usefulness_rows, now);

  const std::vector<MemoryRecord> pool = consolidation_candidate_memories(memories);
  const std::vector<MemoryRecord> episodes = active_episode_memories(memories, now);
  // This loop covers all active memories, events included, whereas the archive and duplicate lists
  // below draw on the narrower pool.
  for (const MemoryRecord& m : memories) {
    if (m.status != MemoryStatus::Active) continue;
    if (memory_lifecycle_tier(m, now) == MemoryLifecycleTier::Dormant) scan.dormant_ids.push_back(m.id);
    if (m.outcome_count >= 3) scan.proven_ids.push_back(m.id);
  }
  scan.promotion_candidates = scan.proven_ids;

  const LinkedIds linked = linked_memory_ids(edges);
  for (const MemoryRecord& m : pool) {
    // A missing salience counts as 0; any other value keeps the memory off the archive list
    // whatever its prune score.
    if (m.salience.value_or(0) != 0) continue;
    if (memory_prune_score(m, linked, now) >= kPruneCandidateScore) scan.archive_candidates.push_back(m.id);
  }
  scan.retrospective_artifact_ids = distillable_retrospective_ids(load_artifacts(root));
  scan.episode_groups = episode_clusters(episodes);

  // A pool of exactly 2000 is still compared. Above that both lists stay empty, which then means
  // not computed rather than no duplicates.
  if (pool.size() <= kSimilarityMaxMemories) {
    const std::vector<std::vector<float>> vectors = memory_text_vectors(pool);
    scan.duplicate_clusters = duplicate_clusters(pool, vectors);
    scan.supersede_pairs = superseding_pairs(pool, vectors);
  }

  const std::vector<SkillStat> stats = sync_skill_stats(root);
  for (const SkillStat& stat : stats) {
    if (stat.archived || stat.attempts != 0 || stat.completions != 0) continue;
    // Every workspace is seeded with these: unused, they are not clutter.
    if (is_builtin_skill_slug(stat.slug)) continue;
    // The full list is passed because the skills that have been attempted, skipped by this loop,
    // are the ones an unused skill is measured against.
    if (skill_is_redundant(now, stats, stat)) scan.unused_skills.push_back(stat.slug);
  }
  return scan;
}

// A new list in the scan needs a test here too, or a report holding only that list would count as
// empty.
bool consolidation_scan_is_empty(const ConsolidationScan& scan) {
  return scan.duplicate_clusters.empty() && scan.archive_candidates.empty() && scan.supersede_pairs.empty() &&
         scan.proven_ids.empty() && scan.promotion_candidates.empty() &&
         scan.retrospective_artifact_ids.empty() && scan.episode_groups.empty() && scan.dormant_ids.empty() &&
         scan.unused_skills.empty();
}

Result<std::size_t> clear_dead_links(const std::filesystem::path& root) {
  // The guard lives until the function returns, so reading, filtering and saving happen under one
  // lock and no other holder's edge write can fall in between and be lost.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  // Read as empty, an unreadable graph would be saved over as an empty one.
  auto loaded = load_memory_edges_strict(root);
  if (!loaded) return loaded.error();
  std::vector<Edge> edges = std::move(*loaded);
  const std::string now = now_rfc3339();
  const std::size_t before = edges.size();
  // The limit is inclusive: a weight of exactly 0.02 stays and 0.019 goes. The negated >= also
  // drops an edge whose weight is NaN.
  edges.erase(
      std::remove_if(edges.begin(), edges.end(),
                     [&](const Edge& e) { return !(decayed_edge_weight(e, now) >= kDeadLinkWeight); }),
      edges.end());
  const std::size_t dead = before - edges.size();
  if (dead == 0) return std::size_t{0};
  if (auto saved = save_memory_edges(root, edges); !saved) return saved.error();
  return dead;
}

BrainHealthReport run_brain_health_pass(const std::filesystem::path& root) {
  BrainHealthReport report;
  std::vector<MemoryRecord> working;
  for (MemoryRecord& m : load_project_memories_or_empty(root)) {
    if (working_for_health(m)) working.push_back(std::move(m));
  }
  // A failed consolidation shows up as 0 derived edges and the pass carries on with the edges that
  // can be read.
  report.derived = run_brain_consolidation(root);

  if (working.size() <= kSimilarityMaxMemories) {
    const std::vector<std::vector<float>> vectors = memory_text_vectors(working);
    for (const auto& [i, j] : near_duplicate_pairs(vectors)) {
      // This counts pairs, not clusters: three identical memories add 3 here but form one cluster
      // in the scan.
      if (vector_dot(vectors[i], vectors[j]) >= kDuplicateClusterSimilarity) ++report.dup_pairs;
    }
  }

  const ScoreClock::time_point now = ScoreClock::now();
  // Read after the consolidation above, which may have linked memories that
  // were isolated before it (it writes only edges, so `working` still holds).
  const LinkedIds linked = linked_memory_ids(load_memory_edges(root));
  for (const MemoryRecord& m : working) {
    if (m.salience.value_or(0) == 0 && memory_prune_score(m, linked, now) >= kPruneCandidateScore)
      ++report.prune;
    // The same limit as the scan's proven ids, three outcomes or more. The counts are independent,
    // so one memory can add to several of them.
    if (m.outcome_count > 2) ++report.promote;
    if (linked.count(m.id) == 0) ++report.isolated;
  }
  // Artifacts are looked up in the same set of linked ids, and `isolated` is the sum of unlinked
  // memories and artifacts.
  for (const Artifact& a : load_artifacts(root)) {
    if (linked.count(a.id) == 0) ++report.isolated;
  }

  // Clearing comes last, so the counts above describe the graph before dead links go. A failure is
  // reported as 0, the same as nothing to drop.
  auto cleared = clear_dead_links(root);
  report.edges_evaporated = cleared ? *cleared : 0;
  return report;
}

std::string brain_health_line(const BrainHealthReport& report) {
  return maintenance_summary_line(report.dup_pairs, report.prune, report.promote, report.isolated,
                                  report.derived, report.edges_evaporated);
}

}  // namespace mossvane
