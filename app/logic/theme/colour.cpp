/*
 * Does the byte arithmetic behind the theme's colours: scaling, mixing, alpha conversion and
 * contrast. Channels are computed in double and go back to bytes through `clamp_byte`, so results
 * are rounded once and cannot wrap. `readable_on` and `surface_for_text` sit on top: they measure
 * with `contrast_ratio` and, when it is too low, search for the smallest sufficient mix.
 */
#include "theme/colour.hpp"

#include <algorithm>
#include <cmath>

#include "theme/theme.hpp"

namespace mossvane {
namespace {

// The cast drops the fraction, so callers round first.
std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// At k = 0.25 a channel of 255 becomes 63.75, plus 0.5 is 64.25, cut to 64.
std::uint8_t scale_channel(std::uint8_t c, float k) {
  return clamp_byte(std::trunc(static_cast<double>(c) * k + 0.5));
}

// The subtraction is done in double, so it may go negative: 200 toward 100 by 0.25 gives 175.
std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, double t) {
  return clamp_byte(std::round(static_cast<double>(a) + (static_cast<double>(b) - a) * t));
}

}  // namespace

Rgba scale_color(Rgba c, float k) {
  return Rgba{scale_channel(c.r, k), scale_channel(c.g, k), scale_channel(c.b, k), scale_channel(c.a, k)};
}

Rgba fade_color_quarter(Rgba c) { return scale_color(c, 0.25f); }

Rgba lerp_color(Rgba a, Rgba b, float t) {
  // `std::clamp` would let a NaN through, so it is turned into 0, which means all of `a`.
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
  // Rounding loses a little: 200 at alpha 128 becomes 100, and `to_straight` brings that back as
  // 199.
  const double k = c.a / 255.0;
  return Rgba{clamp_byte(std::round(c.r * k)), clamp_byte(std::round(c.g * k)),
              clamp_byte(std::round(c.b * k)), c.a};
}

Rgba to_straight(Rgba c) {
  if (c.a == 255) return c;
  // Alpha 0 would divide by zero below, and no colour is left to recover.
  if (c.a == 0) return Rgba{};
  const double k = 255.0 / c.a;
  return Rgba{clamp_byte(std::round(c.r * k)), clamp_byte(std::round(c.g * k)),
              clamp_byte(std::round(c.b * k)), c.a};
}

Rgba hex_or(std::string_view text, Rgba fallback) { return parse_theme_color(text).value_or(fallback); }

Rgba hex_or_bad_theme_colour(std::string_view text) { return hex_or(text, kBadThemeColour); }

float luminance(Rgba c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

Rgba composite_over(Rgba top, Rgba below) {
  // `top` already carries its alpha, so only the colour below is scaled. White at alpha 128 is
  // stored as 128; over white, 128 + 127 gives 255.
  const double keep = 1.0 - top.a / 255.0;
  return Rgba{clamp_byte(std::round(top.r + below.r * keep)), clamp_byte(std::round(top.g + below.g * keep)),
              clamp_byte(std::round(top.b + below.b * keep)), 255};
}

namespace {

double linear_channel(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double relative_luminance(Rgba c) {
  return 0.2126 * linear_channel(c.r) + 0.7152 * linear_channel(c.g) + 0.0722 * linear_channel(c.b);
}

}  // namespace

float contrast_ratio(Rgba text, Rgba background) {
  // The background is made opaque first, over black, because the text is then laid on the result.
  const Rgba bg = background.a == 255 ? background : composite_over(background, rgb(0, 0, 0));
  const Rgba fg = text.a == 255 ? text : composite_over(text, bg);
  const double a = relative_luminance(fg);
  const double b = relative_luminance(bg);
  return static_cast<float>((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
}

namespace {

// The least mix of `from` toward `toward` whose contrast against `other`
// reaches `ratio` (contrast grows along the way). Rounding to bytes can land
// a hair short, so the last step walks up a byte at a time.
Rgba least_mix_that_reads(Rgba from, Rgba toward, Rgba other, float ratio) {
  double lo = 0.0;
  double hi = 1.0;
  // Sixteen halvings narrow the range to 1/65536, finer than one byte step. `hi` is either 1 or a
  // mix that reached the ratio, so the result is `toward` at the furthest.
  for (int i = 0; i < 16; ++i) {
    const double mid = (lo + hi) / 2;
    if (contrast_ratio(mix_rgb_opaque(from, toward, static_cast<float>(mid)), other) >= ratio) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  Rgba out = mix_rgb_opaque(from, toward, static_cast<float>(hi));
  while (contrast_ratio(out, other) < ratio && hi < 1.0) {
    hi = std::min(1.0, hi + 1.0 / 255.0);
    out = mix_rgb_opaque(from, toward, static_cast<float>(hi));
  }
  return out;
}

}  // namespace

Rgba surface_for_text(Rgba surface, Rgba text, Rgba toward, float ratio) {
  if (contrast_ratio(text, surface) >= ratio) return surface;
  return least_mix_that_reads(surface, toward, text, ratio);
}

// The result is opaque even when the text was not, since the flattened colour is what gets
// measured and returned.
Rgba readable_on(Rgba text, Rgba background, float ratio) {
  const Rgba bg = background.a == 255 ? background : composite_over(background, rgb(0, 0, 0));
  const Rgba fg = text.a == 255 ? text : composite_over(text, bg);
  if (contrast_ratio(fg, bg) >= ratio) return fg;
  // The side with more room: black under a light surface, white over a dark
  // one; every surface reaches the ratio against one of them.
  const Rgba pole = contrast_ratio(rgb(0, 0, 0), bg) >= contrast_ratio(rgb(255, 255, 255), bg)
                        ? rgb(0, 0, 0)
                        : rgb(255, 255, 255);
  return least_mix_that_reads(fg, pole, bg, ratio);
}

}  // namespace mossvane
