// For tests: waits until a condition holds, by the clock. Between looks it
// runs `step` (a frame, a drain of finished jobs) and pauses briefly, so
// work on other threads can land. A loaded machine gets the same time as an
// idle one, which a fixed count of short sleeps does not give it.
//
// The test's thread. Returns whether the condition held by the deadline;
// the caller asserts on it.
#pragma once

#include <chrono>
#include <concepts>
#include <thread>

namespace mossvane::testing {

// How long a test waits for work it has started before calling it lost.
inline constexpr std::chrono::milliseconds kEventually = std::chrono::seconds(10);

template <class Done, class Step>
  requires std::invocable<Step&>
bool eventually(Done&& done, Step&& step, std::chrono::milliseconds limit = kEventually,
                std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    step();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

template <class Done>
bool eventually(Done&& done, std::chrono::milliseconds limit = kEventually,
                std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
  return eventually(done, [] {}, limit, pause);
}

}  // namespace mossvane::testing
