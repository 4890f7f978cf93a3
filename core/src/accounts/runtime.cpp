#include "accounts/runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <optional>
#include <thread>
#include <vector>

namespace mossvane {

namespace runtime_detail {

std::string panic_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Threads that start when work arrives and nobody is idle. A thread out of
// work ends at once when `max_idle` others already wait, and otherwise after
// `idle_keep` without work.
class ElasticPool : public std::enable_shared_from_this<ElasticPool> {
 public:
  using Run = std::function<void(std::stop_token)>;
  struct Item {
    Run run;
    std::function<void()> drop;
  };

  ElasticPool(std::string os_name, std::size_t max_threads, std::chrono::milliseconds idle_keep,
              std::size_t max_idle, std::stop_token stop)
      : os_name_(std::move(os_name)),
        max_threads_(max_threads),
        idle_keep_(idle_keep),
        max_idle_(max_idle),
        stop_(stop) {}

  ~ElasticPool() { shutdown(); }

  bool submit(Item item) {
    std::unique_lock lock(mu_);
    if (stopping_) return false;
    reap_locked();
    queue_.push_back(std::move(item));
    if (queue_.size() > idle_ && live_ < max_threads_) {
      ++live_;
      workers_.emplace_back();
      auto it = std::prev(workers_.end());
      *it = std::thread([self = shared_from_this(), it] { self->work(it); });
    }
    cv_.notify_one();
    return true;
  }

  // Stops taking work and drops what has not started.
  void close() {
    std::deque<Item> dropped;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    cv_.notify_all();
    for (auto& item : dropped) {
      if (item.drop) item.drop();
    }
  }

  // Waits for the running jobs (after `close`) until `deadline` (none: as
  // long as it takes). True when every thread ended; otherwise the threads
  // are detached (each holds the pool) and false is returned.
  bool join(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::list<std::thread> workers;
    bool ended = true;
    {
      std::unique_lock lock(mu_);
      const auto all_ended = [&] { return live_ == 0; };
      if (deadline) {
        ended = ended_cv_.wait_until(lock, *deadline, all_ended);
      } else {
        ended_cv_.wait(lock, all_ended);
      }
      workers.splice(workers.end(), workers_);
      retired_.clear();
    }
    for (auto& t : workers) {
      if (!t.joinable()) continue;
      if (ended) {
        t.join();
      } else {
        t.detach();
      }
    }
    return ended;
  }

  void shutdown() {
    close();
    (void)join(std::nullopt);
  }

 private:
  void work(std::list<std::thread>::iterator self) {
    pthread_setname_np(pthread_self(), os_name_.c_str());
    std::unique_lock lock(mu_);
    while (true) {
      if (queue_.empty() && !stopping_ && idle_ >= max_idle_) {
        retire_locked(self);
        return;
      }
      ++idle_;
      const bool woke = cv_.wait_for(lock, idle_keep_, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) {
        if (stopping_ || !woke) {
          retire_locked(self);
          return;
        }
        continue;
      }
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        item.run(stop_);
      } catch (...) {
        // A task's failure is its own; the thread goes on serving.
      }
      item = Item{};  // release captures before taking the lock again
      lock.lock();
    }
  }

  // Ends the calling thread's service; a thread that ends for want of work
  // is joined by the next submit.
  void retire_locked(std::list<std::thread>::iterator self) {
    --live_;
    if (!stopping_) retired_.push_back(self);
    ended_cv_.notify_all();
  }

  // Joins threads that ended for want of work.
  void reap_locked() {
    for (auto it : retired_) {
      if (it->joinable()) it->join();
      workers_.erase(it);
    }
    retired_.clear();
  }

  const std::string os_name_;
  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_keep_;
  const std::size_t max_idle_;
  const std::stop_token stop_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_cv_;  // a thread ended (`live_` went down)
  std::deque<Item> queue_;
  std::list<std::thread> workers_;
  std::vector<std::list<std::thread>::iterator> retired_;
  std::size_t live_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace runtime_detail

AgentRuntime::AgentRuntime() : AgentRuntime(Options{}) {}

AgentRuntime::AgentRuntime(Options options) {
  waker_ = options.waker ? options.waker : std::make_shared<NullWaker>();
  tasks_ = std::make_shared<runtime_detail::ElasticPool>(
      "mv-agent", std::max<std::size_t>(1, options.max_task_threads), options.idle_keep,
      options.max_idle_threads, stop_.get_token());
  blocking_ = std::make_shared<runtime_detail::ElasticPool>(
      "mv-blocking", std::max<std::size_t>(1, options.max_blocking_threads), options.idle_keep,
      options.max_idle_threads, stop_.get_token());
}

AgentRuntime::~AgentRuntime() { shutdown(); }

bool AgentRuntime::spawn(Task task) {
  Job job;
  job.run = std::move(task);
  return submit(false, std::move(job));
}

bool AgentRuntime::submit(bool blocking, Job job) {
  runtime_detail::ElasticPool::Item item{std::move(job.run), std::move(job.drop)};
  return (blocking ? blocking_ : tasks_)->submit(std::move(item));
}

bool AgentRuntime::shutdown(std::chrono::milliseconds grace) {
  std::lock_guard lock(shutdown_mu_);
  if (shut_down_) return all_ended_;
  shut_down_ = true;
  // Close both pools before stopping anything, so a job that ends on the
  // stop request cannot pick up queued work; dropped jobs report
  // "cancelled" to any task waiting on them.
  tasks_->close();
  blocking_->close();
  stop_.request_stop();
  // A grace too long to add to the clock means no limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (grace < std::chrono::hours(24 * 365)) deadline = std::chrono::steady_clock::now() + grace;
  const bool tasks_ended = tasks_->join(deadline);
  const bool blocking_ended = blocking_->join(deadline);
  all_ended_ = tasks_ended && blocking_ended;
  return all_ended_;
}

bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace mossvane
