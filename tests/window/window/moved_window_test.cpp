// A window moved from outside takes clicks where it is drawn now: the
// pointer's place comes from the events, relative to the window, not from
// the global pointer less a place the window no longer has.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "file_contents.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

using mossvane::testing::file_contents;
using mossvane::testing::have;
using mossvane::testing::run_window_script;
using mossvane::testing::WindowRun;

TEST(MovedWindow, AClickAfterAMoveFromOutsideLandsWhereTheWindowIsNow) {
  for (const char* tool : {"xvfb-run", "xdotool"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::TempDir dir;
  const auto ws = dir / "project";
  const auto out = dir / "out";
  for (const auto& d : {dir / "home", dir / "config", dir / "data", ws, out})
    std::filesystem::create_directories(d);

  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(
      run_window_script("moved_window_script.sh", {ws.string(), out.string()}, dir.path(), out, {}, run));
  std::istringstream moved(file_contents(out / "moved.txt"));
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(moved >> x0 >> y0 >> x1 >> y1) << run.log;
  EXPECT_NE(x0, x1) << "the window never moved\n" << run.log;
  EXPECT_NE(y0, y1) << "the window never moved\n" << run.log;
}

}  // namespace
