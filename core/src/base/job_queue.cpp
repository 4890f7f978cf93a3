/*
 * Passes closures from posting threads to the draining one through a vector guarded by a mutex,
 * which is held only to add, swap or count, never while a closure or the waker runs.
 */
#include "base/job_queue.hpp"

#include <exception>
#include <string>

#include "base/log.hpp"

namespace mossvane {

JobQueue::JobQueue(std::shared_ptr<Waker> waker) : waker_(std::move(waker)) {}

void JobQueue::post(std::function<void()> apply) noexcept {
  // Calling an empty function would throw during the drain.
  if (!apply) return;
  try {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(apply));
  } catch (...) {
    log_line(LogPrefix::Mossvane, "job result dropped: out of memory");
    return;
  }
  if (waker_) {
    try {
      waker_->request_repaint();
    } catch (...) {
      // The closure is queued; any later frame applies it.
    }
  }
}

std::size_t JobQueue::drain() noexcept {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  // The lock is released by now; a closure that posts would otherwise block on the mutex its own
  // thread holds.
  for (auto& apply : batch) {
    try {
      apply();
    } catch (const std::exception& e) {
      logf(LogPrefix::Mossvane, "job result failed: {}", e.what());
    } catch (...) {
      log_line(LogPrefix::Mossvane, "job result failed: unknown exception");
    }
  }
  return batch.size();
}

std::size_t JobQueue::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace mossvane
