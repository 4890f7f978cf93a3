// The watermark's numbers from the area and the theme, and the mark's
// pixels made white with their alpha kept.
#include "editor/watermark.hpp"

#include <gtest/gtest.h>

namespace mossvane {
namespace {

TEST(Watermark, SideFollowsTheAreaWithinItsBounds) {
  const struct {
    float w, h, side;
  } rows[] = {{100, 100, 140}, {400, 300, 140}, {600, 400, 168}, {1000, 800, 336}, {3000, 2000, 340}};
  for (const auto& r : rows) EXPECT_FLOAT_EQ(watermark_side(r.w, r.h), r.side) << r.w << "x" << r.h;
}

TEST(Watermark, TintIsElevenPercentOfTheTextColour) {
  // A dark theme's light text and a light theme's dark text.
  EXPECT_EQ(watermark_tint(Rgba{220, 220, 220, 255}), (Rgba{24, 24, 24, 28}));
  EXPECT_EQ(watermark_tint(Rgba{40, 40, 40, 255}), (Rgba{4, 4, 4, 28}));
  EXPECT_EQ(watermark_tint(Rgba{0, 0, 0, 0}), (Rgba{0, 0, 0, 0}));
}

TEST(Watermark, TopSpaceIsSnappedAndAtLeastTwelve) {
  EXPECT_FLOAT_EQ(watermark_top_space(100, 140), 12.0f);
  EXPECT_FLOAT_EQ(watermark_top_space(1000, 340), 90.0f);
  const float s = watermark_top_space(777.7f, 300);
  EXPECT_FLOAT_EQ(s * 32.0f, std::round(s * 32.0f));
  EXPECT_NEAR(s, 0.26f * 777.7f - 150.0f, 1.0f / 64.0f);
}

TEST(Watermark, TheMarkBecomesWhiteWithItsAlpha) {
  struct {
    std::vector<std::uint8_t> pixels;
  } mark;
  // Green, half-transparent red, a clear pixel, opaque blue.
  mark.pixels = {40, 160, 80, 255, 200, 0, 0, 128, 9, 9, 9, 0, 0, 0, 255, 255};
  const auto white = whiten_pixels(mark.pixels);
  ASSERT_EQ(white.size(), mark.pixels.size());
  bool opaque = false, clear = false;
  for (std::size_t i = 0; i < white.size(); i += 4) {
    EXPECT_EQ(white[i], 255);
    EXPECT_EQ(white[i + 2], 255);
    EXPECT_EQ(white[i + 3], mark.pixels[i + 3]);
    opaque = opaque || white[i + 3] == 255;
    clear = clear || white[i + 3] == 0;
  }
  EXPECT_TRUE(opaque && clear) << "the mark has a shape";
  // The white letter goes clear, the coloured square stays.
  const auto cut = letter_cut_out({255, 255, 255, 255, 40, 160, 80, 255, 255, 255, 255, 0});
  EXPECT_EQ(cut[3], 0);
  EXPECT_EQ(cut[7], 255 * (255 - 40) / 255);
  EXPECT_EQ(cut[11], 0);
  EXPECT_EQ(watermark_shortcuts().size(), 3u);
  EXPECT_EQ(watermark_shortcuts()[1].label, "Show All Commands");
}

}  // namespace
}  // namespace mossvane
