// Runs a companion job that delivers its one result through a OneShot, on
// the calling thread, as the job's own thread would.
//
// Threads: any.
#pragma once

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "base/oneshot.hpp"
#include "counting_waker.hpp"

namespace mossvane::testing {

// `job` receives the result slot; the result must be there when it returns.
// With `repaints`, stores how many repaints the delivery asked for.
template <class T, class Job>
T run_job(Job job, int* repaints = nullptr) {
  auto waker = std::make_shared<CountingWaker>();
  auto slot = std::make_shared<OneShot<T>>(waker);
  job(slot);
  auto value = slot->try_take();
  EXPECT_TRUE(value.has_value());
  if (repaints) *repaints = waker->repaints.load();
  return std::move(*value);
}

}  // namespace mossvane::testing
