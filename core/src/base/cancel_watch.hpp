// A stop token that fires once a shared cancel flag is set. Runs and tool
// calls are cancelled through a flag, while the process spawner and other
// long work stop on a `std::stop_token`; a small thread looks at the flag
// every 20 ms for as long as the watch lives.
//
// Threads: create and drop on one thread; `token()` from any. Nothing fails:
// a null flag gives a token that never fires (and no thread).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace mossvane {

class CancelWatch {
 public:
  explicit CancelWatch(std::shared_ptr<std::atomic<bool>> flag) {
    if (!flag) return;
    watcher_ = std::jthread([this, flag = std::move(flag)](std::stop_token own) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      while (!own.stop_requested()) {
        if (flag->load()) {
          source_.request_stop();
          return;
        }
        wake.wait_for(lock, own, std::chrono::milliseconds(20), [] { return false; });
      }
    });
  }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;

  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::jthread watcher_;  // stopped and joined before `source_` goes
};

}  // namespace mossvane
