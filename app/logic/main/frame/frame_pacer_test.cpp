#include "main/frame/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

// Draws frames while the pacer wants them; returns how many.
int drain(FramePacer& pacer) {
  int frames = 0;
  while (pacer.frame_due() && frames < 100) {
    pacer.frame_drawn();
    ++frames;
  }
  return frames;
}

TEST(FramePacer, FirstFrameThenSleepsUntilSomethingHappens) {
  FramePacer pacer;
  EXPECT_EQ(drain(pacer), 1);
  EXPECT_EQ(pacer.wait_timeout_ms(std::nullopt, 1000), -1);
}

TEST(FramePacer, InputBuysSettleFramesAndWakeOnlyOne) {
  FramePacer pacer;
  drain(pacer);
  pacer.input();
  EXPECT_EQ(pacer.wait_timeout_ms(std::nullopt, 0), 0);
  EXPECT_EQ(drain(pacer), 1 + FramePacer::kSettleFrames);
  pacer.wake();
  EXPECT_EQ(drain(pacer), 1);
  // Input in the middle of settling starts the settling over.
  pacer.input();
  pacer.frame_drawn();
  pacer.frame_drawn();
  pacer.input();
  EXPECT_EQ(drain(pacer), 1 + FramePacer::kSettleFrames);
}

// Draws frames while the pacer wants them; the first `moving` of them move
// the layout. Returns how many were drawn.
int drain_moving(FramePacer& pacer, int moving) {
  int frames = 0;
  while (pacer.frame_due() && frames < 100) {
    pacer.frame_drawn();
    if (frames < moving) pacer.layout_moved();
    ++frames;
  }
  return frames;
}

TEST(FramePacer, AMovedLayoutBuysAFrameUntilItStandsStill) {
  FramePacer pacer;
  drain(pacer);
  // A job's result resizes a dialog: measured in the woken frame, placed in
  // the next, which moves nothing more.
  pacer.wake();
  EXPECT_EQ(drain_moving(pacer, 1), 2);
  pacer.wake();
  EXPECT_EQ(drain_moving(pacer, 2), 3);
  // After input the settling frames still follow.
  pacer.input();
  EXPECT_EQ(drain_moving(pacer, 1), 2 + FramePacer::kSettleFrames);
  // A layout that moves in every frame stops asking after a bounded run...
  pacer.wake();
  EXPECT_EQ(drain_moving(pacer, 100), 1 + FramePacer::kLayoutFrames);
  EXPECT_EQ(pacer.wait_timeout_ms(std::nullopt, 0), -1);
  // ...and the next cause of its own starts a new one.
  pacer.wake();
  EXPECT_EQ(drain_moving(pacer, 100), 1 + FramePacer::kLayoutFrames);
}

TEST(FramePacer, WaitsUntilTheDeadline) {
  FramePacer pacer;
  drain(pacer);
  const struct {
    std::uint64_t deadline;
    std::uint64_t now;
    int timeout;
  } rows[] = {
      {1033, 1000, 33},
      {1000, 1000, 0},
      {900, 1000, 0},
      {UINT64_MAX - 1, 0, INT_MAX},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(pacer.wait_timeout_ms(row.deadline, row.now), row.timeout) << row.deadline << " " << row.now;
  }
  pacer.wake();
  EXPECT_EQ(pacer.wait_timeout_ms(5000, 1000), 0) << "a due frame never waits";
}

}  // namespace
}  // namespace mossvane
