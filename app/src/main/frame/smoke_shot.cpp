/*
 * Turns the smoke settings into checked options and writes an RGBA image to disk. Image sizes are
 * checked before either format is written, so both writers can index the pixels directly.
 */
#include "main/frame/smoke_shot.hpp"

#include <stb/stb_image_write.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace mossvane {
namespace {

constexpr int kMaxSmokeFrames = 100000;

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Writes binary PPM, which has no alpha: each four-byte pixel is packed to three bytes in a reused
// row buffer.
Status write_ppm(const RgbaImage& image, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return errno_error(errno, "open " + path + ": " + std::strerror(errno));
  std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) {
      row[x * 3 + 0] = src[x * 4 + 0];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 2];
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  const bool write_failed = std::ferror(f) != 0;
  // Buffered bytes may reach the disk only on closing, so that result counts too. The close comes
  // first in the condition so that it also runs after a failed write.
  if (std::fclose(f) != 0 || write_failed) return fail_text("write " + path + " failed");
  return {};
}

}  // namespace

Result<std::optional<SmokeOptions>> parse_smoke_options(const char* frames, const char* shot) {
  if (!frames) return std::optional<SmokeOptions>{};
  const std::string text(frames);
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first non-digit, so "5x" parses as 5 and only the end check rejects
  // it. Too large a number sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMaxSmokeFrames) {
    return fail_text("MOSSVANE_SMOKE_FRAMES must be a whole number from 1 to " +
                     std::to_string(kMaxSmokeFrames) + ", got \"" + text + "\"");
  }
  SmokeOptions options;
  options.frames = n;
  if (shot) options.shot_path = shot;
  return std::optional<SmokeOptions>(std::move(options));
}

Status write_image(const RgbaImage& image, const std::string& path) {
  // A 3 by 2 image must hold exactly 24 bytes. The signs are tested first, since a negative size
  // would turn huge in the cast.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail_text("image size does not match its pixels");
  }
  if (path.empty()) return fail_text("no image path");
  if (ends_with(path, ".ppm")) return write_ppm(image, path);
  if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4)) {
    return fail_text("write " + path + " failed");
  }
  return {};
}

}  // namespace mossvane
