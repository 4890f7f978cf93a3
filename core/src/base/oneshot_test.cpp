/*
 * Checks that a one-shot slot accepts one value, hands it out once and wakes its waker once, both
 * on a single thread and when eight threads race to set it.
 */
#include "base/oneshot.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "counting_waker.hpp"

namespace mossvane {
namespace {

using testing::CountingWaker;

TEST(OneShot, SetOnceTakeOnce) {
  auto waker = std::make_shared<CountingWaker>();
  auto slot = make_oneshot<std::string>(waker);
  EXPECT_FALSE(slot->try_take().has_value());
  EXPECT_FALSE(slot->is_set());
  EXPECT_TRUE(slot->set("first"));
  EXPECT_FALSE(slot->set("second")) << "the first result wins";
  EXPECT_TRUE(slot->is_set());
  EXPECT_FALSE(slot->is_taken());
  EXPECT_EQ(slot->try_take(), std::optional<std::string>("first"));
  EXPECT_TRUE(slot->is_taken());
  EXPECT_FALSE(slot->try_take().has_value());
  EXPECT_FALSE(slot->set("late")) << "a spent slot stays spent";
  // The two refused sets, one before the take and one after it, add no repaint.
  EXPECT_EQ(waker->repaints.load(), 1);
}

TEST(OneShot, WorksWithoutAWakerAndWithMoveOnlyValues) {
  OneShot<std::unique_ptr<int>> slot;
  EXPECT_TRUE(slot.set(std::make_unique<int>(3)));
  auto v = slot.try_take();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(**v, 3);
}

TEST(OneShot, RacingWorkersDeliverExactlyOneValue) {
  auto waker = std::make_shared<CountingWaker>();
  auto slot = make_oneshot<int>(waker);
  std::atomic<int> winners{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    // The slot is captured by copy, while winners is captured by reference and so needs the joins
    // below before it goes out of scope.
    workers.emplace_back([slot, i, &winners] {
      if (slot->set(i)) winners.fetch_add(1);
    });
  }
  int taken = 0;
  // Polls while workers may still be calling set, so late ones can meet a slot already spent.
  while (taken == 0) {
    if (slot->try_take()) ++taken;
  }
  for (auto& w : workers) w.join();
  EXPECT_FALSE(slot->try_take().has_value());
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(waker->repaints.load(), 1);
}

}  // namespace
}  // namespace mossvane
