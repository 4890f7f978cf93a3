/*
 * Keeps the queue of memory maintenance jobs and decides when a job is due, may run, is retried,
 * dropped or undone. A job is enqueued by fingerprint, chosen by select_runnable_job, started,
 * then finished with the result of its pass. These steps change only the queue object, so they
 * last only once it is saved. Roll the cost window before selecting: selection reads the units
 * used but not the window's age. Undo loads and saves by itself under the brain lock, relying on
 * marks kept in each memory's `extra`.
 */
#include "brain/scheduler.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/enum_names.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/record_reader.hpp"
#include "base/saturating.hpp"
#include "base/text_format.hpp"
#include "base/time.hpp"
#include "base/uuid.hpp"
#include "brain/memory_lifecycle.hpp"
#include "brain/selection_rules.hpp"
#include "brain/store_guard.hpp"
#include "memory/lifecycle.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "store/brain_lock.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// Both tables are indexed by enum value and hold the names stored in the file. Their order must
// follow the enums, and a changed name makes queues stored with the old one fail to parse.
constexpr std::array<std::string_view, 3> kJobKindNames = {"autoTidy", "distill", "consolidate"};
constexpr std::array<std::string_view, 5> kJobStatusNames = {"pending", "running", "succeeded", "failed",
                                                             "backedOff"};

// Pruning and undo compare such stamps as plain text, so the format must be one whose text order
// is also time order.
std::string time_text(MaintenanceClock::time_point t) { return format_rfc3339_millis(t); }

// Whole seconds from `from` to `now`, truncated toward zero; none when
// `from` does not parse.
std::optional<std::int64_t> seconds_between(const std::string& from, MaintenanceClock::time_point now) {
  const auto start = parse_rfc3339(from);
  if (!start) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(now - *start).count();
}

// The reader keeps references to `names` and `out`, so both must outlive the field list. Here they
// are the static tables and a member of the record being filled.
template <class Enum, std::size_t N>
record::Field enum_field(std::string_view name, const std::array<std::string_view, N>& names, Enum& out) {
  return record::Field{name, record::Presence::Required, [&out, &names](const record::Node& node) -> Status {
                         auto index = record::read_variant_name(node, names);
                         if (!index) return index.error();
                         out = static_cast<Enum>(*index);
                         return ok();
                       }};
}

// The keys must match those job_json writes. A kind or status that is not in the tables makes the
// whole job unreadable.
Status read_job(const record::Node& node, MaintenanceJob& job) {
  const std::array fields = {
      record::required("id", job.id),
      enum_field("kind", kJobKindNames, job.kind),
      record::required("fingerprint", job.fingerprint),
      record::required("createdAt", job.created_at),
      record::required("updatedAt", job.updated_at),
      enum_field("status", kJobStatusNames, job.status),
      record::required("attempts", job.attempts),
      record::optional("nextAttemptAt", job.next_attempt_at),
      record::optional("error", job.error),
      record::optional("summary", job.summary),
      record::required("reversibleIds", job.reversible_ids),
      record::optional("undone", job.undone),
      record::optional("costUnits", job.cost_units),
  };
  return record::read_struct(node, "struct MaintenanceJob", fields);
}

// Missing texts are written as null and not left out, so each job has the same keys.
Json job_json(const MaintenanceJob& job) {
  Json out = Json::object();
  out["id"] = job.id;
  out["kind"] = std::string(to_string(job.kind));
  out["fingerprint"] = job.fingerprint;
  out["createdAt"] = job.created_at;
  out["updatedAt"] = job.updated_at;
  out["status"] = std::string(to_string(job.status));
  out["attempts"] = job.attempts;
  out["nextAttemptAt"] = json_text_or_null(job.next_attempt_at);
  out["error"] = json_text_or_null(job.error);
  out["summary"] = json_text_or_null(job.summary);
  out["reversibleIds"] = job.reversible_ids;
  out["undone"] = job.undone;
  out["costUnits"] = job.cost_units;
  return out;
}

