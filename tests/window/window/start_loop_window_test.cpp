// The real window shows on every start: a short form of
// scripts/window-start-loop. One start whose display comes up a second
// after it waits for the display instead of running in a window nowhere on
// the screen; three starts in a row and two at once each show their named
// window and end on SIGTERM with status 0. The limit here is generous: the
// times are for the record (the script by hand holds each start to 5 s).
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

TEST(StartLoopWindow, EveryStartShowsItsWindowEvenWithTheDisplayComingUpLate) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "Xvfb", "xdotool", "taskset", "git");
  WindowFixture window;
  window.initialized_project();
  ASSERT_NO_FATAL_FAILURE(window.run("start_loop_script.sh", {"3", "2", "30", "0"}));
  const std::string starts = file_contents(window.out() / "starts.txt");
  std::cout << "ms to the window, per start:\n" << starts;
  std::map<std::string, int> kinds;
  std::istringstream lines(starts);
  std::string kind;
  int n = 0;
  long ms = 0;
  while (lines >> kind >> n >> ms) ++kinds[kind];
  EXPECT_EQ(kinds["late"], 1) << window.log();
  EXPECT_EQ(kinds["row"], 3) << window.log();
  EXPECT_EQ(kinds["together"], 2) << window.log();
  // The start that met no display said so while it waited.
  EXPECT_NE(file_contents(window.out() / "start-0.log").find("trying again"), std::string::npos)
      << file_contents(window.out() / "start-0.log");
}

}  // namespace
