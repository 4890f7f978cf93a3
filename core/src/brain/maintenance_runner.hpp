// One background maintenance run of a workspace brain and the three passes
// it can start: the deterministic tidy (archive stale memories, clear dead
// links, advance the cadence), the duplicate consolidation (a model merges
// near-duplicate groups when one is configured, else the scan's clusters
// merge deterministically) and the distillation of episode memories into
// lessons. The runner recovers interrupted jobs, enqueues what is due, runs
// at most one job within the hourly budget and records its result in the
// queue; every change a pass makes carries the marks its undo needs.
//
// Threads: worker threads only (they block on the brain write lock and on
// model calls of up to minutes). Runs of one workspace never overlap inside
// the process: a second run while one is active returns at once with an
// empty outcome. The model passes read and prompt without the lock, then
// apply under it only to memories that did not change meanwhile.
// Failures: the runner reports a lock or queue-save error in the outcome;
// the passes never throw and report through their `PassResult`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/scheduler.hpp"
#include "memory/artifacts.hpp"

namespace mossvane {

// ---- duplicate consolidation ------------------------------------------------------

inline constexpr float kModelMergeSimilarity = 0.82f;
inline constexpr std::size_t kModelMergeMaxGroup = 8;

struct ConsolidationMerge {
  std::string keeper;
  std::vector<std::string> losers;
  std::string text;
};

struct ConsolidationOutcome {
  std::vector<std::string> reversible_ids;
  std::uint64_t clusters = 0;
  std::uint64_t retired = 0;
  std::uint64_t archived_skills = 0;
  bool used_model = false;
};

// recallCount + 10 × outcomeCount + 1000 × salience.
float consolidation_keeper_score(const MemoryRecord& memory);
// Never fails: a failure ends the pass with what was counted so far. The
// undo marks it leaves name `job_id`, so an undo of that job touches only
// what this pass did.
ConsolidationOutcome apply_memory_consolidation(const std::filesystem::path& root,
                                                std::string_view job_id = {});

// ---- distillation ---------------------------------------------------------------

inline constexpr const char* kDistillSkippedSummary = "Distill skipped ungrounded or empty proposals.";

// The lower-cased text cut at every character that is neither alphabetic
// nor numeric; pieces of at least 3 bytes.
std::set<std::string> content_word_set(std::string_view text);
// The body of the episode's first readable linked artifact, else of the
// retrospective artifact whose title matches the episode best (score 0.6
// or more).
std::optional<std::string> find_episode_retrospective(const std::filesystem::path& root,
                                                      const MemoryRecord& episode,
                                                      const std::vector<Artifact>& artifacts);
PassResult run_distill_pass(const std::filesystem::path& root, std::string_view job_id = {});

// ---- runner -----------------------------------------------------------------------

struct MaintenanceOptions {
  MaintenanceClock::time_point now = MaintenanceClock::now();
  bool enabled = true;
  bool model_available = false;
};

// What one run did; also the report the application's event pump shows.
struct MaintenanceRunOutcome {
  std::optional<std::string> summary;
  std::optional<std::string> error;
  std::uint64_t recovered = 0;
  std::uint64_t duplicate_candidates = 0;
  std::uint64_t unused_skill_count = 0;
  bool undoable = false;
  bool consolidation_pressure = false;
  std::optional<MaintenanceJobKind> kind;

  // The pump's names: the run's changes can be undone; there is something
  // to suggest for review.
  bool changed() const { return undoable; }
  bool has_suggestions() const { return consolidation_pressure; }
};

MaintenanceRunOutcome run_brain_maintenance(const std::filesystem::path& root,
                                            const MaintenanceOptions& options);

PassResult run_tidy_pass(const std::filesystem::path& root);
PassResult run_consolidate_pass(const std::filesystem::path& root, std::string_view job_id = {});

// The pass line of a consolidation outcome ("Consolidated 1 cluster and
// retired 2 memories.").
std::string consolidate_summary(const ConsolidationOutcome& outcome);

}  // namespace mossvane
