/*
 * Checks the activity instant against a clock set by hand, so expected times are plain arithmetic
 * and not measured delays. The cases go from an instance that was never noted, through the hold
 * and its end, to late and concurrent notes. The last case uses the process-wide instance and the
 * interface clock instead.
 */
#include "base/activity.hpp"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

class FakeClock final : public InterfaceClock {
 public:
  double now_seconds() const override { return now.load(); }
  // Atomic because the concurrent test advances it from several threads while note() reads it.
  std::atomic<double> now{0.0};
};

TEST(OperatorActivity, NeverNotedMeansIdleForever) {
  FakeClock clock;
  clock.now = 50.0;
  OperatorActivity a(clock);
  EXPECT_TRUE(std::isinf(a.seconds_since()));
  EXPECT_FALSE(a.active_within(1e9));
  EXPECT_EQ(a.quiet_until_ms(), 0u);
  EXPECT_FALSE(a.holding_background_jobs());
}

TEST(OperatorActivity, TracksTheLastNoteOnTheClock) {
  FakeClock clock;
  clock.now = 10.0;
  OperatorActivity a(clock);
  a.note();
  EXPECT_DOUBLE_EQ(a.seconds_since(), 0.0);
  EXPECT_EQ(a.quiet_until_ms(), 10180u);
  EXPECT_TRUE(a.holding_background_jobs());

  clock.now = 10.179;
  EXPECT_TRUE(a.holding_background_jobs());
  // The hold compares strictly: 10180 < 10180 is false, so jobs are released at the very
  // millisecond the hold ends.
  clock.now = 10.180;
  EXPECT_FALSE(a.holding_background_jobs()) << "held for 180 ms, not longer";

  clock.now = 12.5;
  EXPECT_NEAR(a.seconds_since(), 2.5, 1e-6);
  EXPECT_TRUE(a.active_within(3.0));
  EXPECT_FALSE(a.active_within(2.0));
}

TEST(OperatorActivity, NeverMovesBackwards) {
  FakeClock clock;
  OperatorActivity a(clock);
  clock.now = 20.0;
  a.note();
  // The stamp for 5.0 s is below the stored one, so note() leaves its loop without writing.
  clock.now = 5.0;  // a note computed from an older reading arrives late
  a.note();
  EXPECT_EQ(a.quiet_until_ms(), 20180u);
}

TEST(OperatorActivity, ConcurrentNotesKeepTheLatest) {
  FakeClock clock;
  OperatorActivity a(clock);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (int i = 0; i < 1000; ++i) {
        // All threads share one instance; the clock moves forward only.
        double seen = clock.now.load();
        const double want = t * 1000.0 + i;
        while (seen < want && !clock.now.compare_exchange_weak(seen, want)) {
        }
        a.note();
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  // The largest t * 1000 + i is 7999, and the thread that reaches it notes afterwards, so the
  // result must be 7999000 + 180.
  EXPECT_EQ(a.quiet_until_ms(), static_cast<std::uint64_t>(clock.now.load() * 1000) + 180);
}

TEST(OperatorActivity, ProcessWideInstanceUsesTheInterfaceClock) {
  note_operator_activity();
  EXPECT_TRUE(operator_active_within(60.0));
  EXPECT_LT(seconds_since_operator_activity(), 60.0);
  EXPECT_GE(operator_activity().quiet_until_ms(), uptime_ms());
}

}  // namespace
}  // namespace mossvane
