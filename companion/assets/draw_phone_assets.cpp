// Draws the phone web app's fixed images into a folder: the home-screen
// icons (PNG, RGBA) and the operator's and agent's portraits (JPEG). Run at
// build time; the build embeds the files into the companion. Every shape is
// a signed distance sampled 4×4 per pixel, so edges come out smooth.
//
// Usage: draw_phone_assets <output folder>. Exit status 1 when a file could
// not be written.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
  double r, g, b, a;
};

Rgba mix(Rgba x, Rgba y, double t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Paints `top` over `base` with the top's alpha.
Rgba over(Rgba base, Rgba top) { return mix(base, {top.r, top.g, top.b, 1.0}, top.a); }

double coverage(double distance, double pixel) { return std::clamp(0.5 - distance / pixel, 0.0, 1.0); }

double segment_distance(double x, double y, double ax, double ay, double bx, double by) {
  const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - dx * t, py - dy * t);
}

double rounded_square_distance(double x, double y, double half, double radius) {
  const double qx = std::abs(x) - half + radius, qy = std::abs(y) - half + radius;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double ellipse_distance(double x, double y, double cx, double cy, double rx, double ry) {
  const double k = std::hypot((x - cx) / rx, (y - cy) / ry);
  return (k - 1.0) * std::min(rx, ry);
}

const Rgba kDeep{0.035, 0.07, 0.05, 1.0};
const Rgba kDark{0.075, 0.15, 0.105, 1.0};
const Rgba kGreen{57 / 255.0, 217 / 255.0, 138 / 255.0, 1.0};

// Shades one image: `shade(x, y)` with x and y in [-1, 1] (y down), averaged
// over 4×4 samples per pixel.
std::vector<std::uint8_t> render(int width, int height, int channels,
                                 const std::function<Rgba(double, double, double)>& shade) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * channels);
  const double scale = 2.0 / std::min(width, height);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const double x = (px + (sx + 0.5) / 4 - width / 2.0) * scale;
          const double y = (py + (sy + 0.5) / 4 - height / 2.0) * scale;
          const Rgba c = shade(x, y, scale);
          sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
        }
      }
      const double a = sum.a / 16;
      const double inv = sum.a > 0 ? 1.0 / sum.a : 0.0;
      const double rgb[3] = {sum.r * inv, sum.g * inv, sum.b * inv};
      std::uint8_t* p = &out[(static_cast<std::size_t>(py) * width + px) * channels];
      for (int i = 0; i < 3; ++i)
        p[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 255));
      if (channels == 4) p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    }
  }
  return out;
}

// The app's mark: a green chevron over a ring, on a dark radial ground.
// `inset` shrinks the mark (the maskable icon keeps it in the safe zone);
// `rounded` cuts the corners to transparency.
Rgba icon_pixel(double x, double y, double pixel, double inset, bool rounded) {
  Rgba c = mix(kDark, kDeep, std::clamp(std::hypot(x, y) / 1.4, 0.0, 1.0));
  const double mx = x / inset, my = y / inset, mp = pixel / inset;
  const double ring = std::abs(std::hypot(mx, my) - 0.62) - 0.05;
  c = over(c, {kGreen.r, kGreen.g, kGreen.b, 0.45 * coverage(ring, mp)});
  const double stroke = 0.11;
  const double chevron = std::min(segment_distance(mx, my, -0.38, -0.3, 0.0, 0.36),
                                  segment_distance(mx, my, 0.38, -0.3, 0.0, 0.36)) -
                         stroke;
  const double glow = std::exp(-std::max(chevron, 0.0) * 9.0) * 0.35;
  c = over(c, {kGreen.r, kGreen.g, kGreen.b, glow});
  c = over(c, {kGreen.r, kGreen.g, kGreen.b, coverage(chevron, mp)});
  if (rounded) c.a = coverage(rounded_square_distance(x, y, 1.0, 0.36), pixel);
  return c;
}

// A dark, green-tinted bust: head and shoulders with a rim light, and the
// figure's mark (a headset for the operator, a glowing visor for the agent).
Rgba portrait_pixel(double x, double y, double pixel, bool agent) {
  // The frame is 2:3; y runs from -1.5 to 1.5.
  Rgba c = mix(kDark, kDeep, std::clamp((y + 1.5) / 3.0, 0.0, 1.0));
  c = over(c, {kGreen.r, kGreen.g, kGreen.b, 0.12 * std::exp(-std::hypot(x, y + 0.4) * 1.6)});
  const double head = ellipse_distance(x, y, 0.0, -0.35, 0.42, 0.52);
  const double body = ellipse_distance(x, y, 0.0, 1.35, 0.95, 0.8);
  const double neck = std::max(std::abs(x) - 0.17, std::abs(y - 0.25) - 0.2);
  const double figure = std::min({head, body, neck});
  const Rgba skin = agent ? Rgba{0.09, 0.2, 0.15, 1.0} : Rgba{0.12, 0.22, 0.16, 1.0};
  const double rim = std::clamp(1.0 + figure * 14.0, 0.0, 1.0) * std::clamp(0.4 - x * 0.6, 0.0, 1.0);
  c = over(c, {skin.r, skin.g, skin.b, coverage(figure, pixel)});
  c = over(c, {kGreen.r, kGreen.g, kGreen.b, 0.5 * rim * coverage(figure, pixel)});
  if (agent) {
    const double visor = std::max(std::abs(x) - 0.34, std::abs(y + 0.42) - 0.06);
    c = over(c, {kGreen.r, kGreen.g, kGreen.b, 0.4 * std::exp(-std::max(visor, 0.0) * 12.0)});
    c = over(c, {0.75, 1.0, 0.88, coverage(visor, pixel)});
  } else {
    const double band = std::abs(ellipse_distance(x, y, 0.0, -0.38, 0.5, 0.6)) - 0.035;
    const double arc = std::max(band, y + 0.3);
    const double cup = ellipse_distance(x, y, -0.47, -0.3, 0.08, 0.15);
    const double mic = std::max(segment_distance(x, y, -0.47, -0.2, -0.15, 0.05) - 0.025, -1.0);
    const double headset = std::min({arc, cup, mic});
    c = over(c, {kGreen.r, kGreen.g, kGreen.b, 0.85 * coverage(headset, pixel)});
  }
  return c;
}

bool write_png(const std::string& path, int size, double inset, bool rounded) {
  const auto pixels = render(size, size, 4, [&](double x, double y, double pixel) {
    return icon_pixel(x, y, pixel, inset, rounded);
  });
  return stbi_write_png(path.c_str(), size, size, 4, pixels.data(), size * 4) != 0;
}

bool write_portrait(const std::string& path, bool agent) {
  const auto pixels = render(
      320, 480, 3, [&](double x, double y, double pixel) { return portrait_pixel(x, y, pixel, agent); });
  return stbi_write_jpg(path.c_str(), 320, 480, 3, pixels.data(), 85) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: draw_phone_assets <output folder>\n", stderr);
    return 1;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const bool ok = write_png(dir + "icon-512.png", 512, 1.0, true) &&
                  write_png(dir + "icon-192.png", 192, 1.0, true) &&
                  write_png(dir + "icon-180.png", 180, 1.0, true) &&
                  write_png(dir + "icon-maskable-512.png", 512, 0.7, false) &&
                  write_portrait(dir + "operator.jpg", false) && write_portrait(dir + "agent.jpg", true);
  if (!ok) std::fprintf(stderr, "draw_phone_assets: could not write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
