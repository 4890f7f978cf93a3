// Waiting in tests for what another thread brings about.
//
// Threads: any.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace mossvane::testing {

// Polls `condition` until it holds; false when it never came within ten
// seconds.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace mossvane::testing
