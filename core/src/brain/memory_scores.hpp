// The judgements every review of the brain shares: how well a memory has
// proven itself (`memory_strength`), how good a candidate for archiving it is
// (`memory_prune_score`), and the usefulness review (one row per active
// non-event memory with a verdict and a one-sentence reason, plus the
// summary counts). Scores are single-precision and lie in 0..1.
//
// Threads: any. Pure computation over records the caller loaded; nothing is
// read or written here. Nothing fails (a time that does not parse counts as
// absent).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "memory/edges.hpp"
#include "memory/lifecycle.hpp"
#include "memory/record.hpp"

namespace mossvane {

using ScoreClock = std::chrono::system_clock;

// Memory id → number of edge ends that name it (an edge from a memory to
// itself counts twice).
using LinkCounts = std::unordered_map<std::string, std::uint64_t>;
using LinkedIds = std::unordered_set<std::string>;

// Every edge adds one to its `from` and one to its `to`.
LinkCounts edge_link_counts(const std::vector<Edge>& edges);
// The ids found at either end of any edge.
LinkedIds linked_memory_ids(const std::vector<Edge>& edges);
// The count of `id` in `counts`, 0 when absent.
std::uint64_t link_count_of(const LinkCounts& counts, const std::string& id);

// Whole seconds from `from` to `now` (truncated toward zero), or none when
// `from` does not parse as RFC 3339.
std::optional<std::int64_t> seconds_since(const std::string& from, ScoreClock::time_point now);

// 0.25 × recall (10 recalls = full) + 0.25 × outcome (5 = full) + 0.15 ×
// recency (half-life 30 days, up to 120 with recalls) + 0.15 × pin (salience
// 3 = full) + 0.2 × links (5 = full), clamped to 0..1.
float memory_strength(const MemoryRecord& memory, std::uint64_t link_count, ScoreClock::time_point now);

// 0.05 + 0.25 × age (90 days = full) + 0.2 never recalled + 0.2 unpinned +
// 0.15 unlinked + 0.1 untagged. Callers treat 0.6 or more as a candidate.
float memory_prune_score(const MemoryRecord& memory, const LinkedIds& linked_ids, ScoreClock::time_point now);
inline constexpr float kPruneCandidateScore = 0.6f;

// A memory whose last activity lies this long ago or longer is stale.
inline constexpr std::int64_t kStaleActivitySeconds = 7'776'000;  // 90 days

// In sort order (Proven first).
enum class UsefulnessVerdict : std::uint8_t {
  Proven,
  FrequentlySurfaced,
  StaleButStrong,
  NoRecallTrail,
  Dormant,
  SomeEvidence
};
std::string_view to_string(UsefulnessVerdict verdict);

struct MemoryUsefulnessRow {
  std::string id;
  std::string last_recalled_at;  // "lastRecalledAt"
  std::string updated_at;        // "updatedAt"
  std::string reason;
  std::optional<std::uint64_t> earned_links;  // "earnedLinks", absent when none
  std::uint64_t inferred_links = 0;           // "inferredLinks"
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float strength = 0;
  bool salience_set = false;
  std::uint8_t salience = 0;
  UsefulnessVerdict verdict = UsefulnessVerdict::NoRecallTrail;
  MemoryLifecycleTier tier = MemoryLifecycleTier::Durable;
  bool operator==(const MemoryUsefulnessRow&) const = default;
};

struct MemoryUsefulnessCounts {
  std::uint64_t total = 0;
  std::uint64_t active = 0;
  std::uint64_t working_or_durable = 0;
  std::uint64_t other_tiers = 0;
  std::uint64_t dormant = 0;
  std::uint64_t episode = 0;
  std::uint64_t archived = 0;
  std::uint64_t superseded = 0;
  std::uint64_t proven = 0;
  std::uint64_t frequently_surfaced = 0;
  std::uint64_t stale_but_strong = 0;
  std::uint64_t no_recall_trail = 0;
  bool operator==(const MemoryUsefulnessCounts&) const = default;
};

// One row per active memory that is not an event, sorted by verdict, then
// outcome and recall counts and strength (highest first), then id.
std::vector<MemoryUsefulnessRow> memory_usefulness_rows(const std::vector<MemoryRecord>& memories,
                                                        const std::vector<Edge>& edges,
                                                        ScoreClock::time_point now = ScoreClock::now());

MemoryUsefulnessCounts memory_usefulness_counts(const std::vector<MemoryRecord>& memories,
                                                const std::vector<MemoryUsefulnessRow>& rows,
                                                ScoreClock::time_point now = ScoreClock::now());

}  // namespace mossvane
