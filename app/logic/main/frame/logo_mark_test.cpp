/*
 * Samples single pixels of the large mark and of the enlarged icon, at places well away from
 * edges.
 */
#include "main/frame/logo_mark.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

std::array<int, 4> at(const RgbaPixels& img, int x, int y) {
  const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(LogoMark, GreenSquareWhiteLetterClearCorners) {
  const RgbaPixels logo = render_logo_mark(kLogoSide);
  ASSERT_EQ(logo.pixels.size(), 512u * 512u * 4u);
  EXPECT_EQ(at(logo, 0, 0)[3], 0);                                          // outside the rounded corner
  EXPECT_EQ(at(logo, 40, 256), (std::array<int, 4>{63, 174, 90, 255}));     // the body
  // The pixel's centre is near (0.28, 0.59) in unit coordinates, on the middle line of the left
  // leg.
  EXPECT_EQ(at(logo, 143, 300), (std::array<int, 4>{255, 255, 255, 255}));  // the left leg
}

TEST(LogoMark, TheIconIsTheSmallMarkScaledUp) {
  const RgbaPixels icon = window_icon_pixels();
  EXPECT_EQ(icon.width, 256);
  EXPECT_EQ(icon.height, 256);
  ASSERT_EQ(icon.pixels.size(), 256u * 256u * 4u);
  EXPECT_EQ(at(icon, 0, 0)[3], 0);
  // About 7.6 pixels into the small mark, further from the square's edge and the letter than the
  // filter's three-pixel reach, so the colour stays flat.
  const auto body = at(icon, 30, 128);
  EXPECT_NEAR(body[0], 63, 2);
  EXPECT_NEAR(body[1], 174, 2);
  EXPECT_EQ(body[3], 255);
}

}  // namespace
}  // namespace mossvane
