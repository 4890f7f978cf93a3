// Background brain maintenance bookkeeping: the job queue
// ("maintenance-jobs.json") with its hourly cost window, the tidy cadence
// ("maintenance-state.json"), and the rules that decide which job runs next:
// de-duplication by fingerprint, recovery of jobs a crash left running, the
// cost budget, back-off after a failed attempt and pruning of old jobs. Also
// the undo of a finished pass, which the memory tab and the command line call.
//
// Threads: any worker thread. The file functions take no lock; every caller
// whose read decides a write holds the brain write lock around the sequence
// (the runner and `undo_maintenance_job` do). The queue operations are pure.
// Failures: readers never fail (a missing or unreadable file is the empty
// queue, respectively no state); writers return the error text. A file that
// exists but does not read is kept as "<name>.bad" before a save replaces it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "brain/consolidate.hpp"
#include "memory/record.hpp"

namespace mossvane {

using MaintenanceClock = std::chrono::system_clock;

inline constexpr const char* kMaintenanceQueueFileName = "maintenance-jobs.json";
inline constexpr const char* kMaintenanceStateFileName = "maintenance-state.json";

inline constexpr std::int64_t kCostWindowSeconds = 3600;
inline constexpr std::uint32_t kCostCap = 8;
inline constexpr std::uint32_t kMaxBackOffAttempts = 4;
inline constexpr std::size_t kFinishedJobsKept = 12;
inline constexpr std::uint64_t kTidyGrowth = 25;
inline constexpr std::int64_t kTidyEverySeconds = 7 * 86'400;
inline constexpr std::size_t kDistillBatch = 3;
inline constexpr const char* kTidyFingerprint = "auto-tidy";
inline constexpr const char* kRecoveredError = "recovered after restart";

enum class MaintenanceJobKind : std::uint8_t { AutoTidy, Distill, Consolidate };
enum class MaintenanceJobStatus : std::uint8_t { Pending, Running, Succeeded, Failed, BackedOff };

std::string_view to_string(MaintenanceJobKind kind);
std::string_view to_string(MaintenanceJobStatus status);
std::optional<MaintenanceJobKind> parse_maintenance_job_kind(std::string_view text);
std::optional<MaintenanceJobStatus> parse_maintenance_job_status(std::string_view text);
// "pending", "running" and "backedOff" are live; the other two are final.
bool is_live(MaintenanceJobStatus status);

struct MaintenanceJob {
  std::string id;
  MaintenanceJobKind kind = MaintenanceJobKind::AutoTidy;
  std::string fingerprint;
  std::string created_at;
  std::string updated_at;
  MaintenanceJobStatus status = MaintenanceJobStatus::Pending;
  std::uint32_t attempts = 0;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> error;
  std::optional<std::string> summary;
  std::vector<std::string> reversible_ids;
  bool undone = false;
  std::uint32_t cost_units = 0;
  bool operator==(const MaintenanceJob&) const = default;
};

struct MaintenanceQueue {
  std::vector<MaintenanceJob> jobs;
  std::optional<std::string> cost_window_start;
  std::uint32_t cost_used = 0;
  bool operator==(const MaintenanceQueue&) const = default;
};

struct MaintenanceState {
  std::optional<std::string> last_tidied_at;
  std::uint64_t active_at_last_tidy = 0;
  bool operator==(const MaintenanceState&) const = default;
};

// ---- files -------------------------------------------------------------------

std::filesystem::path maintenance_queue_path(const std::filesystem::path& root);
std::filesystem::path maintenance_state_path(const std::filesystem::path& root);

// Strict: one object, keys at most once, known enumerations, u32 in range.
Result<MaintenanceQueue> parse_maintenance_queue(std::string_view text);
Result<MaintenanceState> parse_maintenance_state(std::string_view text);
// Two-space pretty JSON, every field present, one closing newline.
std::string write_maintenance_queue(const MaintenanceQueue& queue);
std::string write_maintenance_state(const MaintenanceState& state);

MaintenanceQueue load_maintenance_queue(const std::filesystem::path& root);
Status save_maintenance_queue(const std::filesystem::path& root, const MaintenanceQueue& queue);
std::optional<MaintenanceState> load_maintenance_state(const std::filesystem::path& root);
Status save_maintenance_state(const std::filesystem::path& root, const MaintenanceState& state);

// ---- scheduling ----------------------------------------------------------------

// Active memories that count toward the tidy cadence
// (`is_maintainable_memory`).
std::uint64_t tidy_count(const std::vector<MemoryRecord>& memories);

// Due after 25 more counted memories or 7 days since the last tidy, or when
// no tidy was recorded (and at least one memory counts).
bool maintenance_tidy_due(const std::filesystem::path& root);
bool maintenance_tidy_due(const std::filesystem::path& root, MaintenanceClock::time_point now);
// The same, over memories the caller already loaded from `root`.
bool maintenance_tidy_due(const std::filesystem::path& root, const std::vector<MemoryRecord>& memories,
                          MaintenanceClock::time_point now);

// Active memories tagged "episode" without the "distilled" mark; at most
// three, in store order.
std::vector<MemoryRecord> distill_batch(const std::vector<MemoryRecord>& memories);
std::string distill_fingerprint(const std::vector<MemoryRecord>& batch);
// Every id and slug the scan names, sorted, without repeats.
std::string consolidate_fingerprint(const ConsolidationScan& scan);

// 0 for a tidy, 2 for a distillation, 3 for a consolidation with a model.
std::uint32_t maintenance_job_cost(MaintenanceJobKind kind, bool model_available);

void roll_maintenance_cost_window(MaintenanceQueue& queue, MaintenanceClock::time_point now);

struct EnqueueOutcome {
  enum class Kind : std::uint8_t { Enqueued, AlreadyQueued };
  Kind kind = Kind::Enqueued;
  std::string id;
};
EnqueueOutcome enqueue_maintenance_job(MaintenanceQueue& queue, MaintenanceJobKind kind,
                                       std::string fingerprint, MaintenanceClock::time_point now);

// Every running job back to pending; how many there were.
std::size_t recover_interrupted_jobs(MaintenanceQueue& queue, MaintenanceClock::time_point now);
std::optional<std::size_t> select_runnable_job(const MaintenanceQueue& queue,
                                               MaintenanceClock::time_point now, bool model_available);
void start_maintenance_job(MaintenanceQueue& queue, std::size_t position, MaintenanceClock::time_point now,
                           bool model_available);

// What one pass reports back.
struct PassResult {
  bool success = false;
  std::string summary;
  std::vector<std::string> changed_ids;
  std::optional<std::string> message;  // the error, or the first warning
};

// 60 × 2^(attempts − 1) seconds, capped at 1800.
std::int64_t maintenance_back_off_seconds(std::uint32_t attempts);
void finish_maintenance_job(MaintenanceJob& job, const PassResult& result, MaintenanceClock::time_point now);
// Keeps every live job and the 12 most recently updated finished ones.
void prune_maintenance_jobs(MaintenanceQueue& queue);

// ---- undo ------------------------------------------------------------------------

// The marks one merge leaves on its keeper; a second merge of the same keeper
// stacks the first one's under "preMergeEarlier", and its undo pops them.
inline constexpr std::array<const char*, 4> kMergeMarkKeys = {"preMergeText", "consolidatedFrom",
                                                              "preMergeJob", "mergedTextHash"};

inline constexpr const char* kUndoOutOfOrderMessage =
    "a later maintenance pass changed these memories; undo it first";

// Restores what a succeeded pass changed, under the brain write lock, and
// marks the job undone. The operator's line ("Undid tidy — restored 2."), or
// the refusal: an unknown id, a pass already undone or not succeeded, or a
// later pass over the same memories that is still in force.
Result<std::string> undo_maintenance_job(const std::filesystem::path& root, std::string_view job_id);

}  // namespace mossvane
