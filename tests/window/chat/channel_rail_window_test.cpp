// The agent panel's tab rail in the real window, driven as a person would:
// a new chat from "+", back to the command console by its tile, and the
// other chat closed from its badge.
#include <gtest/gtest.h>

#include <filesystem>

#include "git_repo.hpp"
#include "temp_dir.hpp"
#include "window_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using mossvane::testing::have;
using mossvane::testing::WindowRun;

TEST(ChannelRailWindow, ANewChatIsOpenedSwitchedFromAndClosedOnTheRail) {
  for (const char* tool : {"xvfb-run", "xdotool", "git"}) {
    if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps); window not checked";
  }
  mossvane::testing::GitTestRepo ws;
  mossvane::testing::TempDir dir;
  const fs::path out = dir / "out";
  for (const fs::path& d : {dir / "home", dir / "config" / "mossvane", dir / "data", out})
    fs::create_directories(d);
  WindowRun run;
  ASSERT_NO_FATAL_FAILURE(mossvane::testing::run_window_script(
      "channel_rail_script.sh", {ws.path().string(), out.string()}, dir.path(), out, {}, run));
}

}  // namespace
