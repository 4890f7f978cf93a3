#include "accounts/runtime.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <list>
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

// Threads that start when work arrives and nobody is idle, and end after
// `idle_keep` without work.
class ElasticPool {
 public:
  using Run = std::function<void(std::stop_token)>;
  struct Item {
    Run run;
    std::function<void()> drop;
  };

  ElasticPool(std::string os_name, std::size_t max_threads, std::chrono::milliseconds idle_keep,
              std::stop_token stop)
      : os_name_(std::move(os_name)), max_threads_(max_threads), idle_keep_(idle_keep), stop_(stop) {}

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
      *it = std::thread([this, it] { work(it); });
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

  // Waits for the running jobs (after `close`).
  void join() {
    std::list<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.splice(workers.end(), workers_);
      retired_.clear();
    }
    for (auto& t : workers) {
      if (t.joinable()) t.join();
    }
  }

  void shutdown() {
    close();
    join();
  }

 private:
  void work(std::list<std::thread>::iterator self) {
    pthread_setname_np(pthread_self(), os_name_.c_str());
    std::unique_lock lock(mu_);
    while (true) {
      ++idle_;
      const bool woke = cv_.wait_for(lock, idle_keep_, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) {
        if (stopping_ || !woke) {
          --live_;
          if (!stopping_) retired_.push_back(self);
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
  const std::stop_token stop_;

  std::mutex mu_;
  std::condition_variable cv_;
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
  tasks_ = std::make_unique<runtime_detail::ElasticPool>(
      "mv-agent", std::max<std::size_t>(1, options.max_task_threads), options.idle_keep, stop_.get_token());
  blocking_ = std::make_unique<runtime_detail::ElasticPool>(
      "mv-blocking", std::max<std::size_t>(1, options.max_blocking_threads), options.idle_keep,
      stop_.get_token());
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

void AgentRuntime::shutdown() {
  // Close both pools before stopping anything, so a job that ends on the
  // stop request cannot pick up queued work; dropped jobs report
  // "cancelled" to any task waiting on them.
  tasks_->close();
  blocking_->close();
  stop_.request_stop();
  tasks_->join();
  blocking_->join();
}

bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace mossvane
