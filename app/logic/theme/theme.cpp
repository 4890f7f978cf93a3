#include "theme/theme.hpp"

#include "base/ascii.hpp"
#include "store/paths.hpp"

namespace mossvane {

std::vector<ThemeSpec> builtin_themes() {
  ThemeSpec hacker;
  hacker.slug = "hacker";
  hacker.label = "Mossvane Dark";
  hacker.background = "#07131d";
  hacker.extreme_bg = "#040b12";
  hacker.faint_bg = "#0d2029";
  hacker.text = "#d7eef0";
  hacker.hyperlink = "#8cc9c7";
  hacker.selection_bg = "#123746";
  hacker.selection_stroke = "#8cc9c7";
  hacker.accent = "#6db7b8";
  hacker.widget_bg = "#102631";
  hacker.widget_weak_bg = "#0b1c26";
  hacker.widget_stroke = "#2b5360";
  hacker.widget_text = "#d7eef0";
  hacker.status_bar = "#0b2832";
  hacker.status_bar_text = "#e8fbfb";
  return {hacker};
}

ThemeSpec resolve_theme(const std::vector<ThemeSpec>& themes, std::string_view slug) {
  for (const ThemeSpec& t : themes) {
    if (t.slug == slug) return t;
  }
  for (const ThemeSpec& t : themes) {
    if (ascii_lowered(t.slug) == ascii_lowered(slug)) return t;
  }
  if (!themes.empty()) return themes.front();
  return builtin_themes().front();
}

std::optional<std::filesystem::path> themes_dir() {
  auto dir = app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "themes";
}

std::optional<std::array<std::uint8_t, 3>> parse_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    int value = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = text[1 + i * 2 + k];
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

}  // namespace mossvane
