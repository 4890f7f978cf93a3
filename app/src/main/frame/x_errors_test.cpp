// The window's X error handler, on a real X server (ctest runs this suite
// under xvfb-run): a request the server refuses is counted and the process
// goes on, where Xlib's own handler would have ended it.
#include "main/frame/x_errors.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace mossvane {
namespace {

TEST(XErrors, ARefusedRequestIsCountedAndTheProcessGoesOn) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (ctest runs this under xvfb-run)";
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  ASSERT_TRUE(survive_x_errors());
  const std::uint64_t before = x_errors_survived();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(provoke_x_error_for_test());
  EXPECT_EQ(x_errors_survived(), before + 3);
  SDL_Quit();
}

}  // namespace
}  // namespace mossvane
