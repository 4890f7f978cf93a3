// The window's size as the X server has it: asked once, then known until a
// window event that may resize the window.
#include "main/frame/partial_present.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(KnownServerSize, AsksTheServerOnceUntilTheSizeMayHaveChanged) {
  int asked = 0;
  std::pair<int, int> server{1200, 800};
  KnownServerSize size([&] {
    ++asked;
    return std::optional<std::pair<int, int>>(server);
  });
  // A partial frame per caret blink: one round trip for all of them.
  for (int frame = 0; frame < 50; ++frame) EXPECT_EQ(size.get(), server);
  EXPECT_EQ(asked, 1);
  // The window manager resizes the window; the event says so.
  server = {720, 540};
  size.forget();
  EXPECT_EQ(size.get(), (std::pair<int, int>{720, 540}));
  EXPECT_EQ(size.get(), (std::pair<int, int>{720, 540}));
  EXPECT_EQ(asked, 2);
}

TEST(KnownServerSize, AnUnansweredQuestionIsAskedAgain) {
  int asked = 0;
  KnownServerSize size([&]() -> std::optional<std::pair<int, int>> {
    ++asked;
    if (asked == 1) return std::nullopt;
    return std::pair<int, int>{640, 480};
  });
  EXPECT_FALSE(size.get());
  EXPECT_EQ(size.get(), (std::pair<int, int>{640, 480}));
  EXPECT_EQ(asked, 2);
}

TEST(KnownServerSize, TheWindowEventsThatMayResizeTheWindow) {
  struct Case {
    Uint8 event;
    bool resizes;
  };
  for (const Case& c : {Case{SDL_WINDOWEVENT_RESIZED, true}, Case{SDL_WINDOWEVENT_SIZE_CHANGED, true},
                        Case{SDL_WINDOWEVENT_MAXIMIZED, true}, Case{SDL_WINDOWEVENT_RESTORED, true},
                        Case{SDL_WINDOWEVENT_MINIMIZED, true}, Case{SDL_WINDOWEVENT_SHOWN, true},
                        Case{SDL_WINDOWEVENT_EXPOSED, false}, Case{SDL_WINDOWEVENT_ENTER, false},
                        Case{SDL_WINDOWEVENT_LEAVE, false}, Case{SDL_WINDOWEVENT_FOCUS_GAINED, false},
                        Case{SDL_WINDOWEVENT_MOVED, false}})
    EXPECT_EQ(window_event_may_resize(c.event), c.resizes) << static_cast<int>(c.event);
}

}  // namespace
}  // namespace mossvane
