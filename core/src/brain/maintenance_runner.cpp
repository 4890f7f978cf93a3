/*
 * A run works in three phases. Under the brain write lock it settles the job queue and marks one
 * job as started on disk; with the lock released it runs that job's pass; then it locks again,
 * reloads the queue and writes the `PassResult` into the job found by its id. Only the job's id
 * and kind cross the unlocked middle phase in memory, so the queue file is what both locked phases
 * share. A process-wide set of workspace keys keeps a second run out from before the first scan
 * until the outcome is returned.
 */
#include "brain/maintenance_runner.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/time.hpp"
#include "brain/consolidate.hpp"
#include "brain/memory_scores.hpp"
#include "brain/selection_rules.hpp"
#include "memory/edges.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Marks a workspace's run as active for as long as it lives; a second run
// of the same workspace gets no mark.
class RunMark {
 public:
  // The path is made canonical first, so two spellings of one folder give the same key; if that
  // fails, the path as given is normalized instead. `insert` reports false when the key is already
  // there, and that becomes `held_`.
  explicit RunMark(const fs::path& root) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(root, ec);
    key_ = (ec ? root : key).lexically_normal().string();
    std::lock_guard lock(mutex());
    held_ = active().insert(key_).second;
  }
  // Only the mark that inserted the key may erase it. A refused second run that erased it would
  // let a third run start beside the first.
  ~RunMark() {
    if (!held_) return;
    std::lock_guard lock(mutex());
    active().erase(key_);
  }
  RunMark(const RunMark&) = delete;
  RunMark& operator=(const RunMark&) = delete;
  bool held() const { return held_; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& active() {
    static std::set<std::string> s;
    return s;
  }
  std::string key_;
  bool held_ = false;
};

// The fields are positional: no success, no summary, no changed ids, then the message.
PassResult failed(std::string message) { return PassResult{false, "", {}, std::move(message)}; }

std::string plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::string(n == 1 ? one : many);
}

}  // namespace

// Archived skills alone are enough to avoid the "nothing redundant" line, though the sentence
// counts only clusters and memories.
std::string consolidate_summary(const ConsolidationOutcome& o) {
  if (o.clusters == 0 && o.retired == 0 && o.archived_skills == 0)
    return "Consolidate found nothing redundant.";
  return fmt::format("Consolidated {} cluster{} and retired {} {}.", o.clusters, o.clusters == 1 ? "" : "s",
                     o.retired, plural(o.retired, "memory", "memories"));
}

// Success is fixed at true because the consolidation reports a failure only through smaller
// counts. The job id is passed on for the undo marks.
PassResult run_consolidate_pass(const fs::path& root, std::string_view job_id) {
  const ConsolidationOutcome outcome = apply_memory_consolidation(root, job_id);
  return PassResult{true, consolidate_summary(outcome), outcome.reversible_ids, std::nullopt};
}

// The lock is held from the load to the last save, so no other holder of it can write between
// reading the memories and storing them back.
PassResult run_tidy_pass(const fs::path& root) {
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return failed(guard.error().text());
  auto memories = load_project_memories(root);
  if (!memories) return failed(memories.error().text());

  const LinkedIds linked = linked_memory_ids(load_memory_edges(root));
  const auto now = std::chrono::system_clock::now();
  std::set<std::string> candidates;
  const std::vector<MemoryRecord> pool = active_maintainable_memories(*memories);
  // `next` carries the scan position from call to call. Candidates come from a filtered copy, so
  // only their ids are kept and then applied to the full list, which is what gets saved.
  std::size_t next = 0;
  while (auto id = next_prune_candidate(pool, next, now, linked)) candidates.insert(std::move(*id));

  const std::string now_text = format_rfc3339_millis(now);
  std::vector<std::string> archived;
  bool changed = false;
  // Archiving wins over the change of kind. The latter leaves `updated_at` alone, so it does not
  // make an old episode look recent, and its id is not put into `archived`.
  for (MemoryRecord& m : *memories) {
    if (m.status != MemoryStatus::Active) continue;
    if (candidates.count(m.id) != 0) {
      m.status = MemoryStatus::Archived;
      m.updated_at = now_text;
      archived.push_back(m.id);
      changed = true;
    } else if (m.kind == MemoryKind::Fact && is_episode_memory(m)) {
      // An episode stored as a fact is an event.
      m.kind = MemoryKind::Event;
      changed = true;
    }
  }

  std::vector<std::string> warnings;
  // A failed save ends the pass, since nothing was stored. Once the memories are on disk, later
  // failures become warnings and the pass still counts as a success.
  if (changed) {
    if (Status st = save_project_memories(root, *memories); !st) return failed(st.error().text());
    if (auto derived = consolidate_brain(root); !derived)
      warnings.push_back("derived-edge refresh failed: " + derived.error().text());
  }
  std::size_t cleared = 0;
  if (auto dead = clear_dead_links(root)) {
    cleared = *dead;
  } else {
    warnings.push_back("dead-edge cleanup failed: " + dead.error().text());
  }
  // Counted after the loop above, so memories archived just now are left out: of two active ones
  // with one archived, 1 is recorded.
  const MaintenanceState state{now_text, tidy_count(*memories)};
  if (Status st = save_maintenance_state(root, state); !st)
    warnings.push_back("maintenance cadence was not advanced: " + st.error().text());

  std::vector<std::string> parts;
  if (!archived.empty())
    parts.push_back(
        fmt::format("archived {} unused {}", archived.size(), plural(archived.size(), "memory", "memories")));
  if (cleared > 0) parts.push_back(fmt::format("cleared {} dead links", cleared));
  std::string summary = "Tidy found nothing to archive.";
  // There are at most two parts, so a single " and " is enough to join them.
  if (!parts.empty()) {
    summary = "Tidied automatically \xe2\x80\x94 " + parts.front();
    if (parts.size() > 1) summary += " and " + parts[1];
    summary += ".";
  }
  PassResult result{true, std::move(summary), std::move(archived), std::nullopt};
  // One message fits in the result, so the earliest warning is kept; `success` stays true beside
  // it.
  if (!warnings.empty()) result.message = warnings.front();
  return result;
}

