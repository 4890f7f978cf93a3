// The colour theme record and the built-in theme the window starts with.
// Theme files, the registry and the settings page build on this record.
//
// Any thread; plain values. Never fails.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mossvane {

// Field order is the theme file's key order.
struct ThemeSpec {
  std::string slug;
  std::string label;
  bool dark = true;
  bool square_corners = false;
  bool scanlines = false;
  bool bevels = false;
  bool override_text = true;
  std::string background;
  std::string extreme_bg;
  std::string faint_bg;
  std::string text;
  std::string hyperlink;
  std::string selection_bg;
  std::string selection_stroke;
  std::string accent;
  std::string widget_bg;
  std::string widget_weak_bg;
  std::string widget_stroke;
  std::string widget_text;
  std::string status_bar;
  std::string status_bar_text;
};

// The built-in themes in order; the first ("hacker") is the default.
std::vector<ThemeSpec> builtin_themes();

// The theme with `slug` (exact, then ASCII case ignored), else the first
// of `themes`, else the first built-in theme.
ThemeSpec resolve_theme(const std::vector<ThemeSpec>& themes, std::string_view slug);

// "themes" in the configuration folder; none without one.
std::optional<std::filesystem::path> themes_dir();

// "#rrggbb" as three bytes; none for any other text.
std::optional<std::array<std::uint8_t, 3>> parse_hex_colour(std::string_view text);

}  // namespace mossvane
