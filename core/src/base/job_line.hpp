// File work that must happen one job at a time, in the order it was queued,
// off the caller's thread: a save that a later read of the same file must
// find on disk. A run works through the line on a thread that a `spawn`
// function gives; one run exists at a time. A run that `spawn` refuses, or
// drops without starting it (a pool at its shutdown), works through the line
// on the thread that drops it, so no job is lost. A job that throws is
// logged under the line's name and the jobs after it still run.
//
// Each job carries a `Tag` the owner may drop waiting jobs by (a save that
// a newer one makes pointless).
//
// Threads: any; jobs run on the spawned thread, or the dropping one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/log.hpp"

namespace mossvane {

template <class Tag>
class JobLine : public std::enable_shared_from_this<JobLine<Tag>> {
 public:
  // Starts `run` on a job thread; false when it could not (`run` is then
  // dropped). Empty: jobs run on the posting thread.
  using Spawn = std::function<bool(std::function<void()>)>;

  explicit JobLine(std::string name) : name_(std::move(name)) {}

  // Queues `job` behind every job posted before it.
  void post(std::function<void()> job, Tag tag, const Spawn& spawn) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back({std::move(job), std::move(tag)});
      if (running_) return;
      running_ = true;
    }
    auto run = std::make_shared<Run>(this->shared_from_this());
    if (!spawn) return;  // `run` works through the line as it goes
    (void)spawn([run] {
      run->started = true;
      run->line->work_through();
    });
  }

  // Waits until no job is waiting or running; false when `timeout` passed
  // first.
  bool wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return !running_; });
  }

  // Drops the waiting jobs whose tag `drop` accepts; a running job ends as
  // it would.
  template <class Drop>
  void drop_waiting(Drop&& drop) {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [&](const Entry& e) { return drop(e.tag); });
  }

 private:
  struct Entry {
    std::function<void()> job;
    Tag tag;
  };

  // The line's one run: works through it where it is dropped when nobody
  // started it.
  struct Run {
    explicit Run(std::shared_ptr<JobLine> l) : line(std::move(l)) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
      if (!started) line->work_through();
    }
    std::shared_ptr<JobLine> line;
    bool started = false;
  };

  void work_through() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          running_ = false;
          idle_.notify_all();
          return;
        }
        job = std::move(waiting_.front().job);
        waiting_.pop_front();
      }
      try {
        job();
      } catch (const std::exception& e) {
        logf(LogPrefix::Mossvane, "{}: {}", name_, e.what());
      } catch (...) {
        logf(LogPrefix::Mossvane, "{}: a job failed", name_);
      }
    }
  }

  const std::string name_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<Entry> waiting_;
  bool running_ = false;
};

}  // namespace mossvane
