/*
 * Builds small PNG, ICO and BMP files in memory and checks how the image code measures, decodes,
 * enlarges and re-encodes them. stb's writer hands its PNG bytes to a callback that gathers them
 * in a std::string, while icon and bitmap headers are written field by field in little-endian
 * order. The decoder then reads a view of that string. The two resize tests skip the file formats
 * and work on raw pixel arrays.
 */
#include "base/image_prep.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace mossvane {
namespace {

// `context` is the std::string given to the writer. Appending keeps the bytes whole however many
// pieces they come in.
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
  // The bytes are a PNG although the caller says JPEG, and the URL must still say PNG.
  auto prepared = prepare_attachment_image(bytes, "image/jpeg");
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_EQ(prepared->data_url.rfind("data:image/png;base64,", 0), 0u);
  // Decodes the payload after the comma, so the size is read from the picture that is sent and not
  // only from `rgba`.
  auto sent = base64_decode(std::string_view(prepared->data_url).substr(prepared->data_url.find(',') + 1));
  ASSERT_TRUE(sent);
  const auto size = declared_image_size(*sent);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1600);
  EXPECT_EQ(size->height, 800);
  EXPECT_EQ(prepared->rgba.width, 1600);
  EXPECT_EQ(prepared->rgba.channels, 4);
  ASSERT_EQ(prepared->rgba.pixels.size(), 1600u * 800u * 4u);
  // Grey 90 is repeated in red, green and blue, and alpha 200 moves from byte 1 to byte 3. The
  // picture is uniform, so enlarging leaves both values as they were.
  EXPECT_EQ(prepared->rgba.pixels[0], 90);
  EXPECT_EQ(prepared->rgba.pixels[2], 90);
  EXPECT_EQ(prepared->rgba.pixels[3], 200);

  // The stated type alone does not make bytes an image: plain text called PNG gives an error.
  const std::string text = "not an image";
  EXPECT_FALSE(prepare_attachment_image(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      "image/png"));
}

// The filter weights behind each output pixel must add up to one, also at the borders where part
// of the window falls outside the picture. Otherwise a flat colour would drift.
TEST(ResizeLanczos3, AUniformImageStaysUniformAtEverySize) {
  const std::vector<std::uint8_t> rgba = [] {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 64 * 64; ++i) px.insert(px.end(), {63, 174, 90, 255});
    return px;
  }();
  // Covers enlarging, shrinking, shrinking in height alone, and a single pixel made from the whole
  // picture.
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
  // Each input pixel becomes four outputs, so the edge lies between outputs 15 and 16. Outputs 12
  // and 19 are equally far from it, one on each side.
  EXPECT_LT(out[12], out[19]);
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// One colour throughout means that checking the first pixel is enough to tell which picture was
// decoded.
std::string solid_png(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  std::string png;
  stbi_write_png_to_func(
      [](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); }, &png, w,
      h, 3, px.data(), w * 3);
  return png;
}

// Writes the low byte first: 54 at width 4 becomes 36 00 00 00 in hex. `width` may be at most 4,
// since `v` has 32 bits to shift.
void put_le(std::string& out, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The view borrows the string's bytes, so the string must outlive it and stay unchanged meanwhile.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(IconAndBitmapImages, AnIcoDecodesItsLargestEntry) {
  // Three PNG entries of 16, 48 and 32 pixels, each its own colour.
  const std::vector<std::pair<int, std::string>> entries{
      {16, solid_png(16, 16, 255, 0, 0)}, {48, solid_png(48, 48, 0, 255, 0)}, {32, solid_png(32, 32, 0, 0, 255)}};
  std::string ico;
  put_le(ico, 0, 2);
  put_le(ico, 1, 2);
  put_le(ico, static_cast<std::uint32_t>(entries.size()), 2);
  // The pictures start after the 6-byte header and one 16-byte directory entry each: 6 + 16 * 3 =
  // 54.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (const auto& [side, png] : entries) {
    // Width and height take one byte each in an icon directory.
    ico.push_back(static_cast<char>(side));
    ico.push_back(static_cast<char>(side));
    put_le(ico, 0, 2);
    put_le(ico, 1, 2);
    put_le(ico, 32, 2);
    put_le(ico, static_cast<std::uint32_t>(png.size()), 4);
    put_le(ico, offset, 4);
    offset += static_cast<std::uint32_t>(png.size());
  }
  // The pictures must follow in directory order, because the offsets above were added up in that
  // order.
  for (const auto& e : entries) ico += e.second;

  const auto declared = declared_image_size(bytes_of(ico));
  ASSERT_TRUE(declared);
  // The largest entry is the middle one, so picking the first or the last would fail here.
  EXPECT_EQ(declared->width, 48);
  auto image = decode_image(bytes_of(ico));
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 48);
  EXPECT_EQ(image->height, 48);
  ASSERT_GE(image->channels, 3);
  EXPECT_EQ(image->pixels[0], 0);
  EXPECT_EQ(image->pixels[1], 255) << "the 48-pixel entry is the green one";
}

TEST(IconAndBitmapImages, AnIcoWithABitmapEntryAndABmpFileDecode) {
  // A 2 x 2 32-bit DIB as an icon entry: height counts the mask rows too.
  std::string dib;
  put_le(dib, 40, 4);
  put_le(dib, 2, 4);
  put_le(dib, 4, 4);
  put_le(dib, 1, 2);
  put_le(dib, 32, 2);
  // The fields so far take 16 bytes; six zero fields of 4 bytes fill the header to the 40 it
  // declares.
  for (int i = 0; i < 6; ++i) put_le(dib, 0, 4);
  for (int i = 0; i < 4; ++i) dib += std::string("\x10\x20\x30\xFF", 4);  // BGRA
  // One bit per pixel, each row padded to 4 bytes, so two mask rows take 8 bytes.
  put_le(dib, 0, 4);
  put_le(dib, 0, 4);  // the AND mask rows
  std::string ico;
  put_le(ico, 0, 2);
  put_le(ico, 1, 2);
  put_le(ico, 1, 2);
  ico += std::string("\x02\x02\x00\x00", 4);
  put_le(ico, 1, 2);
  put_le(ico, 32, 2);
  put_le(ico, static_cast<std::uint32_t>(dib.size()), 4);
  // The only picture starts right after the header and one entry: 6 + 16 = 22.
  put_le(ico, 22, 4);
  ico += dib;
  auto image = decode_image(bytes_of(ico));
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 2);
  ASSERT_GE(image->channels, 3);
  // The stored order is blue, green, red; the decoded order is red first, so 0x30 leads and 0x10
  // comes third.
  EXPECT_EQ(image->pixels[0], 0x30);
  EXPECT_EQ(image->pixels[2], 0x10);

  // The same pixels as a BMP file.
  std::string bmp = "BM";
  put_le(bmp, 0, 4);
  put_le(bmp, 0, 4);
  // Pixels start after the 14-byte file header and the 40-byte bitmap header.
  put_le(bmp, 54, 4);
  // Keeps the header and 2 * 2 * 4 = 16 bytes of pixels, leaving the mask behind.
  std::string plain = dib.substr(0, 40 + 16);
  // Byte 8 is the low byte of the height field, so this turns 4 into 2.
  plain[8] = 2;  // two rows, no mask
  bmp += plain;
  auto decoded = decode_image(bytes_of(bmp));
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->width, 2);
  EXPECT_EQ(decoded->pixels[1], 0x20);

  // A directory pointing past the file's end is refused.
  std::string broken = ico.substr(0, 22);
  EXPECT_FALSE(decode_image(bytes_of(broken)));
}

}  // namespace
}  // namespace mossvane