// Replaces `path` with `text`, keeping an unreadable file aside first. The
// keep-aside report is logged: the save itself succeeded, and the runner
// must not mistake it for a failed save.
Status save_guarded(const fs::path& root, const fs::path& path, const std::string& text,
                    const store_guard::StrictParse& parse) {
  if (Status st = ensure_brain_dir(root); !st) return st;
  // The old file must be set aside before the rename puts the new text in its place, or its
  // content would be lost. `parse` decides what counts as unreadable.
  auto aside = store_guard::set_aside_unreadable(path, parse);
  // Without a kept copy the save stops here and does not overwrite the file.
  if (!aside) return std::move(aside).error();
  if (Status written = write_via_temp_rename(path, text); !written) return written;
  if (*aside) log_line(LogPrefix::Mossvane, (*aside)->text());
  return ok();
}

}  // namespace

std::string_view to_string(MaintenanceJobKind kind) { return kJobKindNames[static_cast<std::size_t>(kind)]; }
std::string_view to_string(MaintenanceJobStatus status) {
  return kJobStatusNames[static_cast<std::size_t>(status)];
}

std::optional<MaintenanceJobKind> parse_maintenance_job_kind(std::string_view text) {
  return enum_named<MaintenanceJobKind>(kJobKindNames, text);
}

std::optional<MaintenanceJobStatus> parse_maintenance_job_status(std::string_view text) {
  return enum_named<MaintenanceJobStatus>(kJobStatusNames, text);
}

// A live job still has work ahead of it: it blocks another with the same fingerprint and is never
// pruned. Succeeded and failed jobs are not live, so the same work can be queued again after them.
bool is_live(MaintenanceJobStatus status) {
  return status == MaintenanceJobStatus::Pending || status == MaintenanceJobStatus::Running ||
         status == MaintenanceJobStatus::BackedOff;
}

fs::path maintenance_queue_path(const fs::path& root) { return brain_dir(root) / kMaintenanceQueueFileName; }
fs::path maintenance_state_path(const fs::path& root) { return brain_dir(root) / kMaintenanceStateFileName; }

// The first job that cannot be read refuses the whole queue; the jobs read before it are not
// returned.
Result<MaintenanceQueue> parse_maintenance_queue(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return node.error();
  MaintenanceQueue queue;
  const std::array fields = {
      record::Field{"jobs", record::Presence::Required,
                    [&queue](const record::Node& list) -> Status {
                      if (!list.is_array()) return record::invalid_type(list, "a sequence");
                      for (const record::Node& item : list.items) {
                        MaintenanceJob job;
                        if (Status st = read_job(item, job); !st) return st;
                        queue.jobs.push_back(std::move(job));
                      }
                      return ok();
                    }},
      record::optional("costWindowStart", queue.cost_window_start),
      record::optional("costUsed", queue.cost_used),
  };
  if (Status st = record::read_struct(*node, "struct MaintenanceQueue", fields); !st) return st.error();
  return queue;
}

// Only the count is required. A state without a date is valid and makes a tidy due as soon as
// there is something to tidy.
Result<MaintenanceState> parse_maintenance_state(std::string_view text) {
  auto node = record::parse(text);
  if (!node) return node.error();
  MaintenanceState state;
  const std::array fields = {
      record::optional("lastTidiedAt", state.last_tidied_at),
      record::required("activeAtLastTidy", state.active_at_last_tidy),
  };
  if (Status st = record::read_struct(*node, "struct MaintenanceState", fields); !st) return st.error();
  return state;
}

// The jobs keep their order, which matters because selection takes the first one that can run.
std::string write_maintenance_queue(const MaintenanceQueue& queue) {
  Json out = Json::object();
  Json jobs = Json::array();
  for (const MaintenanceJob& job : queue.jobs) jobs.push_back(job_json(job));
  out["jobs"] = std::move(jobs);
  out["costWindowStart"] = json_text_or_null(queue.cost_window_start);
  out["costUsed"] = queue.cost_used;
  return dump_json(out, 2) + "\n";
}

std::string write_maintenance_state(const MaintenanceState& state) {
  Json out = Json::object();
  out["lastTidiedAt"] = json_text_or_null(state.last_tidied_at);
  out["activeAtLastTidy"] = state.active_at_last_tidy;
  return dump_json(out, 2) + "\n";
}

// A missing file, a failed read and a malformed text all give an empty queue, so the caller cannot
// tell them apart. A malformed file is kept aside by the next save.
MaintenanceQueue load_maintenance_queue(const fs::path& root) {
  auto text = read_text_if_present(maintenance_queue_path(root));
  if (!text || !*text) return {};
  auto queue = parse_maintenance_queue(**text);
  if (!queue) return {};
  return std::move(*queue);
}

