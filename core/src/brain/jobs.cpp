/*
 * Runs brain work on detached threads and hands back results through a channel or a callback. The
 * graph, scan and pressure jobs first call `enter` on a gate, which blocks their own thread until
 * the operator is quiet and a place is free; the pass they get keeps that place until the body
 * returns. Maintenance and team publish use the same thread starter but skip the gate, and the
 * index warm-up runs on its caller's thread. Cancellation is cooperative: a shared flag is read
 * between steps, so a step already running finishes.
 */
#include "brain/jobs.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "brain/index.hpp"
#include "brain/maintenance.hpp"
#include "brain/open_jobs.hpp"
#include "brain/scheduler.hpp"
#include "brain/team_publish.hpp"

namespace mossvane {
namespace fs = std::filesystem;

namespace {

// A null handle counts as never cancelled, so a caller without a flag may pass an empty
// `JobCancel`.
bool cancelled(const JobCancel& cancel) { return cancel && cancel->load(); }

}  // namespace

JobCancel make_job_cancel() { return std::make_shared<std::atomic<bool>>(false); }

QuietGatePass::~QuietGatePass() {
  // A moved-from pass has a null `gate_`, so a place taken once is given back once however often
  // the pass is moved.
  if (gate_) gate_->running_.fetch_sub(1);
}

// Both references are kept, not copied, so the activity and the clock must outlive the gate.
QuietPointGate::QuietPointGate(const OperatorActivity& activity, const InterfaceClock& clock, Sleep sleep)
    : activity_(activity), clock_(clock), sleep_(std::move(sleep)) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

std::uint64_t QuietPointGate::now_ms() const {
  const double s = clock_.now_seconds();
  // Whole milliseconds, so 1.5 s gives 1500. Zero, negative and NaN readings all give 0, because
  // converting a negative double to an unsigned integer is undefined.
  return s > 0 ? static_cast<std::uint64_t>(s * 1000.0) : 0;
}

std::optional<QuietGatePass> QuietPointGate::enter(const JobCancel& cancel) {
  for (;;) {
    // Read on each pass of the loop, before a place is taken, so a waiting job notices a cancel
    // after about one poll.
    if (cancelled(cancel)) return std::nullopt;
    if (now_ms() >= activity_.quiet_until_ms()) {
      std::uint64_t seen = running_.load();
      // The exchange succeeds only if the count is still `seen`. If two jobs both read 1, one
      // stores 2 and enters; the other fails, sleeps, then reads 2 and keeps waiting, so the limit
      // of two holds.
      if (seen < kBrainJobsAtOnce && running_.compare_exchange_strong(seen, seen + 1))
        return QuietGatePass(this);
    }
    sleep_(kQuietGatePoll);
  }
}

QuietPointGate& brain_job_gate() {
  static QuietPointGate* gate = new QuietPointGate(operator_activity(), interface_clock());  // outlives jobs
  return *gate;
}

bool start_brain_job_thread(const char* what, std::function<void()> body) {
  try {
    // The inner handlers run on the new thread, where an escaping exception would end the process;
    // the outer one sees only a failure to start it.
    std::thread([body = std::move(body)] {
      try {
        body();
      } catch (const std::exception& e) {
        logf(LogPrefix::Mossvane, "brain job failed: {}", e.what());
      } catch (...) {
        log_line(LogPrefix::Mossvane, "brain job failed");
      }
    }).detach();
    return true;
  } catch (const std::exception& e) {
    logf(LogPrefix::Mossvane, "could not start the {} job: {}", what, e.what());
    return false;
  }
}

void run_index_warmup_job(const fs::path& root, const std::function<void(const fs::path&)>& open,
                          std::chrono::milliseconds wait) {
  // The result of the wait is ignored: when the time runs out, the index is opened anyway.
  try {
    (void)wait_open_jobs_idle(wait);
    if (open) {
      open(root);
    } else {
      (void)open_brain_index(root);
    }
  } catch (...) {
    // A failed warm-up only leaves the index cold for the first recall.
  }
}

std::string team_publish_message(const fs::path& root) {
  auto published = publish_team_brain(root, std::nullopt, true);
  return published ? published->message : "Share failed: " + published.error().text();
}

bool run_team_publish_job(const fs::path& root, Sender<std::string> result) {
  // `root` is copied because the caller's reference may be gone before the detached thread reads
  // it.
  return start_brain_job_thread("team publish", [root, result = std::move(result)]() mutable {
    result.send(team_publish_message(root));
  });
}

bool run_graph_refresh_job(const fs::path& root, std::uint64_t tag, JobCancel cancel,
                           Sender<GraphRefreshResult> result, QuietPointGate& gate) {
  return start_brain_job_thread("brain graph",
                                [root, tag, cancel, result = std::move(result), &gate]() mutable {
                                  // Declared first and so destroyed last: the place stays taken
                                  // through the send. `gate` is captured by reference and must
                                  // outlive the job.
                                  const std::optional<QuietGatePass> pass = gate.enter(cancel);
                                  if (!pass) return;
                                  (void)run_brain_consolidation(root);
                                  // A cancel here skips the snapshot, but the consolidation has
                                  // already run and is not undone.
                                  if (cancelled(cancel)) return;
                                  BrainGraphSnapshot snapshot = build_brain_graph_snapshot(root);
                                  if (cancelled(cancel)) return;
                                  result.send(GraphRefreshResult{root, tag, std::move(snapshot)});
                                });
}

bool run_consolidation_scan_job(const fs::path& root, std::uint64_t tag, JobCancel cancel,
                                Sender<ConsolidationScanResult> result, QuietPointGate& gate) {
  return start_brain_job_thread("consolidation scan",
                                [root, tag, cancel, result = std::move(result), &gate]() mutable {
                                  const std::optional<QuietGatePass> pass = gate.enter(cancel);
                                  if (!pass || cancelled(cancel)) return;
                                  ConsolidationScan scan = drive_memory_consolidation(root);
                                  // Last look at the flag; a cancel set after it no longer stops
                                  // the send.
                                  if (cancelled(cancel)) return;
                                  result.send(ConsolidationScanResult{root, tag, std::move(scan)});
                                });
}

bool run_consolidation_pressure_job(const fs::path& root, std::uint64_t tag, JobCancel cancel,
                                    Sender<ConsolidationPressureResult> result, QuietPointGate& gate) {
  return start_brain_job_thread(
      "consolidation pressure", [root, tag, cancel, result = std::move(result), &gate]() mutable {
        const std::optional<QuietGatePass> pass = gate.enter(cancel);
        if (!pass || cancelled(cancel)) return;
        // Costs the same full drive as the scan job, then keeps just the yes or no.
        const bool pressure = consolidation_pressure(drive_memory_consolidation(root));
        if (cancelled(cancel)) return;
        result.send(ConsolidationPressureResult{tag, pressure});
      });
}

bool maintenance_run_wanted(const fs::path& root) {
  const MaintenanceQueue queue = load_maintenance_queue(root);
  // One live job settles the answer, so the tidy check runs only when the queue has none.
  for (const MaintenanceJob& job : queue.jobs) {
    if (is_live(job.status)) return true;
  }
  return maintenance_tidy_due(root);
}

bool run_maintenance_job(const fs::path& root, bool enabled,
                         std::function<void(std::optional<MaintenanceRunOutcome>)> store,
                         std::shared_ptr<Waker> waker) {
  return start_brain_job_thread("maintenance", [root, enabled, store = std::move(store), waker] {
    std::optional<MaintenanceRunOutcome> outcome;
    try {
      if (maintenance_run_wanted(root)) {
        MaintenanceOptions options;
        options.enabled = enabled;
        options.model_available = maintenance_provider_configured();
        outcome = run_brain_maintenance(root, options);
      }
    } catch (const std::exception& e) {
      MaintenanceRunOutcome failed;
      failed.error = e.what();
      outcome = std::move(failed);
    } catch (...) {
      // The slot must still be answered, or the pump waits for it forever.
      MaintenanceRunOutcome failed;
      failed.error = "maintenance failed";
      outcome = std::move(failed);
    }
    // A failed run counts as ran, since its outcome carries the error. Taken before the move so as
    // not to rest on a moved-from value.
    const bool ran = outcome.has_value();
    if (store) store(std::move(outcome));
    // Asked for after `store` returns, so the repaint can find the outcome in place.
    if (ran && waker) waker->request_repaint();
  });
}

}  // namespace mossvane
