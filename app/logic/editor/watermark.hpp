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

inline constexpr const char* kWatermarkTexture = "fernvale-watermark";

struct ShortcutRow {
  std::string_view label;
  std::vector<std::string_view> keys;
};
const std::vector<ShortcutRow>& watermark_shortcuts();

// min(w, h) × 0.42 within 140..340.
float watermark_side(float width, float height);
// Every channel (alpha too) × 0.11, rounded, within 0..255.
Rgba watermark_tint(Rgba text);
// max(0.26 × h − 0.5 × side, 12), snapped to 1/32.
float watermark_top_space(float height, float side);
// Straight RGBA made white, each pixel keeping its alpha.
std::vector<std::uint8_t> whiten_pixels(const std::vector<std::uint8_t>& rgba);

}  // namespace mossvane
