// A window moved from outside takes clicks where it is drawn now: the
// pointer's place comes from the events, relative to the window, not from
// the global pointer less a place the window no longer has.
#include <gtest/gtest.h>

#include <sstream>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(MovedWindow, AClickAfterAMoveFromOutsideLandsWhereTheWindowIsNow) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(window.run("moved_window_script.sh"));
  std::istringstream moved(file_contents(window.out() / "moved.txt"));
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(moved >> x0 >> y0 >> x1 >> y1) << window.log();
  EXPECT_NE(x0, x1) << "the window never moved\n" << window.log();
  EXPECT_NE(y0, y1) << "the window never moved\n" << window.log();
}

}  // namespace
