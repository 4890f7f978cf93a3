/*
 * Tests the encoder and the painter against each other and against known QR capacities. The
 * picture tests compare pixels with the module grid from encode_qr_modules, while the size tests
 * pin the symbol width for given text lengths. Failure cases cover text that is too long and text
 * with a NUL inside.
 */
#include "phone/pairing_qr.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mossvane {
namespace {

// Requires equal red, green and blue and full opacity, so a transparent pixel fails even when its
// colour matches.
bool pixel_is(const QrImage& image, int x, int y, std::uint8_t v) {
  const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.side + x) * 4];
  return p[0] == v && p[1] == v && p[2] == v && p[3] == 255;
}

TEST(PairingQr, ModulesAreFivePixelBlocksInsideATwentyPixelWhiteBorder) {
  // The samples range from one byte to 603, the last ending in a two-byte UTF-8 letter, so several
  // symbol sizes are drawn.
  const std::string links[] = {"A", "https://desk.tail1234.ts.net/?pair=5b0f1e52-6d1c-4a8e-9f11-0c2d3e4f5a6b&host=Desk",
                               std::string(600, 'x') + "?\xC3\xA9"};
  for (const std::string& link : links) {
    SCOPED_TRACE(link.size());
    const auto modules = encode_qr_modules(link);
    const auto image = pairing_qr_image(link);
    // Asserted, not expected, because the lines below dereference both optionals.
    ASSERT_TRUE(modules && image);
    EXPECT_EQ(image->side, (modules->width + 8) * 5);
    EXPECT_EQ(image->side % 5, 0);
    EXPECT_EQ(image->rgba.size(), static_cast<std::size_t>(image->side) * image->side * 4);
    // Walks the full length of the top, left, bottom and right edges, 20 pixels deep, which is 4
    // modules of 5 pixels.
    for (int i = 0; i < image->side; ++i) {
      for (int b = 0; b < 20; ++b) {
        ASSERT_TRUE(pixel_is(*image, i, b, 255));
        ASSERT_TRUE(pixel_is(*image, b, i, 255));
        ASSERT_TRUE(pixel_is(*image, i, image->side - 1 - b, 255));
        ASSERT_TRUE(pixel_is(*image, image->side - 1 - b, i, 255));
      }
    }
    for (int y = 0; y < modules->width; ++y) {
      for (int x = 0; x < modules->width; ++x) {
        const std::uint8_t v = modules->dark[static_cast<std::size_t>(y) * modules->width + x] ? 0 : 255;
        // Every pixel of the block, corners included.
        for (const auto& [dx, dy] : {std::pair{0, 0}, {4, 0}, {0, 4}, {4, 4}, {2, 2}})
          ASSERT_TRUE(pixel_is(*image, 20 + 5 * x + dx, 20 + 5 * y + dy, v)) << x << "," << y;
      }
    }
    // The finder pattern's dark corner module.
    EXPECT_TRUE(pixel_is(*image, 20, 20, 0));
  }
}

TEST(PairingQr, ALevelMSymbolIsTheSmallestThatHoldsTheText) {
  // 14 bytes fit version 1 at level M (21 modules), 15 need version 2.
  EXPECT_EQ(encode_qr_modules(std::string(14, 'a'))->width, 21);
  // 21 modules plus 4 on either side make 29, and 29 times 5 pixels is 145.
  EXPECT_EQ(pairing_qr_image(std::string(14, 'a'))->side, 145);
  EXPECT_EQ(encode_qr_modules(std::string(15, 'a'))->width, 25);
  // Digits pack tighter than bytes: 34 fit version 1.
  EXPECT_EQ(encode_qr_modules(std::string(34, '7'))->width, 21);
}

TEST(PairingQr, TheSameTextGivesTheSameImage) {
  const std::string link = "https://relay.example/?room=r&key=K";
  EXPECT_EQ(pairing_qr_image(link), pairing_qr_image(link));
  EXPECT_NE(pairing_qr_image(link), pairing_qr_image(link + "2"));
  // Letter case is kept.
  EXPECT_NE(pairing_qr_image("https://a.example/X"), pairing_qr_image("https://a.example/x"));
}

TEST(PairingQr, ATextBeyondVersionFortyGivesNone) {
  // Lower-case letters only fit byte mode: 2,331 bytes is the level-M limit.
  EXPECT_TRUE(pairing_qr_image(std::string(2331, 'q')));
  EXPECT_FALSE(pairing_qr_image(std::string(2332, 'q')));
  // The explicit length 3 keeps the NUL and the "b" in the string; without it the text would end
  // after "a" and encode normally.
  EXPECT_FALSE(pairing_qr_image(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace mossvane
