/*
 * Takes one queue through its whole life, from blank and padded pushes to a close with an unread
 * text, a refused push and a reopening.
 */
#include "run/steering_queue.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(SteeringQueue, TakesTrimmedTextsAndClosesWithTheUnread) {
  SteeringQueue queue;
  EXPECT_FALSE(queue.has_pending());
  // Blank texts are accepted too, and only left out later.
  EXPECT_TRUE(queue.push("   "));
  EXPECT_FALSE(queue.has_pending());
  EXPECT_TRUE(queue.push("  look at tests \n"));
  EXPECT_TRUE(queue.has_pending());
  EXPECT_EQ(queue.take_texts(), std::vector<std::string>{"look at tests"});
  EXPECT_TRUE(queue.push("late"));
  EXPECT_EQ(queue.close(), std::vector<std::string>{"late"});
  EXPECT_FALSE(queue.push("after the end"));
  EXPECT_TRUE(queue.take_texts().empty());
  queue.reopen();
  EXPECT_TRUE(queue.push("next run"));
}

}  // namespace
}  // namespace mossvane
