// The queue of job results the interface thread applies each frame. A worker
// finishes its work off the interface thread and posts a closure that
// applies the result to panel state; the frame's logic pass calls `drain`,
// which swaps the batch out under the lock and runs it after unlocking (so
// posting never waits on a running closure, and a closure may post again:
// that one runs in the next drain). Each post asks the `Waker` for a frame.
// `post` may be called from any thread; `drain` from the interface thread
// only. A closure that throws is caught and logged ("[mossvane] "), and the
// rest of the batch still runs. Nothing here throws.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/waker.hpp"

namespace mossvane {

class JobQueue {
 public:
  explicit JobQueue(std::shared_ptr<Waker> waker = nullptr);
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Queues `apply` for the next drain and requests a repaint. An empty
  // function is ignored.
  void post(std::function<void()> apply) noexcept;

  // Runs every closure queued before the call, in posting order. Returns
  // how many ran (including those that threw).
  std::size_t drain() noexcept;

  // Closures waiting for the next drain.
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  std::shared_ptr<Waker> waker_;
};

}  // namespace mossvane
