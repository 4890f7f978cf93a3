/*
 * Checks the option parser's accepted and rejected values, then writes a small image in both
 * formats and reads it back. The failure cases cover a damaged image, an empty path and a missing
 * directory.
 */
#include "main/frame/smoke_shot.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "temp_dir.hpp"

namespace mossvane {
namespace {

TEST(SmokeOptions, ParsesFrameCountAndShotPath) {
  // A shot path alone does not start smoke mode: the result is a success holding no options.
  auto none = parse_smoke_options(nullptr, "/tmp/x.png");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  auto five = parse_smoke_options("5", "/tmp/x.png");
  ASSERT_TRUE(five.has_value());
  ASSERT_TRUE(five->has_value());
  EXPECT_EQ((*five)->frames, 5);
  EXPECT_EQ((*five)->shot_path, "/tmp/x.png");

  auto no_shot = parse_smoke_options("1", nullptr);
  ASSERT_TRUE(no_shot.has_value() && no_shot->has_value());
  EXPECT_TRUE((*no_shot)->shot_path.empty());

  // These cover empty text, both sides of the range, a sign, letters, a trailing letter, a leading
  // space, one past the limit and a number too large for int.
  for (const char* bad : {"", "0", "-1", "abc", "5x", " 5", "100001", "99999999999"}) {
    auto parsed = parse_smoke_options(bad, nullptr);
    EXPECT_FALSE(parsed.has_value()) << '"' << bad << '"';
    if (!parsed) {
      EXPECT_NE(parsed.error().text().find("MOSSVANE_SMOKE_FRAMES"), std::string::npos);
    }
  }
}

// Every pixel differs, so swapped rows, columns or channels show up. The last one is 200, 250, 5,
// 255.
RgbaImage sample() {
  RgbaImage image;
  image.width = 3;
  image.height = 2;
  for (int i = 0; i < 6; ++i) {
    image.pixels.insert(image.pixels.end(),
                        {std::uint8_t(i * 40), std::uint8_t(255 - i), std::uint8_t(i), 255});
  }
  return image;
}

TEST(SmokeShot, WritesPpmRowsTopFirst) {
  testing::TempDir dir;
  const RgbaImage image = sample();
  ASSERT_TRUE(write_image(image, (dir / "shot.ppm").string()).has_value());
  const std::string bytes = dir.read("shot.ppm");
  const std::string header = "P6\n3 2\n255\n";
  ASSERT_EQ(bytes.size(), header.size() + 3 * 2 * 3);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  for (int i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The file has three bytes per pixel and the image four, so the steps differ and alpha is
      // skipped.
      EXPECT_EQ(static_cast<std::uint8_t>(bytes[header.size() + i * 3 + c]), image.pixels[i * 4 + c]);
    }
  }
}

TEST(SmokeShot, WritesPngThatDecodesToTheSamePixels) {
  testing::TempDir dir;
  const RgbaImage image = sample();
  const std::string path = (dir / "shot.png").string();
  ASSERT_TRUE(write_image(image, path).has_value());
  int w = 0;
  int h = 0;
  int channels = 0;
  // Asking for four channels makes the decoded layout match the source: 3 * 2 * 4 = 24 bytes.
  unsigned char* decoded = stbi_load(path.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + 24), image.pixels);
  stbi_image_free(decoded);
}

TEST(SmokeShot, ReportsFailures) {
  testing::TempDir dir;
  RgbaImage bad = sample();
  // Leaves 23 bytes where 24 are needed.
  bad.pixels.pop_back();
  EXPECT_FALSE(write_image(bad, (dir / "a.png").string()).has_value());
  EXPECT_FALSE(write_image(sample(), "").has_value());
  // The parent directories do not exist, so both writers fail on opening the file.
  EXPECT_FALSE(write_image(sample(), (dir / "no" / "such" / "a.ppm").string()).has_value());
  EXPECT_FALSE(write_image(sample(), (dir / "no" / "such" / "a.png").string()).has_value());
}

}  // namespace
}  // namespace mossvane
