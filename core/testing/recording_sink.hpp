// A run event sink for tests: keeps every event and lets a test wait for
// one of a kind from another thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "run/run_services.hpp"

namespace mossvane::testing {

// The events of one kind, in order.
template <class T>
std::vector<T> all(const std::vector<RemoteEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (const T* v = e.get_if<T>()) out.push_back(*v);
  }
  return out;
}

class RecordingSink : public RunEventSink {
 public:
  void emit(RemoteEvent event) override {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  std::vector<RemoteEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  template <class T>
  std::vector<T> all() const {
    return testing::all<T>(events());
  }
  // The first event of the kind, waiting up to `timeout` for it.
  template <class T>
  std::optional<T> wait_for(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    std::optional<T> found;
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_) {
        if (const T* v = e.get_if<T>()) {
          found = *v;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RemoteEvent> events_;
};

}  // namespace mossvane::testing
