/*
 * Draws the mark from distances rather than from an image. Each pixel centre is mapped to unit
 * coordinates, measured against the rounded square and the four strokes, and both distances become
 * coverage between 0 and 1. Coverage of the letter mixes green towards white, and coverage of the
 * square becomes alpha. The window icon takes the same path at a small size and is then enlarged.
 */
#include "main/frame/logo_mark.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/image_prep.hpp"

namespace mossvane {
namespace {

struct UnitPoint {
  double x;
  double y;
};

// Projects p onto the line through a and b and clamps the position to the segment, so past an end
// the distance is to that end point and strokes get round caps. The points must differ, or the
// division is by zero.
double segment_distance(UnitPoint p, UnitPoint a, UnitPoint b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double ex = p.x - (a.x + t * dx);
  const double ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Signed distance to a rounded square centred in [0, 1]², negative inside.
double rounded_square_distance(UnitPoint p, double half, double radius) {
  // Measured from the inner square left after taking the radius off: 0.47 - 0.12 = 0.35 from the
  // centre.
  const double qx = std::abs(p.x - 0.5) - (half - radius);
  const double qy = std::abs(p.y - 0.5) - (half - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

}  // namespace

RgbaPixels render_logo_mark(int side) {
  RgbaPixels out;
  out.width = side;
  out.height = side;
  out.pixels.assign(static_cast<std::size_t>(side) * side * 4, 0);
  const double px = 1.0 / side;  // one pixel in unit coordinates
  // The "M": two legs and a valley, in unit coordinates.
  const std::array<UnitPoint, 5> m = {UnitPoint{0.28, 0.72}, UnitPoint{0.28, 0.30}, UnitPoint{0.5, 0.56},
                                      UnitPoint{0.72, 0.30}, UnitPoint{0.72, 0.72}};
  const double stroke = 0.055;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const UnitPoint p{(x + 0.5) * px, (y + 0.5) * px};
      // An edge through the pixel's centre gives 0.5; half a pixel further in gives 1, half a
      // pixel out gives 0.
      const double body = std::clamp(0.5 - rounded_square_distance(p, 0.47, 0.12) / px, 0.0, 1.0);
      double letter_d = 1e9;
      // Taking the nearest stroke joins the four into one shape, so joints are not covered twice.
      for (std::size_t i = 0; i + 1 < m.size(); ++i)
        letter_d = std::min(letter_d, segment_distance(p, m[i], m[i + 1]));
      const double letter = std::clamp(0.5 - (letter_d - stroke) / px, 0.0, 1.0) * body;
      // Green body (63, 174, 90) with the white letter over it.
      const double r = 63 + (255 - 63) * letter;
      const double g = 174 + (255 - 174) * letter;
      const double b = 90 + (255 - 90) * letter;
      std::uint8_t* o = &out.pixels[(static_cast<std::size_t>(y) * side + x) * 4];
      o[0] = static_cast<std::uint8_t>(std::lround(r));
      o[1] = static_cast<std::uint8_t>(std::lround(g));
      o[2] = static_cast<std::uint8_t>(std::lround(b));
      // Alpha holds the square's coverage alone; the colours are not multiplied by it.
      o[3] = static_cast<std::uint8_t>(std::lround(255 * body));
    }
  }
  return out;
}

RgbaPixels window_icon_pixels() {
  const RgbaPixels mark = render_logo_mark(kIconMarkSide);
  RgbaPixels icon;
  icon.width = kIconSide;
  icon.height = kIconSide;
  icon.pixels = resize_lanczos3(mark.pixels.data(), mark.width, mark.height, 4, kIconSide, kIconSide);
  return icon;
}

}  // namespace mossvane
