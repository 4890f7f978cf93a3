// The brain's deterministic consolidation, without a model:
// - `consolidate_brain` re-derives the memory graph's `shares-entity`,
//   `similar-to` and `supersedes` edges from the memories (every other edge
//   is kept as it was); it runs after every memory write;
// - the building blocks the scans share: near-duplicate candidate pairs by
//   banded random-plane signatures, a union-find root, the skill redundancy
//   test and the two memory filters;
// - `drive_memory_consolidation`, the read-only report of what a
//   consolidation could act on, and `run_brain_health_pass`, the quick
//   check-up that also refreshes the derived edges and drops dead links.
//
// Threads: any worker thread, never the interface thread (they read and
// write brain files and may wait for the brain write lock). The compiled
// entity patterns and the plane table are built once per process and then
// shared read-only.
// Failures: `consolidate_brain` and `clear_dead_links` return the lock's,
// the edge store's or the save's error text; an edge store that exists but
// cannot be read is never replaced. The scans never fail (unreadable files
// count as empty).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.hpp"
#include "base/result.hpp"
#include "brain/memory_scores.hpp"
#include "brain/skill_stats.hpp"
#include "memory/record.hpp"

namespace mossvane {

// ---- derived edges ----------------------------------------------------------

inline constexpr std::size_t kEntityPartnerCap = 8;
// An entity held by more memories than this links nothing, however large
// the brain (at or below kSimilarityMaxMemories memories the 10% rule alone
// decides).
inline constexpr std::size_t kEntityHolderCeiling = 200;
inline constexpr float kSimilarToLow = 0.75f;
inline constexpr float kSimilarToHigh = 0.92f;  // exclusive
inline constexpr std::size_t kSimilarToPartners = 6;
inline constexpr float kNearDuplicateSimilarity = 0.9f;
inline constexpr float kDuplicateClusterSimilarity = 0.92f;
// Above this many memories no pairwise similarity is computed.
inline constexpr std::size_t kSimilarityMaxMemories = 2000;

// Dotted names, slash paths, snake_case, CamelCase (two humps or more) and
// upper-case constants, in that order; compiled on first use.
const std::array<Pcre2Regex, 5>& entity_patterns();

// The entities of one memory in order of first appearance: its related
// files (trimmed, "\" as "/", lower-cased), then the pattern matches of its
// summary and text that are not bare numbers, lower-cased; at least 3 bytes
// each, no repeats.
std::vector<std::string> memory_entities(const MemoryRecord& memory);

// The deterministic embedding of each memory's text (not its summary).
std::vector<std::vector<float>> memory_text_vectors(const std::vector<MemoryRecord>& memories);

// (smaller, larger) in byte order.
std::pair<std::string, std::string> ordered_id_pair(const std::string& a, const std::string& b);

// One pair of positions i < j and the exact in-order dot of their vectors.
struct ScoredPair {
  std::size_t i = 0;
  std::size_t j = 0;
  float similarity = 0;
};

// Every pair i < j, in (i, j) order, whose `vector_dot` is at least
// `threshold` (> 0). Pairs are screened with a fast dot product and every
// pair that could pass is recomputed in index order, so the decision and the
// value are exactly those of `vector_dot`.
std::vector<ScoredPair> pairs_at_least(const std::vector<std::vector<float>>& vectors, float threshold);

// (newer id, older id) of every near-duplicate pair (similarity ≥ 0.9)
// created a day or more apart whose older memory is not pinned, in pair
// order. `memories` and `vectors` are equally long.
std::vector<std::pair<std::string, std::string>> superseding_pairs(
    const std::vector<MemoryRecord>& memories, const std::vector<std::vector<float>>& vectors);

// Re-derives the three derived relations under the brain write lock; the
// number of derived edges written.
Result<std::size_t> consolidate_brain(const std::filesystem::path& root);
// `consolidate_brain` with a failure counted as 0.
std::size_t run_brain_consolidation(const std::filesystem::path& root);

// ---- candidates ---------------------------------------------------------------

// Within one signature bucket a member is paired with at most this many of
// the members after it.
inline constexpr std::size_t kNearDuplicateBucketWindow = 32;

// Index pairs (lower, higher), ascending and without repeats, of vectors
// that agree on at least one of the 16 bytes of their 128-plane signature
// (within a bucket, only members at most kNearDuplicateBucketWindow apart).
std::vector<std::pair<std::size_t, std::size_t>> near_duplicate_pairs(
    const std::vector<std::vector<float>>& vectors);

// The root of `index`, halving the path on the way.
std::size_t union_find_root(std::vector<std::size_t>& parent, std::size_t index);

using SkillTokenSet = std::set<std::string>;
// The lower-cased ASCII words of slug and name, without one-letter words and
// "a", "an", "the", "from", "for", "of".
SkillTokenSet skill_token_set(std::string_view slug, std::string_view name);
bool token_set_is_subset(const SkillTokenSet& smaller, const SkillTokenSet& larger);

// Never used and weak, or named like (or worded as a subset of) another
// skill that is live and has been attempted.
bool skill_is_redundant(ScoreClock::time_point now, const std::vector<SkillStat>& all,
                        const SkillStat& skill);

// Active memories of the Episode tier, in order.
std::vector<MemoryRecord> active_episode_memories(const std::vector<MemoryRecord>& memories,
                                                  ScoreClock::time_point now = ScoreClock::now());
// Active memories that are no event, no episode, no chat-season episode and
// not owned by a mission, in order.
std::vector<MemoryRecord> consolidation_candidate_memories(const std::vector<MemoryRecord>& memories);

// Backslashes doubled, then double quotes escaped, for a double-quoted
// front-matter value.
std::string front_matter_quote(std::string_view text);

// ---- scan and health ------------------------------------------------------------

struct ConsolidationScan {
  std::vector<std::vector<std::string>> duplicate_clusters;
  std::vector<std::string> archive_candidates;
  std::vector<std::pair<std::string, std::string>> supersede_pairs;  // (kept, superseded)
  // The report carries the proven ids under two names with the same
  // contents; readers of either see them.
  std::vector<std::string> proven_ids;
  std::vector<std::string> promotion_candidates;
  std::vector<std::string> retrospective_artifact_ids;
  std::vector<std::vector<std::string>> episode_groups;
  std::vector<std::string> dormant_ids;
  std::vector<MemoryUsefulnessRow> usefulness_rows;
  std::vector<std::string> unused_skills;
  MemoryUsefulnessCounts usefulness_counts;
};

// Everything a consolidation could act on. Writes nothing but the skill
// statistics it brings up to date.
ConsolidationScan drive_memory_consolidation(const std::filesystem::path& root);

// Whether enough consolidation work has built up to mention it: three or
// more of any of duplicate clusters, supersede pairs and unused skills, or
// five or more together.
bool consolidation_pressure(const ConsolidationScan& scan);
// True when nothing but the usefulness rows and counts is listed.
bool consolidation_scan_is_empty(const ConsolidationScan& scan);

// Drops every edge whose decayed weight is below 0.02 now; the number
// dropped (nothing is written when none).
Result<std::size_t> clear_dead_links(const std::filesystem::path& root);
inline constexpr float kDeadLinkWeight = 0.02f;

struct BrainHealthReport {
  std::uint64_t dup_pairs = 0;
  std::uint64_t prune = 0;
  std::uint64_t promote = 0;
  std::uint64_t isolated = 0;
  std::uint64_t derived = 0;
  std::uint64_t edges_evaporated = 0;
  bool operator==(const BrainHealthReport&) const = default;
};

// Refreshes the derived edges, counts duplicates, prune and promotion
// candidates and isolated nodes, then clears dead links. Never fails.
BrainHealthReport run_brain_health_pass(const std::filesystem::path& root);
// The report as one line (`maintenance_summary_line`).
std::string brain_health_line(const BrainHealthReport& report);

}  // namespace mossvane
