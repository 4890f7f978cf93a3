// The real window resized from outside at several moments of a reply (right
// after the prompt is sent, while the reply streams and its cards animate,
// after it finished) lives on, and the picture after each resize is whole:
// the title bar and the status bar stand at the new size's top and bottom
// edges in their own colours, and no black band runs along an edge (what an
// old frame shown shifted, or a picture larger than the window, leaves).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.hpp"

namespace {

using namespace mossvane::window_tests;

using Colour = std::array<int, 3>;

std::string colour_text(const Colour& c) {
  std::ostringstream s;
  s << "(" << c[0] << ", " << c[1] << ", " << c[2] << ")";
  return s.str();
}

TEST(ResizeWindow, AResizeFromOutsideAtAnyMomentOfAReplyLeavesTheProcessAndAWholePicture) {
  MOSSVANE_WINDOW_TOOLS("xvfb-run", "xdotool", "import", "git");
  WindowFixture window;
  ScriptedModelServer& server = window.model();
  // A reply that streams for about four seconds, in pieces, so the resizes
  // meet its cards while they grow.
  ChatStream stream;
  for (int i = 1; i <= 16; ++i)
    stream.delay(std::chrono::milliseconds(250)).text("Step " + std::to_string(i) + " of the plan is done. ");
  server.push(stream.finish("stop").done());
  for (int i = 0; i < 3; ++i) server.push(ChatStream().text("Noted.").finish("stop").done());
  window.connect_model();
  window.initialized_project();
  ASSERT_NO_FATAL_FAILURE(window.run(
      "resize_window_script.sh", {"Walk me through the plan", "720x540", "1200x800", "900x640", "720x540"}));
  EXPECT_EQ(window.log().find("X Error of failed request"), std::string::npos) << window.log();
  EXPECT_EQ(window.log().find("X error survived"), std::string::npos)
      << "a picture was presented past the window's size\n"
      << window.log();

  // The chrome's edge colours before any resize: the title bar's top row,
  // the status bar's bottom row.
  Ppm before;
  ASSERT_TRUE(read_ppm(window.out() / "before.ppm", before)) << window.log();
  const Colour title = before.at(3, 2);
  const Colour status = before.at(3, before.height - 2);
  ASSERT_NE(title, status) << "the title bar and the status bar cannot be told apart";

  std::istringstream sizes(file_contents(window.out() / "resized.txt"));
  int n = 0, w = 0, h = 0, judged = 0;
  while (sizes >> n >> w >> h) {
    ++judged;
    const std::string name = "resized-" + std::to_string(n) + ".ppm";
    Ppm shot;
    ASSERT_TRUE(read_ppm(window.out() / name, shot)) << name;
    ASSERT_EQ(shot.width, w) << name;
    ASSERT_EQ(shot.height, h) << name;
    // The chrome where the new size puts it: along the top and the bottom
    // edge, at their left, middle and right.
    for (const int x : {3, w / 2, w - 4}) {
      EXPECT_EQ(shot.at(x, 2), title) << name << ": at (" << x << ", 2) " << colour_text(shot.at(x, 2))
                                      << " instead of the title bar's " << colour_text(title);
      EXPECT_EQ(shot.at(x, h - 2), status)
          << name << ": at (" << x << ", " << h - 2 << ") " << colour_text(shot.at(x, h - 2))
          << " instead of the status bar's " << colour_text(status);
    }
    // No black band along any edge.
    int black = 0;
    for (int x = 0; x < w; ++x)
      for (const int y : {0, 1, h - 2, h - 1}) black += shot.at(x, y) == Colour{0, 0, 0} ? 1 : 0;
    for (int y = 0; y < h; ++y)
      for (const int x : {0, 1, w - 2, w - 1}) black += shot.at(x, y) == Colour{0, 0, 0} ? 1 : 0;
    EXPECT_EQ(black, 0) << name << ": black pixels along the window's edges";
  }
  EXPECT_EQ(judged, 4) << window.log();
}

}  // namespace
