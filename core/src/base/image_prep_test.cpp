#include "base/image_prep.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mossvane {
namespace {

TEST(ResizeLanczos3, AUniformImageStaysUniformAtEverySize) {
  const std::vector<std::uint8_t> rgba = [] {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 64 * 64; ++i) px.insert(px.end(), {63, 174, 90, 255});
    return px;
  }();
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{256, 256}, {16, 16}, {64, 1}, {1, 1}}) {
    const auto out = resize_lanczos3(rgba.data(), 64, 64, 4, w, h);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], 63);
      ASSERT_EQ(out[i + 1], 174);
      ASSERT_EQ(out[i + 2], 90);
      ASSERT_EQ(out[i + 3], 255);
    }
  }
}

TEST(ResizeLanczos3, AnEdgeRingsButStaysWithinRange) {
  // A hard black-to-white edge: Lanczos overshoots near it, the clamp keeps
  // the bytes valid, and the far sides keep their values.
  std::vector<std::uint8_t> grey(8, 0);
  for (int i = 4; i < 8; ++i) grey[static_cast<std::size_t>(i)] = 255;
  const auto out = resize_lanczos3(grey.data(), 8, 1, 1, 32, 1);
  ASSERT_EQ(out.size(), 32u);
  EXPECT_EQ(out.front(), 0);
  EXPECT_EQ(out.back(), 255);
  EXPECT_LT(out[12], out[19]);
}

}  // namespace
}  // namespace mossvane
