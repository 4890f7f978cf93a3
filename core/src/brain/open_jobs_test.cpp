/*
 * Checks that waiters sleep until the last ticket is gone and that the counter stops at zero; both
 * tests share the process-wide count, so each must start and end with it at 0.
 */
#include "brain/open_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace mossvane {
namespace {

TEST(OpenJobs, AWaiterWakesWhenTheLastJobEnds) {
  ASSERT_EQ(open_jobs_count(), 0u);
  std::optional<OpenJobTicket> first(std::in_place);
  std::optional<OpenJobTicket> second(std::in_place);
  EXPECT_EQ(open_jobs_count(), 2u);
  EXPECT_FALSE(wait_open_jobs_idle(std::chrono::milliseconds(20)));

  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    wait_open_jobs_idle();
    woke = true;
  });
  first.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(woke.load()) << "one job still runs";
  // A ticket moved into a job thread and dropped there counts once.
  std::thread job([t = std::move(*second)] {});
  // The move cleared this ticket's live flag, so the reset takes nothing away; the job's copy
  // alone brings the count from 1 to 0.
  second.reset();
  job.join();
  waiter.join();
  EXPECT_TRUE(woke.load());
  EXPECT_EQ(open_jobs_count(), 0u);
}

TEST(OpenJobs, TheCountNeverGoesBelowZero) {
  ASSERT_EQ(open_jobs_count(), 0u);
  open_jobs_done();
  EXPECT_EQ(open_jobs_count(), 0u);
  open_jobs_add();
  EXPECT_EQ(open_jobs_count(), 1u);
  open_jobs_done();
  EXPECT_TRUE(wait_open_jobs_idle(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace mossvane
