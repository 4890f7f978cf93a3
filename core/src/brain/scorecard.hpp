// The memory scorecard: one read-only report of a workspace brain for the
// memory tab and the agent's scorecard tool. It lists memories credited only
// passively, memories recalled often but never proven, memories aged without
// use, the costliest memories in prompt tokens and how the tokens split over
// the lifecycle tiers, the retrospectives and episode groups ready to be
// distilled, and the usefulness counts.
//
// Threads: any worker thread. It takes no lock: each brain file is read in
// whatever state it has (writers replace files whole).
// Failures: none; missing or unreadable edges, artifacts or memory-use logs
// count as empty and unparsable times as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brain/memory_scores.hpp"
#include "brain/memory_use.hpp"
#include "memory/artifacts.hpp"
#include "memory/record.hpp"

namespace mossvane {

inline constexpr const char* kPassiveCreditNote =
    "Outcome credit exists without explicit recall/evidence telemetry; treat as passive-context credit until "
    "active use is observed.";
inline constexpr std::size_t kScorecardListLength = 10;
inline constexpr std::int64_t kAgedMemoryDays = 90;

struct PassiveCreditNote {
  std::string id;
  std::string note;
  std::uint32_t surfaced = 0;
  std::uint32_t explicit_recall = 0;
  std::uint32_t evidence_linked = 0;
  std::uint32_t completion_credited = 0;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  bool operator==(const PassiveCreditNote&) const = default;
};

struct MemoryDigest {
  std::optional<std::int64_t> age_days;
  std::string id;
  std::string label;
  std::uint64_t tokens = 0;
  std::uint32_t recall_count = 0;
  std::uint32_t outcome_count = 0;
  float strength = 0;
  MemoryLifecycleTier tier = MemoryLifecycleTier::Durable;
  bool operator==(const MemoryDigest&) const = default;
};

struct MemoryTokenCost {
  std::string id;
  std::string label;
  std::uint64_t tokens = 0;
  MemoryLifecycleTier tier = MemoryLifecycleTier::Durable;
  bool operator==(const MemoryTokenCost&) const = default;
};

struct MemoryScorecardReport {
  std::vector<PassiveCreditNote> passive_credit_hubs;
  std::vector<MemoryDigest> frequently_recalled_unproven;
  std::vector<MemoryDigest> aged_never_recalled;
  std::vector<MemoryTokenCost> top_token_cost;
  std::uint64_t total_tokens = 0;
  std::uint64_t active_tokens = 0;
  std::uint64_t working_durable_tokens = 0;
  std::uint64_t dormant_tokens = 0;
  std::uint64_t episode_tokens = 0;
  std::vector<std::string> retrospective_artifact_ids;
  std::vector<std::vector<std::string>> episode_clusters;
  std::uint64_t retrospective_count = 0;
  std::uint64_t episode_cluster_count = 0;
  std::uint64_t distillation_candidates = 0;
  MemoryUsefulnessCounts counts;
};

// ceil(bytes of summary, text, tags and related files / 4); 1 when there are
// none. Distinct from `estimate_text_tokens`, which counts characters.
std::uint64_t memory_token_estimate(const MemoryRecord& memory);
// The trimmed summary (else the trimmed text), cut to 120 characters.
std::string memory_label(const MemoryRecord& memory);
MemoryDigest memory_digest(const MemoryRecord& memory, const LinkCounts& links, ScoreClock::time_point now);
// The digest when the memory's age is known and at least 90 days.
std::optional<MemoryDigest> aged_memory_digest(const MemoryRecord& memory, const LinkCounts& links,
                                               ScoreClock::time_point now);

// Per memory id, how many memory-use events of each kind name it (an id
// listed twice in one event counts twice).
struct MemoryUseCounters {
  std::uint32_t surfaced = 0;
  std::uint32_t explicit_recall = 0;
  std::uint32_t evidence_linked = 0;
  std::uint32_t completion_credited = 0;
};
using MemoryUseTally = std::unordered_map<std::string, MemoryUseCounters>;
MemoryUseTally memory_use_tally(const std::vector<MemoryUseEvent>& events);
// A note when the memory shows use (surfaced, credited or recalled) but no
// active use (explicit recall or evidence link).
std::optional<PassiveCreditNote> passive_credit_note(const MemoryRecord& memory, const MemoryUseTally& tally);

// A retrospective by kind, by a "Retrospective:" pattern tagged
// "retrospective", or by its mission-retrospective source.
bool is_retrospective_artifact(const Artifact& artifact);
// Retrospective artifacts used more than once or of quality 0.65 or more,
// in library order.
std::vector<std::string> distillable_retrospective_ids(const std::vector<Artifact>& artifacts);

// Groups of two or more episode ids sharing a tag (trimmed, lower-cased,
// the four episode tags left out), each sorted; sorted, without repeats.
std::vector<std::vector<std::string>> episode_clusters(const std::vector<MemoryRecord>& episodes);

MemoryScorecardReport build_memory_scorecard(const std::filesystem::path& root,
                                             const std::vector<MemoryRecord>& memories);

}  // namespace mossvane
