// Images for the tests: PNG and JPEG files of a given size and their data
// URLs as they are (not refitted). For tests only.
#pragma once

#include <stb/stb_image_write.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/image_prep.hpp"

namespace mossvane::testing {

inline void append_to_string(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A w x h RGB picture with a gradient, so scaling has something to mix.
inline std::vector<std::uint8_t> gradient_rgb(int w, int h) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      px[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
      px[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
      px[2] = 128;
    }
  }
  return rgb;
}

inline std::string png_bytes(int w, int h) {
  const auto rgb = gradient_rgb(w, h);
  std::string out;
  stbi_write_png_to_func(append_to_string, &out, w, h, 3, rgb.data(), w * 3);
  return out;
}

inline std::string jpeg_bytes(int w, int h) {
  const auto rgb = gradient_rgb(w, h);
  std::string out;
  stbi_write_jpg_to_func(append_to_string, &out, w, h, 3, rgb.data(), 80);
  return out;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// "data:image/png;base64,..." of the PNG as it is.
inline std::string png_data_url(int w, int h) {
  return "data:image/png;base64," + base64_encode(png_bytes(w, h));
}

// The picture a data URL holds (0 x 0 when it holds none).
inline ImageSize data_url_size(const std::string& url) {
  const auto comma = url.find(',');
  if (comma == std::string::npos) return {};
  auto bytes = base64_decode(std::string_view(url).substr(comma + 1));
  if (!bytes) return {};
  auto decoded = decode_image(*bytes);
  if (!decoded) return {};
  return {decoded->width, decoded->height};
}

}  // namespace mossvane::testing
