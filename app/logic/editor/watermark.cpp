/*
 * Works out the empty editor watermark's size, tint, top gap, shortcut rows and pixels, in
 * functions that share no state; the side from watermark_side feeds watermark_top_space.
 */
#include "editor/watermark.hpp"

#include <algorithm>
#include <cmath>

namespace mossvane {

const std::vector<WatermarkShortcut>& watermark_shortcuts() {
  static const std::vector<WatermarkShortcut> rows{
      {"Toggle Terminal", {"Alt", "T"}},
      {"Show All Commands", {"Ctrl", "Shift", "P"}},
      {"Go to File", {"Ctrl", "P"}},
  };
  return rows;
}

float watermark_side(float width, float height) {
  return std::clamp(std::min(width, height) * 0.42f, 140.0f, 340.0f);
}

Rgba watermark_tint(Rgba text) {
  auto scale = [](std::uint8_t c) {
    // Rounding and clamping come before the narrowing cast: 220 gives 24.2, so 24, and an alpha of
    // 255 gives 28.
    return static_cast<std::uint8_t>(std::clamp(std::lround(c * 0.11), 0L, 255L));
  };
  return Rgba{scale(text.r), scale(text.g), scale(text.b), scale(text.a)};
}

float watermark_top_space(float height, float side) {
  const float space = std::max(0.26f * height - 0.5f * side, 12.0f);
  return std::round(space * 32.0f) / 32.0f;
}

std::vector<std::uint8_t> letter_cut_out(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out = rgba;
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    // The smallest channel measures whiteness: opaque (40, 160, 80) has 40, so its alpha becomes
    // 255 * 215 / 255 = 215, while pure white drops to 0.
    const int white = std::min({out[i], out[i + 1], out[i + 2]});
    out[i + 3] = static_cast<std::uint8_t>(out[i + 3] * (255 - white) / 255);
  }
  return out;
}

std::vector<std::uint8_t> whiten_pixels(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = out[i + 1] = out[i + 2] = 255;
    out[i + 3] = rgba[i + 3];
  }
  return out;
}

}  // namespace mossvane
