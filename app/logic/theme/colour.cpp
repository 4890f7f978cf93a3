#include "theme/colour.hpp"

#include <algorithm>
#include <cmath>

#include "theme/theme.hpp"

namespace mossvane {
namespace {

std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

std::uint8_t scale_channel(std::uint8_t c, float k) {
  return clamp_byte(std::trunc(static_cast<double>(c) * k + 0.5));
}

std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, double t) {
  return clamp_byte(std::round(static_cast<double>(a) + (static_cast<double>(b) - a) * t));
}

}  // namespace

Rgba scale_color(Rgba c, float k) {
  return Rgba{scale_channel(c.r, k), scale_channel(c.g, k), scale_channel(c.b, k), scale_channel(c.a, k)};
}

Rgba fade_color_quarter(Rgba c) { return scale_color(c, 0.25f); }

Rgba lerp_color(Rgba a, Rgba b, float t) {
  const double tt = std::isnan(t) ? 0.0 : std::clamp(static_cast<double>(t), 0.0, 1.0);
  const Rgba mixed{mix_channel(a.r, b.r, tt), mix_channel(a.g, b.g, tt), mix_channel(a.b, b.b, tt),
                   mix_channel(a.a, b.a, tt)};
  if (mixed.a == 0) return Rgba{};
  if (mixed.a == 255) return mixed;
  return premultiply(mixed);
}

Rgba mix_rgb_opaque(Rgba a, Rgba b, float t) {
  return Rgba{mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t), 255};
}

Rgba premultiply(Rgba c) {
  if (c.a == 255) return c;
  const double k = c.a / 255.0;
  return Rgba{clamp_byte(std::round(c.r * k)), clamp_byte(std::round(c.g * k)),
              clamp_byte(std::round(c.b * k)), c.a};
}

Rgba to_straight(Rgba c) {
  if (c.a == 255) return c;
  if (c.a == 0) return Rgba{};
  const double k = 255.0 / c.a;
  return Rgba{clamp_byte(std::round(c.r * k)), clamp_byte(std::round(c.g * k)),
              clamp_byte(std::round(c.b * k)), c.a};
}

Rgba hex_or(std::string_view text, Rgba fallback) { return parse_theme_color(text).value_or(fallback); }

Rgba hex_or_bad_theme_colour(std::string_view text) { return hex_or(text, kBadThemeColour); }

float luminance(Rgba c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

}  // namespace mossvane
