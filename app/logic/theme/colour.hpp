// Colour maths of the window's widgets. Colours are kept as four bytes
// premultiplied by alpha, so fading a colour scales all four channels
// alike; the drawing side converts to ImGui's straight-alpha colours only
// when it paints (`to_straight`).
//
// Any thread; pure values. Never fails.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mossvane {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  bool operator==(const Rgba&) const = default;
  // Red in the high byte.
  std::uint32_t packed() const {
    return (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a;
  }
  static Rgba unpacked(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  }
};

// An opaque colour.
constexpr Rgba rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Rgba{r, g, b, 255}; }

// The chrome's status colours.
inline constexpr Rgba kStatusGreen = rgb(57, 217, 138);
inline constexpr Rgba kStatusAmber = rgb(216, 162, 0);
inline constexpr Rgba kStatusRed = rgb(208, 87, 87);
inline constexpr Rgba kStatusCyan = rgb(90, 209, 230);
inline constexpr Rgba kNeedsInputAmber = rgb(255, 180, 84);
inline constexpr Rgba kIdleGrey = rgb(138, 138, 138);
// The default theme's colours of a step's state (each theme has its own:
// `theme_signals`).
inline constexpr Rgba kLiveAmber = kStatusAmber;
inline constexpr Rgba kDoneGreen = rgb(63, 174, 90);
inline constexpr Rgba kErrorRed = kStatusRed;
inline constexpr Rgba kMutedGrey = rgb(130, 134, 142);
// The memory tab's own kind and tier colours, beside the status ones.
inline constexpr Rgba kMemoryTeal = rgb(86, 182, 194);
inline constexpr Rgba kMemoryViolet = rgb(198, 120, 221);
inline constexpr Rgba kMemoryLavender = rgb(157, 140, 255);
inline constexpr Rgba kMemoryArchiveGrey = rgb(136, 136, 136);
// What an unreadable theme colour turns into: loud on purpose.
inline constexpr Rgba kBadThemeColour = Rgba{255, 0, 200, 255};

// Every channel, alpha included, × k, rounded half up and clamped to 0..255.
Rgba scale_color(Rgba c, float k);
// The hover tint: the colour at a quarter of its strength.
Rgba fade_color_quarter(Rgba c);
// Mixes a toward b by t (clamped to 0..1), channel by channel (half away
// from zero); the mixed colour channels are read as straight values and
// premultiplied by the mixed alpha (alpha 0 gives transparent, 255 the
// mixed colour unchanged).
Rgba lerp_color(Rgba a, Rgba b, float t);
// Opaque mix of the colour channels; t is not clamped.
Rgba mix_rgb_opaque(Rgba a, Rgba b, float t);

// Straight (unmultiplied) channels of a premultiplied colour, for painting.
Rgba to_straight(Rgba premultiplied);
// Premultiplied channels of a straight colour.
Rgba premultiply(Rgba straight);

// A theme colour (read by `parse_theme_color`), or `fallback` when its text
// is unreadable.
Rgba hex_or(std::string_view text, Rgba fallback);
// The theme's status bar colours read this way: magenta when unreadable.
Rgba hex_or_bad_theme_colour(std::string_view text);

// 0.299 R + 0.587 G + 0.114 B.
float luminance(Rgba c);

// A premultiplied colour laid over an opaque one: what the eye sees.
Rgba composite_over(Rgba top, Rgba opaque_below);
// The contrast of two colours as readers measure it, 1 (none) to 21 (black
// on white): relative luminances of the sRGB channels, (L1 + 0.05) / (L2 +
// 0.05). A colour that is not opaque is first laid over the other.
float contrast_ratio(Rgba text, Rgba background);
// Small text is readable from 4.5:1.
inline constexpr float kReadableContrast = 4.5f;
// `text` moved toward black or white (whichever side of `background` leaves
// more room) just far enough to reach `ratio` on it; unchanged when it
// already does. Keeps the hue's direction, so a green stays greenish.
Rgba readable_on(Rgba text, Rgba background, float ratio = kReadableContrast);
// `surface` (opaque) mixed toward `toward` just far enough for `text` to
// reach `ratio` on it; unchanged when it already does, `toward` at most.
Rgba surface_for_text(Rgba surface, Rgba text, Rgba toward, float ratio = kReadableContrast);

}  // namespace mossvane
