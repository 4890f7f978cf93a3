// The background brain jobs through which the window drives brain work, and
// the gate that keeps them from competing with the operator.
//
// - The quiet-point gate: jobs started by panels (graph refresh,
//   consolidation scan, consolidation pressure) wait until the operator has
//   been idle past the operator-activity instant's quiet point and run at
//   most two at a time; a job cancelled while it waits leaves without a
//   result and without taking a place.
// - The first-open gate is the open-jobs count (brain/open_jobs.hpp): the
//   index warm-up waits for it, at most `kFirstOpenWarmWait`, so a slow scan
//   never holds a prompt build for long.
//
// Every job runs on a fresh detached thread and reports through a channel or
// a callback; the starting function returns false (with a log line) when the
// thread cannot be started, and nothing is sent then.
//
// Threads: start from any thread; the work runs on the job's own thread.
// Failures: jobs report nothing but their result; see each job.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/activity.hpp"
#include "base/channel.hpp"
#include "base/waker.hpp"
#include "brain/consolidate.hpp"
#include "brain/graph_snapshot.hpp"
#include "brain/maintenance_runner.hpp"

namespace mossvane {

// Set by the starting panel when it no longer wants the result.
using JobCancel = std::shared_ptr<std::atomic<bool>>;
JobCancel make_job_cancel();

inline constexpr std::size_t kBrainJobsAtOnce = 2;
inline constexpr std::chrono::milliseconds kQuietGatePoll{12};
// How long an index warm-up waits for first-open scans before it opens the
// index anyway.
inline constexpr std::chrono::milliseconds kFirstOpenWarmWait{10'000};

class QuietPointGate;

// One of the gate's places, held by a job past the gate; given back when
// destroyed, on every path out of the job.
class QuietGatePass {
 public:
  QuietGatePass(QuietGatePass&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
  QuietGatePass& operator=(QuietGatePass&&) = delete;
  QuietGatePass(const QuietGatePass&) = delete;
  QuietGatePass& operator=(const QuietGatePass&) = delete;
  ~QuietGatePass();

 private:
  friend class QuietPointGate;
  explicit QuietGatePass(QuietPointGate* gate) : gate_(gate) {}
  QuietPointGate* gate_;
};

class QuietPointGate {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  // `sleep` waits between polls (the default: the thread sleeps).
  QuietPointGate(const OperatorActivity& activity, const InterfaceClock& clock, Sleep sleep = {});
  QuietPointGate(const QuietPointGate&) = delete;
  QuietPointGate& operator=(const QuietPointGate&) = delete;

  // Polls every 12 ms until the clock has reached the quiet point and one of
  // the two places is free; none when `cancel` was set first (no place is
  // taken then).
  std::optional<QuietGatePass> enter(const JobCancel& cancel);
  std::uint64_t running() const { return running_.load(); }

 private:
  friend class QuietGatePass;
  std::uint64_t now_ms() const;

  const OperatorActivity& activity_;
  const InterfaceClock& clock_;
  Sleep sleep_;
  std::atomic<std::uint64_t> running_{0};
};

// The process's gate, over `operator_activity()` and `interface_clock()`.
QuietPointGate& brain_job_gate();

// ---- the index warm-up -------------------------------------------------------

// Opens (and so refreshes) the workspace's recall index and drops it, after
// waiting for running first-open scans at most `wait`. `open` opens the
// index (null: `open_brain_index`). Runs on the caller's thread; the prompt
// build calls it on a thread of its own. Never throws.
void run_index_warmup_job(const std::filesystem::path& root,
                          const std::function<void(const std::filesystem::path&)>& open = nullptr,
                          std::chrono::milliseconds wait = kFirstOpenWarmWait);

// ---- panel jobs --------------------------------------------------------------

struct GraphRefreshResult {
  std::filesystem::path workspace;
  std::uint64_t tag = 0;
  BrainGraphSnapshot snapshot;
};

struct ConsolidationScanResult {
  std::filesystem::path workspace;
  std::uint64_t tag = 0;
  ConsolidationScan scan;
};

struct ConsolidationPressureResult {
  std::uint64_t tag = 0;
  bool pressure = false;
};

// Shares every approved team-brain proposal through git and pushes; the
// summary text, or "Share failed: " and the error. On the caller's thread.
std::string team_publish_message(const std::filesystem::path& root);
// The same on a thread of its own, sending the text.
bool run_team_publish_job(const std::filesystem::path& root, Sender<std::string> result);

// After the gate: the derived-edge refresh, then the brain graph snapshot;
// nothing when cancelled before either is sent.
bool run_graph_refresh_job(const std::filesystem::path& root, std::uint64_t tag, JobCancel cancel,
                           Sender<GraphRefreshResult> result, QuietPointGate& gate = brain_job_gate());

// After the gate: the consolidation scan report.
bool run_consolidation_scan_job(const std::filesystem::path& root, std::uint64_t tag, JobCancel cancel,
                                Sender<ConsolidationScanResult> result,
                                QuietPointGate& gate = brain_job_gate());

// After the gate: whether enough consolidation work has built up to mention
// it (`consolidation_pressure`).
bool run_consolidation_pressure_job(const std::filesystem::path& root, std::uint64_t tag, JobCancel cancel,
                                    Sender<ConsolidationPressureResult> result,
                                    QuietPointGate& gate = brain_job_gate());

// ---- maintenance -------------------------------------------------------------

// Whether a maintenance run is wanted now: a live job in the queue, or a tidy
// due. Reads the brain files, so never on the interface thread.
bool maintenance_run_wanted(const std::filesystem::path& root);

// On its thread: when a run is wanted, one maintenance run (with the model
// when a maintenance provider is configured) handed to `store`, then a
// repaint; when none is wanted, `store` gets none. `store` is called once
// whenever the thread started.
bool run_maintenance_job(const std::filesystem::path& root, bool enabled,
                         std::function<void(std::optional<MaintenanceRunOutcome>)> store,
                         std::shared_ptr<Waker> waker);

// The thread start the jobs share: false, with a log line naming `what`,
// when the thread could not be started (the body is dropped unrun).
bool start_brain_job_thread(const char* what, std::function<void()> body);

}  // namespace mossvane
