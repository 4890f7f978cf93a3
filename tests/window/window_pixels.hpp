// Colours read off a whole-window test's screenshot. For tests only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "window_test_support.hpp"

namespace mossvane::testing {

// Whether `colour` is painted anywhere in `box` of `shot` (clipped to the
// picture): some pixel is the colour laid at least 60 % over one of the
// box's `backgrounds` commonest colours, every channel within 4 of that
// blend. A label's or a small icon's anti-aliased strokes need not reach
// the full colour.
inline bool painted_over(const Ppm& shot, const ProbeBox& box, std::array<int, 3> colour,
                         int backgrounds = 1) {
  std::map<std::array<int, 3>, int> counts;
  for (int y = std::max(box.y0, 0); y < std::min(box.y1, shot.height); ++y) {
    for (int x = std::max(box.x0, 0); x < std::min(box.x1, shot.width); ++x) ++counts[shot.at(x, y)];
  }
  std::vector<std::pair<int, std::array<int, 3>>> common;
  for (const auto& [c, n] : counts) common.emplace_back(n, c);
  std::stable_sort(common.begin(), common.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  common.resize(std::min<std::size_t>(common.size(), static_cast<std::size_t>(std::max(backgrounds, 0))));
  const auto laid_over = [&](const std::array<int, 3>& pixel, const std::array<int, 3>& under) {
    // The coverage that best explains the pixel, then every channel near it.
    double num = 0, den = 0;
    for (int i = 0; i < 3; ++i) {
      num += double(pixel[i] - under[i]) * (colour[i] - under[i]);
      den += double(colour[i] - under[i]) * (colour[i] - under[i]);
    }
    if (den == 0) return false;
    const double alpha = num / den;
    if (alpha < 0.6 || alpha > 1.02) return false;
    for (int i = 0; i < 3; ++i) {
      if (std::abs(pixel[i] - (under[i] + alpha * (colour[i] - under[i]))) > 4) return false;
    }
    return true;
  };
  for (const auto& [pixel, n] : counts) {
    for (const auto& [m, under] : common) {
      if (laid_over(pixel, under)) return true;
    }
  }
  return false;
}

}  // namespace mossvane::testing
