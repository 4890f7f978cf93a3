// A waker for tests that counts the immediate repaints core code asks for;
// delayed requests are ignored, since the tests that use it only check that
// a finished piece of work woke the window.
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
  void request_repaint_after(std::uint32_t, std::source_location = {}) override {}
  std::atomic<int> repaints{0};
};

}  // namespace mossvane::testing