// The queue's own parser tests the old file, so the content that loading would have given up on is
// what gets kept aside.
Status save_maintenance_queue(const fs::path& root, const MaintenanceQueue& queue) {
  return save_guarded(root, maintenance_queue_path(root), write_maintenance_queue(queue),
                      [](std::string_view text) -> Status {
                        auto parsed = parse_maintenance_queue(text);
                        if (!parsed) return parsed.error();
                        return ok();
                      });
}

// None stands for a missing and for an unreadable state alike; maintenance_tidy_due takes both as
// never tidied.
std::optional<MaintenanceState> load_maintenance_state(const fs::path& root) {
  auto text = read_text_if_present(maintenance_state_path(root));
  if (!text || !*text) return std::nullopt;
  auto state = parse_maintenance_state(**text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

Status save_maintenance_state(const fs::path& root, const MaintenanceState& state) {
  return save_guarded(root, maintenance_state_path(root), write_maintenance_state(state),
                      [](std::string_view text) -> Status {
                        auto parsed = parse_maintenance_state(text);
                        if (!parsed) return parsed.error();
                        return ok();
                      });
}

// ---- scheduling ----------------------------------------------------------------

std::uint64_t tidy_count(const std::vector<MemoryRecord>& memories) {
  // The growth test compares this number with active_at_last_tidy, so that field must be filled
  // with a count made by the same rule.
  return static_cast<std::uint64_t>(std::count_if(
      memories.begin(), memories.end(),
      [](const MemoryRecord& m) { return m.status == MemoryStatus::Active && is_maintainable_memory(m); }));
}

bool maintenance_tidy_due(const fs::path& root) {
  return maintenance_tidy_due(root, MaintenanceClock::now());
}

// When loading gives no memories the count is zero, so nothing is due.
bool maintenance_tidy_due(const fs::path& root, MaintenanceClock::time_point now) {
  return maintenance_tidy_due(root, load_project_memories_or_empty(root), now);
}

// Due when there is something to tidy and no tidy is on record, the count has grown by kTidyGrowth
// since the last one, or seven days have passed.
bool maintenance_tidy_due(const fs::path& root, const std::vector<MemoryRecord>& memories,
                          MaintenanceClock::time_point now) {
  const std::uint64_t count = tidy_count(memories);
  if (count == 0) return false;
  const auto state = load_maintenance_state(root);
  if (!state || !state->last_tidied_at) return true;
  // Saturating, so a very large stored count cannot wrap to a small one and make a tidy due at
  // once.
  if (count >= saturating_add(state->active_at_last_tidy, kTidyGrowth)) return true;
  const auto elapsed = seconds_between(*state->last_tidied_at, now);
  // A date that does not parse gives no age, which leaves growth as the only trigger.
  if (!elapsed) return false;
  // Exactly 604800 seconds make 7.0 days and are enough; 604799 are not.
  return static_cast<double>(*elapsed) / 86400.0 >= 7.0;
}

// Takes the first kDistillBatch active memories tagged "episode", in store order. The mere
// presence of "distilled" rules a memory out, whatever its value. Undo erases that mark, so an
// undone episode can be chosen again.
std::vector<MemoryRecord> distill_batch(const std::vector<MemoryRecord>& memories) {
  std::vector<MemoryRecord> batch;
  for (const MemoryRecord& m : memories) {
    if (batch.size() >= kDistillBatch) break;
    if (m.status != MemoryStatus::Active) continue;
    if (std::find(m.tags.begin(), m.tags.end(), "episode") == m.tags.end()) continue;
    if (m.extra.count("distilled") != 0) continue;
    batch.push_back(m);
  }
  return batch;
}

// Names the work by its ids in batch order: mem_a and mem_b give "distill:mem_a,mem_b". The same
// batch gives the same text, which is how enqueueing spots a repeat.
std::string distill_fingerprint(const std::vector<MemoryRecord>& batch) {
  std::vector<std::string> ids;
  for (const MemoryRecord& m : batch) ids.push_back(m.id);
  return "distill:" + join_strings(ids, ",");
}

// The set sorts the ids and drops repeats, so equal findings in another order give the same
// fingerprint: the cluster {b, a} and the pair (a, b) both give "consolidate:a,b".
std::string consolidate_fingerprint(const ConsolidationScan& scan) {
  std::set<std::string> ids;
  for (const auto& cluster : scan.duplicate_clusters) ids.insert(cluster.begin(), cluster.end());
  for (const auto& [kept, superseded] : scan.supersede_pairs) {
    ids.insert(kept);
    ids.insert(superseded);
  }
  ids.insert(scan.unused_skills.begin(), scan.unused_skills.end());
  return "consolidate:" + join_strings(std::vector<std::string>(ids.begin(), ids.end()), ",");
}

// The units a job takes from the cost window. Consolidation is free without a model. Distilling
// has one price, as it is not selected at all without a model.
std::uint32_t maintenance_job_cost(MaintenanceJobKind kind, bool model_available) {
  switch (kind) {
    case MaintenanceJobKind::AutoTidy:
      return 0;
    case MaintenanceJobKind::Distill:
      return 2;
    case MaintenanceJobKind::Consolidate:
      return model_available ? 3 : 0;
  }
  return 0;
}

// Opens a new window, with nothing used, when there is none, when its start does not parse or when
// it has lasted kCostWindowSeconds. The new one begins at `now` and not where the old one ended.
void roll_maintenance_cost_window(MaintenanceQueue& queue, MaintenanceClock::time_point now) {
  if (queue.cost_window_start) {
    const auto elapsed = seconds_between(*queue.cost_window_start, now);
    // A start in the future gives a negative age, which keeps the window and its used units.
    if (elapsed && *elapsed < kCostWindowSeconds) return;
  }
  queue.cost_window_start = time_text(now);
  queue.cost_used = 0;
}

// Adds a job unless a live one has the same fingerprint, whose id is then returned. The kind is
// not compared, so fingerprints of different kinds must differ; the two builders above ensure that
// between them with their prefixes.
EnqueueOutcome enqueue_maintenance_job(MaintenanceQueue& queue, MaintenanceJobKind kind,
                                       std::string fingerprint, MaintenanceClock::time_point now) {
  for (const MaintenanceJob& job : queue.jobs) {
    if (job.fingerprint == fingerprint && is_live(job.status))
      return EnqueueOutcome{EnqueueOutcome::Kind::AlreadyQueued, job.id};
  }
  MaintenanceJob job;
  job.id = "mnt_" + new_uuid_v4();
  job.kind = kind;
  job.fingerprint = std::move(fingerprint);
  job.created_at = time_text(now);
  job.updated_at = job.created_at;
  queue.jobs.push_back(job);
  return EnqueueOutcome{EnqueueOutcome::Kind::Enqueued, job.id};
}

// Puts jobs left as running back in line. Call it only when no pass is under way, since a job
// really running would become selectable again. The interrupted try still counts: neither its
// attempt nor its cost units are given back.
std::size_t recover_interrupted_jobs(MaintenanceQueue& queue, MaintenanceClock::time_point now) {
  std::size_t recovered = 0;
  for (MaintenanceJob& job : queue.jobs) {
    if (job.status != MaintenanceJobStatus::Running) continue;
    job.status = MaintenanceJobStatus::Pending;
    job.updated_at = time_text(now);
    job.error = kRecoveredError;
    ++recovered;
  }
  return recovered;
}

// Gives the position of the first job that may run now. Jobs that wait, lack a model or do not fit
// the budget are passed over, so a costly job at the front does not hold up a free one behind it.
std::optional<std::size_t> select_runnable_job(const MaintenanceQueue& queue,
                                               MaintenanceClock::time_point now, bool model_available) {
  for (std::size_t i = 0; i < queue.jobs.size(); ++i) {
    const MaintenanceJob& job = queue.jobs[i];
    if (job.status == MaintenanceJobStatus::BackedOff) {
      if (job.next_attempt_at) {
        // A backed-off job without a date, or with one that does not parse, counts as due, so a
        // damaged date cannot hold it for ever.
        const auto at = parse_rfc3339(*job.next_attempt_at);
        if (at && *at > now) continue;
      }
    } else if (job.status != MaintenanceJobStatus::Pending) {
      continue;
    }
    if (job.kind == MaintenanceJobKind::Distill && !model_available) continue;
    const std::uint32_t cost = maintenance_job_cost(job.kind, model_available);
    // Free jobs skip the budget test and run even when the window is used up. With two units left,
    // distilling (2) still fits and consolidation with a model (3) does not.
    if (cost != 0 && saturating_add(queue.cost_used, cost) > kCostCap) continue;
    return i;
  }
  return std::nullopt;
}

// Pass a position selected from this same queue with the same `model_available`, or the cost
// charged differs from the one tested. Units are charged at the start, so a failed try has spent
// them and a retry pays again.
void start_maintenance_job(MaintenanceQueue& queue, std::size_t position, MaintenanceClock::time_point now,
                           bool model_available) {
  MaintenanceJob& job = queue.jobs[position];
  const std::uint32_t cost = maintenance_job_cost(job.kind, model_available);
  job.status = MaintenanceJobStatus::Running;
  job.updated_at = time_text(now);
  job.attempts = saturating_add(job.attempts, std::uint32_t{1});
  job.cost_units = cost;
  // The error of an earlier try goes. An old next_attempt_at may stay, as selection reads it only
  // for backed-off jobs.
  job.error.reset();
  queue.cost_used = saturating_add(queue.cost_used, cost);
}

// One minute, doubled for each further attempt, up to half an hour: attempts 1, 2 and 3 give 60,
// 120 and 240, attempt 5 gives 960, and attempt 6 would give 1920 and is cut to 1800. Limiting the
// exponent to 8 keeps the shift in range for any count. Zero is treated like one.
std::int64_t maintenance_back_off_seconds(std::uint32_t attempts) {
  const std::uint32_t exponent = std::min<std::uint32_t>(attempts == 0 ? 0 : attempts - 1, 8);
  return std::min<std::int64_t>(std::int64_t{60} << exponent, 1800);
}

// Records the result of a started job. It relies on start_maintenance_job having raised
// `attempts`, which picks both the delay and the point of giving up.
void finish_maintenance_job(MaintenanceJob& job, const PassResult& result, MaintenanceClock::time_point now) {
  job.updated_at = time_text(now);
  job.summary = result.summary;
  // These are the ids undo goes through later, so a pass has to report every memory it changed.
  job.reversible_ids = result.changed_ids;
  if (result.success) {
    job.status = MaintenanceJobStatus::Succeeded;
    // A successful pass may have a message too; it is kept in the same field, so a filled error
    // does not by itself mean failure.
    job.error = result.message;
    job.next_attempt_at.reset();
    return;
  }
  job.error = result.message.value_or("maintenance failed");
  // `attempts` includes the try just finished. The job is therefore retried kMaxBackOffAttempts
  // times and fails for good on the try after that.
  if (job.attempts <= kMaxBackOffAttempts) {
    job.status = MaintenanceJobStatus::BackedOff;
    job.next_attempt_at = time_text(now + std::chrono::seconds(maintenance_back_off_seconds(job.attempts)));
  } else {
    job.status = MaintenanceJobStatus::Failed;
  }
}

// Keeps at most kFinishedJobsKept finished jobs, the most recently updated ones, and all live jobs
// besides them.
void prune_maintenance_jobs(MaintenanceQueue& queue) {
  const std::size_t n = queue.jobs.size();
  if (n <= kFinishedJobsKept) return;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Live jobs sort first and take up places in the range looked at below without being dropped.
  // With 3 live jobs and 5 jobs above the limit, the first 5 places hold the 3 live ones and the 2
  // oldest finished ones, and just those 2 go.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool fa = !is_live(queue.jobs[a].status);
    const bool fb = !is_live(queue.jobs[b].status);
    if (fa != fb) return !fa;
    return queue.jobs[a].updated_at < queue.jobs[b].updated_at;
  });
  // Marking by position and rebuilding afterwards keeps the remaining jobs in queue order, not in
  // the sorted one.
  std::vector<bool> drop(n, false);
  for (std::size_t k = 0; k < n - kFinishedJobsKept; ++k) {
    if (!is_live(queue.jobs[order[k]].status)) drop[order[k]] = true;
  }
  std::vector<MaintenanceJob> kept;
  for (std::size_t i = 0; i < n; ++i) {
    if (!drop[i]) kept.push_back(std::move(queue.jobs[i]));
  }
  queue.jobs = std::move(kept);
}

