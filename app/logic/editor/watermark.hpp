// The empty editor's watermark: the product's mark made white with its own
// alpha (the colour comes from the tint alone), its side and tint from the
// area and the theme's text colour, and the three shortcuts under it.
//
// Pure values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "theme/colour.hpp"

namespace mossvane {

inline constexpr const char* kWatermarkTexture = "mossvane-watermark";

struct WatermarkShortcut {
  std::string_view label;
  std::vector<std::string_view> keys;
};
const std::vector<WatermarkShortcut>& watermark_shortcuts();

// min(w, h) × 0.42 within 140..340.
float watermark_side(float width, float height);
// Every channel (alpha too) × 0.11, rounded, within 0..255.
Rgba watermark_tint(Rgba text);
// max(0.26 × h − 0.5 × side, 12), snapped to 1/32.
float watermark_top_space(float height, float side);
// The product's mark (a coloured square holding a white letter) as a
// watermark's source: the letter cut out of the square (alpha falls with
// how white a pixel is), so the letter still shows once made white.
std::vector<std::uint8_t> letter_cut_out(const std::vector<std::uint8_t>& rgba);
// Straight RGBA made white, each pixel keeping its alpha.
std::vector<std::uint8_t> whiten_pixels(const std::vector<std::uint8_t>& rgba);

}  // namespace mossvane
