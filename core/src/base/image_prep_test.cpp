#include "base/image_prep.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace mossvane {
namespace {

void append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

TEST(AttachmentImage, FitsTheBoxAndKeepsRgba) {
  // A grey and alpha picture, 200 x 100: enlarged to 1600 x 800.
  std::vector<std::uint8_t> pixels(200 * 100 * 2, 0);
  for (std::size_t i = 0; i < pixels.size(); i += 2) {
    pixels[i] = 90;
    pixels[i + 1] = 200;
  }
  std::string png;
  ASSERT_NE(stbi_write_png_to_func(append, &png, 200, 100, 2, pixels.data(), 200 * 2), 0);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  auto prepared = prepare_attachment_image(bytes, "image/jpeg");
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->data_url.rfind("data:image/png;base64,", 0), 0u);
  auto sent = base64_decode(std::string_view(prepared->data_url).substr(prepared->data_url.find(',') + 1));
  ASSERT_TRUE(sent);
  const auto size = declared_image_size(*sent);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1600);
  EXPECT_EQ(size->height, 800);
  EXPECT_EQ(prepared->rgba.width, 1600);
  EXPECT_EQ(prepared->rgba.channels, 4);
  ASSERT_EQ(prepared->rgba.pixels.size(), 1600u * 800u * 4u);
  EXPECT_EQ(prepared->rgba.pixels[0], 90);
  EXPECT_EQ(prepared->rgba.pixels[2], 90);
  EXPECT_EQ(prepared->rgba.pixels[3], 200);

  const std::string text = "not an image";
  EXPECT_FALSE(prepare_attachment_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      "image/png"));
}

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
