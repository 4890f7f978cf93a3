/*
 * Checks posting order, repaint requests, closures that throw, posts made during a drain, and
 * several threads posting at once. Results are plain variables without locks, since closures
 * change them only on the thread that calls `drain`.
 */
#include "base/job_queue.hpp"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "counting_waker.hpp"

namespace mossvane {
namespace {

using testing::CountingWaker;

TEST(JobQueue, RunsPostedClosuresOnDrainInOrder) {
  auto waker = std::make_shared<CountingWaker>();
  JobQueue q(waker);
  std::vector<int> applied;  // interface-thread state: touched only in drain
  for (int i = 0; i < 3; ++i) q.post([&applied, i] { applied.push_back(i); });
  // Adds neither a pending closure nor a repaint, so both counts below stay at 3.
  q.post({});
  EXPECT_TRUE(applied.empty()) << "nothing runs before the frame drains";
  EXPECT_EQ(q.pending(), 3u);
  EXPECT_EQ(waker->repaints.load(), 3) << "each post asks for a frame";
  EXPECT_EQ(q.drain(), 3u);
  EXPECT_EQ(applied, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(q.drain(), 0u);
}

TEST(JobQueue, AThrowingClosureIsLoggedAndTheRestStillRun) {
  std::vector<std::string> lines;
  ScopedLogSink sink([&](std::string_view l) { lines.emplace_back(l); });
  JobQueue q;
  int ran = 0;
  q.post([&] { ++ran; });
  q.post([] { throw std::runtime_error("clone result had no path"); });
  q.post([] { throw 42; });
  q.post([&] { ++ran; });
  // All four count as run, though only two reach their increment.
  EXPECT_EQ(q.drain(), 4u);
  EXPECT_EQ(ran, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[mossvane] job result failed: clone result had no path");
  EXPECT_EQ(lines[1], "[mossvane] job result failed: unknown exception");
}

TEST(JobQueue, APostFromInsideADrainRunsInTheNextDrain) {
  JobQueue q;
  int second = 0;
  // The inner closure lands in the queue after the batch was swapped out, so the first drain
  // returns 1 and leaves it waiting.
  q.post([&] { q.post([&] { ++second; }); });
  EXPECT_EQ(q.drain(), 1u);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(q.drain(), 1u);
  EXPECT_EQ(second, 1);
}

TEST(JobQueue, WorkersPostWhileTheFrameDrains) {
  auto waker = std::make_shared<CountingWaker>();
  JobQueue q(waker);
  constexpr int kWorkers = 4, kEach = 2000;
  long sum = 0;  // only the draining thread writes it
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&q, &sum] {
      // Workers only pass on the reference to `sum`; the addition happens in the drain.
      for (int i = 1; i <= kEach; ++i) q.post([&sum, i] { sum += i; });
    });
  }
  std::size_t ran = 0;
  while (ran < static_cast<std::size_t>(kWorkers * kEach)) ran += q.drain();
  for (auto& t : workers) t.join();
  EXPECT_EQ(q.drain(), 0u);
  // Each worker adds 1 to 2000, which is 2,001,000, so four give 8,004,000. A lost or repeated
  // closure would change the sum.
  EXPECT_EQ(sum, static_cast<long>(kWorkers) * kEach * (kEach + 1) / 2);
  EXPECT_EQ(waker->repaints.load(), kWorkers * kEach);
}

}  // namespace
}  // namespace mossvane
