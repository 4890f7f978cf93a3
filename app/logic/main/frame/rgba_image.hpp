// A captured picture of the window: what the screenshot step saves and
// the feedback report shows.
#pragma once

#include <cstdint>
#include <vector>

namespace mossvane {

// Tightly packed 8-bit RGBA rows, top row first.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace mossvane