MaintenanceRunOutcome run_brain_maintenance(const fs::path& root, const MaintenanceOptions& options) {
  MaintenanceRunOutcome outcome;
  // Overlapping runs would reset each other's running job and pay twice.
  const RunMark mark(root);
  if (!mark.held()) return outcome;

  // Scanned before the lock is taken, and counted before the later early returns, so a disabled or
  // idle run still reports these numbers.
  const ConsolidationScan scan = drive_memory_consolidation(root);
  outcome.duplicate_candidates = scan.duplicate_clusters.size() + scan.supersede_pairs.size();
  outcome.unused_skill_count = scan.unused_skills.size();
  outcome.consolidation_pressure = consolidation_pressure(scan);

  std::string job_id;
  MaintenanceJobKind kind = MaintenanceJobKind::AutoTidy;
  {
    // This guard must end with the block: the tidy pass takes the same lock itself, and a model
    // pass may wait long for a reply.
    auto guard = brain_write_lock(root);
    if (!guard.ok()) {
      outcome.error = guard.error().text();
      return outcome;
    }
    MaintenanceQueue queue = load_maintenance_queue(root);
    // Recovery comes before the `enabled` check, so a disabled workspace still gets its
    // interrupted jobs back and saved.
    outcome.recovered = recover_interrupted_jobs(queue, options.now);
    if (!options.enabled) {
      (void)save_maintenance_queue(root, queue);
      return outcome;
    }
    roll_maintenance_cost_window(queue, options.now);
    const std::vector<MemoryRecord> memories = load_project_memories_or_empty(root);
    if (maintenance_tidy_due(root, memories, options.now))
      enqueue_maintenance_job(queue, MaintenanceJobKind::AutoTidy, kTidyFingerprint, options.now);
    // A distill job is enqueued only with a model at hand, while the consolidation below is
    // enqueued without one too.
    const auto batch = distill_batch(memories);
    if (!batch.empty() && options.model_available)
      enqueue_maintenance_job(queue, MaintenanceJobKind::Distill, distill_fingerprint(batch), options.now);
    if (!scan.duplicate_clusters.empty() || !scan.supersede_pairs.empty() || !scan.unused_skills.empty())
      enqueue_maintenance_job(queue, MaintenanceJobKind::Consolidate, consolidate_fingerprint(scan),
                              options.now);

    const auto position = select_runnable_job(queue, options.now, options.model_available);
    // Nothing can run now, but recovered and newly enqueued jobs must still reach the disk.
    if (!position) {
      prune_maintenance_jobs(queue);
      (void)save_maintenance_queue(root, queue);
      return outcome;
    }
    start_maintenance_job(queue, *position, options.now, options.model_available);
    job_id = queue.jobs[*position].id;
    kind = queue.jobs[*position].kind;
    // The started job has to be stored before its pass begins; otherwise a crash during the pass
    // would leave nothing to recover. If this save fails, the pass is not run.
    if (Status st = save_maintenance_queue(root, queue); !st) {
      outcome.error = st.error().text();
      return outcome;
    }
  }

  // Stays in place when a pass throws, because the assignment in the switch is then never
  // completed.
  PassResult result = failed("maintenance failed");
  try {
    switch (kind) {
      case MaintenanceJobKind::AutoTidy:
        result = run_tidy_pass(root);
        break;
      case MaintenanceJobKind::Distill:
        result = run_distill_pass(root, job_id);
        break;
      case MaintenanceJobKind::Consolidate:
        result = run_consolidate_pass(root, job_id);
        break;
    }
  } catch (...) {
    // Recorded as a failed attempt below, like any other failure.
  }

  // On failure the job stays marked as running on disk, and a later run recovers it.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) {
    outcome.error = guard.error().text();
    return outcome;
  }
  // Loaded afresh because the queue may have changed while the lock was free; for the same reason
  // the job is looked up by id, not by its old position.
  MaintenanceQueue queue = load_maintenance_queue(root);
  auto it = std::find_if(queue.jobs.begin(), queue.jobs.end(),
                         [&](const MaintenanceJob& job) { return job.id == job_id; });
  // A copy, since pruning may remove jobs from the vector and leave `it` dangling.
  std::optional<MaintenanceJob> recorded;
  if (it != queue.jobs.end()) {
    finish_maintenance_job(*it, result, options.now);
    recorded = *it;
  }
  prune_maintenance_jobs(queue);
  if (recorded) {
    outcome.kind = recorded->kind;
    outcome.summary = recorded->summary;
    outcome.undoable = recorded->status == MaintenanceJobStatus::Succeeded &&
                       !recorded->reversible_ids.empty() && !recorded->undone;
    // A successful job can carry a warning in its `error`; that stays in the queue and is not
    // reported as an error of the run.
    if (recorded->status != MaintenanceJobStatus::Succeeded) outcome.error = recorded->error;
  }
  if (Status st = save_maintenance_queue(root, queue); !st) outcome.error = st.error().text();
  return outcome;
}

}  // namespace mossvane