// ---- undo ------------------------------------------------------------------------

namespace {

// These words are for messages and differ from the stored names: "tidy" here, "autoTidy" in the
// file.
std::string_view undo_word(MaintenanceJobKind kind) {
  switch (kind) {
    case MaintenanceJobKind::AutoTidy:
      return "tidy";
    case MaintenanceJobKind::Distill:
      return "distill";
    case MaintenanceJobKind::Consolidate:
      return "consolidate";
  }
  return "tidy";
}

// Restores the text kept under `key`; false when it holds no text.
bool restore_text_from(MemoryRecord& memory, const std::string& key) {
  auto it = memory.extra.find(key);
  // Tested before anything is written, so a false result leaves the memory as it was.
  if (it == memory.extra.end() || !it->second.is_string()) return false;
  memory.text = it->second.get<std::string>();
  // The summary is derived from the text and has to follow it.
  memory.summary = memory_summary_from_text(memory.text);
  return true;
}

// Whether `memory` carries `key` naming `job`.
bool marked_by(const MemoryRecord& memory, const char* key, const std::string& job) {
  auto it = memory.extra.find(key);
  // The type is tested before the value is read, so a mark that is not text simply does not match.
  return it != memory.extra.end() && it->second.is_string() && it->second.get<std::string>() == job;
}

// Whether the memory's text is still the one a pass wrote (its hash under
// `key`).
bool text_as_written(const MemoryRecord& memory, const char* key) {
  // A memory without the hash counts as changed, because nothing then shows that its text is the
  // pass's own.
  auto it = memory.extra.find(key);
  return it != memory.extra.end() && it->second.is_string() &&
         it->second.get<std::string>() == sha256_hex(memory.text);
}

struct UndoCount {
  std::size_t restored = 0;
  // Memories this pass changed that something else changed since; left as
  // they are.
  std::size_t changed_since = 0;
};

// Gives the keeper back the marks of the merge beneath the one undone, if
// any.
void pop_earlier_merge(MemoryRecord& m) {
  // The undone merge's marks go first, because the earlier set put back below may use the same
  // keys. The sets form a stack: with A and then B saved, this undo brings back B and the next one
  // A.
  for (const char* key : kMergeMarkKeys) m.extra.erase(key);
  auto it = m.extra.find("preMergeEarlier");
  if (it == m.extra.end()) return;
  if (it->second.is_array() && !it->second.empty()) {
    // Copied, because the next line removes the element it is read from. The list is dealt with
    // before the marks return, as adding keys changes `extra` itself.
    Json earlier = it->second.back();
    it->second.erase(it->second.size() - 1);
    const bool empty = it->second.empty();
    if (empty) m.extra.erase(it);
    if (earlier.is_object()) {
      for (auto& [key, value] : earlier.items()) m.extra[key] = value;
    }
  } else {
    // An empty list, or a value that is no list, has nothing to give back.
    m.extra.erase(it);
  }
}

// The distill and consolidate undo over the store (the caller holds the
// brain lock): only marks naming this job are undone, and a memory whose
// text or status changed since the pass is left alone.
Result<std::pair<UndoCount, std::vector<MemoryRecord>>> undo_marks(const fs::path& root,
                                                                   const MaintenanceJob& job) {
  // Works on a loaded copy and does not save it; the caller writes the returned records.
  auto memories = load_project_memories(root);
  if (!memories) return memories.error();
  UndoCount count;
  for (const std::string& id : job.reversible_ids) {
    auto it =
        std::find_if(memories->begin(), memories->end(), [&](const MemoryRecord& m) { return m.id == id; });
    // A memory no longer in the store is passed over and appears in neither count.
    if (it == memories->end()) continue;
    MemoryRecord& m = *it;
    bool changed = false;
    bool skipped = false;
    if (job.kind == MaintenanceJobKind::Distill) {
      if (marked_by(m, "distillJob", job.id)) {
        // The hash must be tested first, since restoring replaces the very text it is compared
        // with.
        if (text_as_written(m, "distilledTextHash") && restore_text_from(m, "originalEpisodeText")) {
          for (const char* key : {"originalEpisodeText", "distilled", "distillJob", "distilledTextHash"})
            m.extra.erase(key);
          changed = true;
        } else {
          skipped = true;
        }
      }
    } else {
      // The two consolidation marks are handled apart, because a memory may have had its text
      // merged and have been superseded by the same job.
      if (marked_by(m, "preMergeJob", job.id)) {
        if (text_as_written(m, "mergedTextHash") && restore_text_from(m, "preMergeText")) {
          pop_earlier_merge(m);
          changed = true;
        } else {
          skipped = true;
        }
      }
      if (marked_by(m, "consolidatedJob", job.id)) {
        // Only a memory that is still superseded is made active again; one that has since been
        // given another status keeps it.
        if (m.status == MemoryStatus::Superseded) {
          m.status = MemoryStatus::Active;
          m.invalidated_at.reset();
          m.extra.erase("consolidatedInto");
          m.extra.erase("consolidatedJob");
          changed = true;
        } else {
          skipped = true;
        }
      }
    }
    // A memory counts once. If one of its marks was undone and the other skipped, it counts as
    // restored.
    if (changed) {
      ++count.restored;
    } else if (skipped) {
      ++count.changed_since;
    }
  }
  return std::make_pair(count, std::move(*memories));
}

}  // namespace

