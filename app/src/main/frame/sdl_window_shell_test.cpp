// The window shell against SDL's dummy video driver, which has no hit test:
// a borderless window must then get its native frame back, or it could be
// neither moved nor resized.
#include "main/frame/sdl_window_shell.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

class SdlWindowShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("shell", 0, 0, 320, 200, SDL_WINDOW_BORDERLESS);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  SDL_Window* window_ = nullptr;
};

TEST_F(SdlWindowShellTest, FallsBackToTheNativeFrameWithoutAHitTest) {
  // The dummy driver refuses hit tests, as some window systems do.
  ASSERT_NE(SDL_SetWindowHitTest(window_, nullptr, nullptr), 0);
  SdlWindowShell drawn(window_, /*drawn_chrome=*/true);
  EXPECT_TRUE(drawn.native_chrome());
}

TEST_F(SdlWindowShellTest, NativeChromeAskedForStaysNative) {
  SdlWindowShell native(window_, /*drawn_chrome=*/false);
  EXPECT_TRUE(native.native_chrome());
}

}  // namespace
}  // namespace mossvane
