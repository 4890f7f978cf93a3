// A waker for tests that counts the repaints code asks for: the immediate
// ones, and apart from them the delayed ones (the agent panel's tests check
// that a waiting view asks to be drawn again later).
//
// Threads: any.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/waker.hpp"

namespace mossvane::testing {

class CountingWaker final : public Waker {
 public:
  void request_repaint(std::source_location = {}) override { repaints.fetch_add(1); }
  void request_repaint_after(std::uint32_t, std::source_location = {}) override { delayed.fetch_add(1); }
  std::atomic<int> repaints{0};
  std::atomic<int> delayed{0};
};

}  // namespace mossvane::testing
