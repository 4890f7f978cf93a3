// The diagrams' painter: a scene of filled paths (boxes, rounded boxes,
// diamonds, circles, pie slices, strokes and arrowheads all become closed
// contours filled by the non-zero rule) and centred text, painted with
// anti-aliasing by coverage (four sub-rows a pixel, exact coverage along
// each row) onto opaque white, text through FreeType.
//
// Any thread; a `FontFace` belongs to one thread. Failures: a face that
// cannot be opened, a raster side beyond 8192.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "editor/mermaid/mermaid_render.hpp"

namespace mossvane::mermaid {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
struct Pt {
  double x = 0, y = 0;
};
using Contour = std::vector<Pt>;

struct ScenePath {
  std::vector<Contour> contours;
  Colour fill;
};
struct SceneText {
  std::string text;
  double x = 0, y = 0;  // the text's centre (left edge when `left`)
  double size = 14;
  Colour colour;
  bool left = false;
};
struct Scene {
  double width = 0, height = 0;
  std::vector<std::variant<ScenePath, SceneText>> items;
};

// Contours of the basic shapes (counter-clockwise in screen terms).
Contour rect_contour(double x0, double y0, double x1, double y1, double radius = 0);
Contour ellipse_contour(double cx, double cy, double rx, double ry, int steps = 48);
Contour diamond_contour(double cx, double cy, double w, double h);
Contour hexagon_contour(double cx, double cy, double w, double h);
// A slice from angle a0 to a1 (radians, clockwise from 12 o'clock).
Contour slice_contour(double cx, double cy, double r, double a0, double a1);
// A stroke of `width` along the points (round joins and caps); dashed
// when `dash` > 0 (dash and gap of that length).
std::vector<Contour> stroke_contours(const std::vector<Pt>& points, double width, bool closed,
                                     double dash = 0);
// A filled arrowhead at `tip` pointing away from `from`.
Contour arrowhead_contour(Pt from, Pt tip, double length, double width);

class FontFace {
 public:
  static Result<std::unique_ptr<FontFace>> open(const std::string& path);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  // The advance width of the text at `size` pixels.
  double width(std::string_view text, double size);
  // Coverage of each glyph blended with `colour` into premultiplied RGBA.
  void draw(std::vector<std::uint8_t>& rgba, int w, int h, std::string_view text, double cx, double cy,
            double size, Colour colour, bool left = false);

 private:
  FontFace() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The scene at `scale` on white: straight RGBA. `font` may be null for a
// scene without text.
Result<Raster> paint_scene(const Scene& scene, double scale, FontFace* font);

}  // namespace mossvane::mermaid
