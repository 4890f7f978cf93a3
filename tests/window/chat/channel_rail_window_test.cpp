// The agent panel's tab rail in the real window, driven as a person would:
// a new chat from "+", back to the command console by its tile, and the
// other chat closed from its badge.
#include <gtest/gtest.h>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(ChannelRailWindow, ANewChatIsOpenedSwitchedFromAndClosedOnTheRail) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "git");
  WindowFixture window;
  ASSERT_NO_FATAL_FAILURE(window.run("channel_rail_script.sh"));
}

}  // namespace
