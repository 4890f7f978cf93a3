/*
 * Checks the session record through its public functions: what a begin stores, what a release
 * clears, and which run may release. Most tests build their own record, so no state passes between
 * them; one uses the process-wide record. Begin and release are also run against each other from
 * several threads.
 */
#include "tools/app/gui_control.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace mossvane {
namespace {

using namespace std::chrono;

TEST(DesktopControl, ReleaseEndsTheSessionAndIsIdempotent) {
  ControlSession session;
  const auto t0 = steady_clock::time_point(seconds(10));
  begin_control_action(session, "screenshot", t0);
  session.set_geometry(ControlGeometry{0, 0, 1920, 1080, 1920, 1080});
  begin_control_action(session, "left_click", t0 + seconds(1));
  EXPECT_TRUE(session.active.load());
  EXPECT_EQ(session.action(), (ControlAction{"left_click", t0 + seconds(1)}));
  EXPECT_TRUE(session.geometry().has_value());  // same session: geometry kept

  release_desktop_control(session);
  EXPECT_FALSE(session.active.load());
  EXPECT_EQ(session.action(), std::nullopt);
  EXPECT_EQ(session.geometry(), std::nullopt);

  // A second release finds the flag down and the fields empty, and must leave them so.
  release_desktop_control(session);
  EXPECT_FALSE(session.active.load());
  EXPECT_EQ(session.action(), std::nullopt);
  EXPECT_EQ(session.geometry(), std::nullopt);
}

TEST(DesktopControl, NextSessionNeedsANewScreenshot) {
  ControlSession session;
  begin_control_action(session, "screenshot");
  session.set_geometry(ControlGeometry{10, 20, 800, 600, 400, 300});
  release_desktop_control(session);

  // Geometry recorded by a capture that finished after the release.
  session.set_geometry(ControlGeometry{10, 20, 800, 600, 400, 300});
  // The late geometry is still stored at this point. The begin finds the flag down and drops it,
  // so this click cannot use coordinates from the ended session.
  begin_control_action(session, "left_click");
  EXPECT_EQ(session.geometry(), std::nullopt);
}

TEST(DesktopControl, ConcurrentActionsAndReleasesLeaveAConsistentState) {
  ControlSession session;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Threads 0 and 2 begin while 1 and 3 release, in no fixed order. The outcome is therefore
        // checked only after the joins and one last release.
        if (t % 2 == 0) {
          begin_control_action(session, "move");
        } else {
          release_desktop_control(session);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  release_desktop_control(session);
  EXPECT_FALSE(session.active.load());
  EXPECT_EQ(session.action(), std::nullopt);
  EXPECT_EQ(session.geometry(), std::nullopt);
}

TEST(DesktopControl, ProcessWideSessionReleases) {
  begin_control_action(control_session(), "wait");
  EXPECT_TRUE(control_session().active.load());
  // Lowers the flag on the shared record again, so it is left inactive for whatever runs later in
  // this process.
  release_desktop_control();
  EXPECT_FALSE(control_session().active.load());
}

TEST(DesktopControl, OnlyTheHoldingRunReleasesItsSession) {
  ControlSession session;
  begin_control_action(session, "click", "7");
  EXPECT_EQ(session.holding_run(), "7");
  // Neither a different id nor an empty one matches holder "7", so the session stays active.
  EXPECT_FALSE(release_desktop_control_held_by(session, "8"));
  EXPECT_FALSE(release_desktop_control_held_by(session, ""));
  EXPECT_TRUE(session.active.load());
  // Another run's action takes the desktop over.
  begin_control_action(session, "move", "8");
  EXPECT_FALSE(release_desktop_control_held_by(session, "7"));
  EXPECT_TRUE(release_desktop_control_held_by(session, "8"));
  EXPECT_FALSE(session.active.load());
  EXPECT_EQ(session.holding_run(), std::nullopt);
  EXPECT_FALSE(release_desktop_control_held_by(session, "8"));  // already released
}

}  // namespace
}  // namespace mossvane
