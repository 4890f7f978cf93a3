/*
 * Runs the brain's capture passes on detached threads and gives the compaction a function that
 * asks the maintenance model for a summary. A capture goes ahead only when sleep memory is on and
 * a model is configured; it is then counted in one shared state, runs its pass on data of its own
 * and takes itself off the count. Waiters sleep on that count, and a stop flag beside it bars new
 * threads and mutes the running ones. At shutdown the wait comes before the stop, so a capture
 * that ends in time still gets its notice out.
 */
#include "run/maintenance_service.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "base/cancel_watch.hpp"
#include "base/log.hpp"
#include "base/thread_name.hpp"
#include "brain/maintenance.hpp"
#include "remote/remote_event.hpp"

namespace mossvane {

namespace {

// The live capture threads; never destroyed, so a thread still running
// while the process exits finds it in place.
struct CaptureThreads {
  std::mutex mutex;
  std::condition_variable idle;
  // Guarded by `mutex`; raised before the thread is created, so a capture counts from the moment
  // its starter returns.
  std::size_t live = 0;
  // Atomic because the notice callbacks read it without taking `mutex`.
  std::atomic<bool> stopped{false};
};

CaptureThreads& capture_threads() {
  static CaptureThreads* threads = new CaptureThreads;
  return *threads;
}

// The capture passes need a model; without one no thread is started.
bool capture_possible() { return !sleep_memory_disabled() && maintenance_provider_configured(); }

// The flag is read at each notice, not when the callback is made, so a stop also silences a pass
// that is already under way. A null sink drops the text.
std::function<void(const std::string&)> notice_through(std::shared_ptr<RunEventSink> sink) {
  return [sink = std::move(sink)](const std::string& text) {
    if (sink && !capture_threads().stopped.load()) sink->emit(remote_event::Notice{text});
  };
}

// Starts `body` on a detached thread; a thread that cannot start is
// skipped with a log line.
void start_detached(const char* name, std::function<void()> body) {
  CaptureThreads& threads = capture_threads();
  {
    std::lock_guard lock(threads.mutex);
    // Checked under the lock that `stop_run_captures` takes as well: once that has returned, no
    // further capture can slip in and be counted.
    if (threads.stopped.load()) return;
    ++threads.live;
  }
  auto done = [&threads] {
    std::lock_guard lock(threads.mutex);
    --threads.live;
    threads.idle.notify_all();
  };
  try {
    // `done` is copied into the thread, not moved, because the handler below needs it when the
    // thread cannot be created.
    std::thread([name, body = std::move(body), done] {
      set_current_thread_name(name);
      try {
        body();
      } catch (...) {
        // The passes are silent; nothing may escape the thread.
      }
      done();
    }).detach();
  } catch (const std::exception& e) {
    // The thread never ran and will not call `done` itself; without this call the count would stay
    // above zero and later waits would use up their whole limit.
    done();
    logf(LogPrefix::Mossvane, "{} skipped: its thread could not start ({})", name, e.what());
  }
}

}  // namespace

std::size_t live_run_captures() {
  CaptureThreads& threads = capture_threads();
  std::lock_guard lock(threads.mutex);
  return threads.live;
}

bool wait_for_run_captures(std::chrono::milliseconds limit) {
  CaptureThreads& threads = capture_threads();
  std::unique_lock lock(threads.mutex);
  // Returns at once when nothing runs; after a timeout the result is still the state of the count
  // at that moment.
  return threads.idle.wait_for(lock, limit, [&] { return threads.live == 0; });
}

void stop_run_captures() {
  CaptureThreads& threads = capture_threads();
  std::lock_guard lock(threads.mutex);
  threads.stopped.store(true);
}

void finish_run_captures(std::chrono::milliseconds limit) {
  if (!wait_for_run_captures(limit)) {
    logf(LogPrefix::Mossvane, "{} brain capture(s) still running at exit; their notices are dropped",
         live_run_captures());
  }
  stop_run_captures();
}

ConversationSummariser BrainRunMaintenance::summariser(const ToolContext& context) {
  // An empty function tests false, which is how a caller sees that there is no summariser.
  if (!maintenance_provider_configured()) return {};
  // Takes only the cancel flag's handle, so the function does not need `context` to outlive this
  // call.
  return
      [cancel = context.cancel_flag](std::string_view system, std::string_view user) -> Result<std::string> {
        const CancelWatch watch(cancel);
        auto reply = maintenance_chat(system, user, watch.token());
        if (!reply) return fail_text("the maintenance model gave no summary");
        return std::move(*reply);
      };
}

void BrainRunMaintenance::compaction_capture(const ToolContext& context, std::string transcript,
                                             std::shared_ptr<RunEventSink> sink) {
  if (!capture_possible()) return;
  std::optional<std::string> recent;
  // An empty transcript is passed on as no recent context at all, not as an empty one.
  if (!transcript.empty()) recent = std::move(transcript);
  // `mutable` lets the body move `recent` out of the closure, which is fine because the body runs
  // once.
  start_detached("brain-sleep", [root = state_root(context), recent = std::move(recent),
                                 notice = notice_through(std::move(sink))]() mutable {
    sleep_rewrite_and_report(root, std::move(recent), notice);
  });
}

void BrainRunMaintenance::run_end_capture(const ToolContext& context, std::string transcript,
                                          std::shared_ptr<RunEventSink> sink) {
  if (!capture_possible()) return;
  start_detached("brain-extract", [root = state_root(context), transcript = std::move(transcript),
                                   notice = notice_through(std::move(sink))] {
    extract_run_memories(root, transcript, notice);
  });
}

std::shared_ptr<RunMaintenance> make_brain_run_maintenance() {
  return std::make_shared<BrainRunMaintenance>();
}

}  // namespace mossvane
