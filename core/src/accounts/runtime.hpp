// The agent runtime: the process's workers for run starts, sign-ins and
// model-list refreshes, plus a separate pool for blocking jobs (tool bodies,
// prompt builds, a sign-in's loopback listener), and the repaint request
// that lets core code wake the interface without knowing it.
//
// Both pools grow on demand: a task that waits (for a network reply, for a
// blocking job it started, for a lock) holds its thread, so a fixed pool
// could deadlock when more tasks wait than there are threads. A thread that
// runs out of work ends at once unless it is one of the few kept idle, and
// those retire after a while. Every task receives the runtime's stop token, which
// `shutdown()` (and the destructor) requests before joining the threads;
// long work checks it (a run start ties it to the run's cancel flag). The
// wait for running jobs is bounded: a job still running after the grace is
// left to finish on its own thread, which keeps its pool alive, so closing
// the program never hangs on one stuck job.
//
// Threads: every method may be called from any thread, including from a
// task of the runtime itself (except `shutdown()`, which must not be called
// from a runtime thread). Exceptions thrown by a task never leave it: a
// handle reports them as an error ("job panicked: ..."); a task posted with
// `spawn` logs nothing and just ends.
//
// Failures: `spawn` and friends return false or an invalid handle after
// shutdown; a handle of a job dropped at shutdown reports "job cancelled".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.hpp"
#include "base/waker.hpp"

namespace mossvane {

namespace runtime_detail {

template <class T>
struct JoinState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Result<T>> outcome;

  void set(Result<T> r) {
    {
      std::lock_guard lock(mu);
      if (outcome) return;
      outcome.emplace(std::move(r));
    }
    cv.notify_all();
  }
};

std::string panic_text(std::exception_ptr e);

class ElasticPool;

}  // namespace runtime_detail

// The outcome of one job: wait for it, or look whether it has finished.
// Copyable; every copy sees the same outcome.
template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<runtime_detail::JoinState<T>> s) : state_(std::move(s)) {}

  bool valid() const { return state_ != nullptr; }

  bool is_finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mu);
    return state_->outcome.has_value();
  }

  // Waits for the job and returns its result (a copy, so several waiters may
  // join one handle).
  Result<T> join() const {
    if (!state_) return make_error(std::errc::operation_canceled, "job cancelled");
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->outcome.has_value(); });
    return *state_->outcome;
  }

  // Waits at most `timeout`; none while the job still runs.
  std::optional<Result<T>> join_for(std::chrono::milliseconds timeout) const {
    if (!state_) return Result<T>(make_error(std::errc::operation_canceled, "job cancelled"));
    std::unique_lock lock(state_->mu);
    if (!state_->cv.wait_for(lock, timeout, [&] { return state_->outcome.has_value(); })) return std::nullopt;
    return *state_->outcome;
  }

 private:
  std::shared_ptr<runtime_detail::JoinState<T>> state_;
};

class AgentRuntime {
 public:
  struct Options {
    // Upper bounds on threads; reaching one queues further work.
    std::size_t max_task_threads = 256;
    std::size_t max_blocking_threads = 512;
    // How long an idle thread waits for work before it ends.
    std::chrono::milliseconds idle_keep{10'000};
    // How many idle threads each pool keeps waiting that long; a thread that
    // runs out of work while this many already wait ends at once, so a
    // burst of jobs leaves no crowd of threads waiting on nothing.
    std::size_t max_idle_threads = 2;
    // Repaint requests go here; null means nobody is drawing.
    std::shared_ptr<Waker> waker;
  };

  using Task = std::function<void(std::stop_token)>;

  AgentRuntime();
  explicit AgentRuntime(Options options);
  ~AgentRuntime();
  AgentRuntime(const AgentRuntime&) = delete;
  AgentRuntime& operator=(const AgentRuntime&) = delete;

  // Runs `task` on a worker. False after shutdown (the task is dropped).
  bool spawn(Task task);

  // Runs `f` (taking a std::stop_token, returning a value or void) on a
  // worker and hands back its outcome.
  template <class F>
  auto spawn_with_handle(F f) -> JoinHandle<std::invoke_result_t<F&, std::stop_token>> {
    return submit_with_handle(false, std::move(f));
  }

  // Runs `f` on the pool for blocking work; a task waits for it through the
  // handle without blocking other tasks' threads.
  template <class F>
  auto spawn_blocking(F f) -> JoinHandle<std::invoke_result_t<F&, std::stop_token>> {
    return submit_with_handle(true, std::move(f));
  }

  // Asks the interface for a frame (thread-safe, never blocks).
  void request_repaint() const { waker_->request_repaint(); }
  Waker& waker() const { return *waker_; }
  std::shared_ptr<Waker> shared_waker() const { return waker_; }

  std::stop_token stop_token() const { return stop_.get_token(); }

  // How long `shutdown()` waits for running jobs by default.
  static constexpr std::chrono::milliseconds kShutdownGrace{5'000};

  // Requests stop, drops queued jobs that have not started, and waits for
  // the running ones, at most `grace`. True when every job ended; false
  // when some were still running and were left to finish on their own (they
  // must not use the runtime any more). Idempotent.
  bool shutdown(std::chrono::milliseconds grace = kShutdownGrace);

 private:
  struct Job {
    std::function<void(std::stop_token)> run;
    std::function<void()> drop;  // called instead of run when never started
  };
  bool submit(bool blocking, Job job);

  template <class F>
  auto submit_with_handle(bool blocking, F f) -> JoinHandle<std::invoke_result_t<F&, std::stop_token>> {
    using T = std::invoke_result_t<F&, std::stop_token>;
    auto state = std::make_shared<runtime_detail::JoinState<T>>();
    Job job;
    // Held by pointer so move-only callables fit in std::function.
    auto fn = std::make_shared<F>(std::move(f));
    job.run = [state, fn](std::stop_token st) {
      try {
        if constexpr (std::is_void_v<T>) {
          (*fn)(st);
          state->set(Result<void>());
        } else {
          state->set(Result<T>((*fn)(st)));
        }
      } catch (...) {
        state->set(make_error(std::errc::operation_canceled,
                              "job panicked: " + runtime_detail::panic_text(std::current_exception())));
      }
    };
    job.drop = [state] { state->set(make_error(std::errc::operation_canceled, "job cancelled")); };
    if (!submit(blocking, std::move(job))) return JoinHandle<T>();
    return JoinHandle<T>(std::move(state));
  }

  std::shared_ptr<Waker> waker_;
  std::stop_source stop_;
  // Shared with their own threads, so a job left running past the grace
  // still finds its pool.
  std::shared_ptr<runtime_detail::ElasticPool> tasks_;
  std::shared_ptr<runtime_detail::ElasticPool> blocking_;
  std::mutex shutdown_mu_;
  bool all_ended_ = true;
  bool shut_down_ = false;
};

// Sleeps `duration` unless `stop` is requested first; returns false when it
// was woken by the stop request.
bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop);

}  // namespace mossvane
