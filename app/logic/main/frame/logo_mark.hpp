// The product's mark, drawn in code (no image file ships): a rounded green
// square holding a white "M" of four strokes, anti-aliased by coverage. The
// window icon is the 64 × 64 mark scaled up with the Lanczos filter; the
// splash and welcome screens use the 512 × 512 one.
//
// Any thread (the boot thread draws the large one). Never fails.
#pragma once

#include <cstdint>
#include <vector>

namespace mossvane {

struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // straight RGBA rows, top first
};

inline constexpr int kIconMarkSide = 64;
inline constexpr int kIconSide = 256;
inline constexpr int kLogoSide = 512;

RgbaPixels render_logo_mark(int side);

// The 64 × 64 mark scaled to 256 × 256 with the three-lobe Lanczos filter.
RgbaPixels window_icon_pixels();

}  // namespace mossvane