// Takes back a succeeded pass. All refusals come before any change; then the memories are
// restored, and last the job is marked undone and the queue saved. The returned text is the report
// of what was restored.
Result<std::string> undo_maintenance_job(const fs::path& root, std::string_view job_id) {
  // Held to the end, as the memories and the queue are both read and written here.
  auto guard = brain_write_lock(root);
  if (!guard.ok()) return guard.error();
  MaintenanceQueue queue = load_maintenance_queue(root);
  auto it = std::find_if(queue.jobs.begin(), queue.jobs.end(),
                         [&](const MaintenanceJob& job) { return job.id == job_id; });
  if (it == queue.jobs.end()) return fail_text(fmt::format("unknown maintenance job {}", job_id));
  if (it->undone) return fail_text("that maintenance pass was already undone");
  if (it->status != MaintenanceJobStatus::Succeeded)
    return fail_text("only a finished maintenance pass can be undone");

  // A later pass over the same memories replaced the marks this undo reads
  // ("preMergeText" holds the second merge's text): undoing out of order
  // would restore the wrong text.
  const std::set<std::string> mine(it->reversible_ids.begin(), it->reversible_ids.end());
  const std::size_t position = static_cast<std::size_t>(it - queue.jobs.begin());
  for (std::size_t i = 0; i < queue.jobs.size(); ++i) {
    const MaintenanceJob& other = queue.jobs[i];
    // Passes already undone do not stand in the way, so overlapping passes can be undone one after
    // another from the newest back.
    if (i == position || other.undone || other.status != MaintenanceJobStatus::Succeeded) continue;
    // Equal stamps are settled by queue position, the later place counting as the later pass.
    const bool later =
        other.updated_at > it->updated_at || (other.updated_at == it->updated_at && i > position);
    if (!later) continue;
    for (const std::string& id : other.reversible_ids) {
      // One shared memory is enough to refuse; later passes over other memories do not matter.
      if (mine.count(id) != 0) return fail_text(kUndoOutOfOrderMessage);
    }
  }

  UndoCount count;
  if (it->kind == MaintenanceJobKind::AutoTidy) {
    for (const std::string& id : it->reversible_ids) {
      // restore_memory works on the store itself, one id at a time, so this branch has no save of
      // its own. An error ends the undo with the job still unmarked, so it can be called again.
      // Ids with another outcome than Restored are not counted.
      auto outcome = restore_memory(root, id);
      if (!outcome) return outcome.error();
      if (outcome->kind == RestoreOutcome::Kind::Restored) ++count.restored;
    }
  } else {
    auto undone = undo_marks(root, *it);
    if (!undone) return undone.error();
    count = undone->first;
    // The memories are saved once, before the job is marked: a failure
    // here leaves both files as they were.
    if (count.restored > 0) {
      if (Status st = save_project_memories(root, undone->second); !st) return st.error();
      (void)run_brain_consolidation(root);
    }
  }
  const std::string word(undo_word(it->kind));
  const std::string left = count.changed_since == 0
                               ? std::string()
                               : fmt::format("; {} changed since and left as {}", count.changed_since,
                                             count.changed_since == 1 ? "it is" : "they are");
  it->undone = true;
  // The new stamp also makes the job one of the youngest when finished jobs are pruned.
  it->updated_at = now_rfc3339();
  it->summary = fmt::format("Undid {} ({} restored{}).", word, count.restored, left);
  // The memories are already back at this point, so the message says so; the stored job still
  // reads as not undone.
  if (Status st = save_maintenance_queue(root, queue); !st) {
    return fail_text(fmt::format("memories restored ({}), but the job could not be marked undone: {}",
                                 count.restored, st.error().text()));
  }
  // For two restored and one edited memory the `left` part makes this end in "restored 2; 1
  // changed since and left as it is."
  return fmt::format("Undid {} \xe2\x80\x94 restored {}{}.", word, count.restored, left);
}

}  // namespace mossvane
