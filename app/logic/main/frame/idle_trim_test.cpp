#include "main/frame/idle_trim.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

constexpr int kQuiet = IdleTrim::kQuietMs;

// A loop's sleep: the wait it takes, and whether it trims when that wait
// ends with nothing to do.
struct Sleep {
  int waited;
  bool trimmed;
};

Sleep sleep_for(IdleTrim& trim, int timeout) {
  const int waited = trim.wait_ms(timeout);
  return Sleep{waited, waited != 0 && trim.quiet_after(timeout)};
}

TEST(IdleTrim, AWindowThatNeverDrewSleepsAsAsked) {
  IdleTrim trim;
  for (int timeout : {-1, 0, 5, kQuiet, 60000}) {
    const Sleep s = sleep_for(trim, timeout);
    EXPECT_EQ(s.waited, timeout);
    EXPECT_FALSE(s.trimmed);
  }
}

// After frames, a long or endless sleep is cut at the quiet time and trims
// once; the sleeps after it are as asked, until the next frame.
TEST(IdleTrim, TheFirstQuietStretchAfterFramesTrimsOnce) {
  for (int timeout : {-1, kQuiet + 1, 30000}) {
    SCOPED_TRACE(timeout);
    IdleTrim trim;
    trim.frame_drawn();
    trim.frame_drawn();
    const Sleep first = sleep_for(trim, timeout);
    EXPECT_EQ(first.waited, kQuiet);
    EXPECT_TRUE(first.trimmed);
    const Sleep second = sleep_for(trim, timeout);
    EXPECT_EQ(second.waited, timeout);
    EXPECT_FALSE(second.trimmed);
    trim.frame_drawn();
    EXPECT_TRUE(sleep_for(trim, timeout).trimmed);
  }
}

// A sleep no longer than the quiet time ends in a frame of its own (a
// timer): no trim then, and the trim stays owed for the stretch after it.
TEST(IdleTrim, ShortSleepsAndFramesDueKeepTheTrimOwed) {
  IdleTrim trim;
  trim.frame_drawn();
  for (int timeout : {0, 1, 500, kQuiet}) {
    const Sleep s = sleep_for(trim, timeout);
    EXPECT_EQ(s.waited, timeout);
    EXPECT_FALSE(s.trimmed);
  }
  EXPECT_TRUE(sleep_for(trim, -1).trimmed);
}

}  // namespace
}  // namespace mossvane
