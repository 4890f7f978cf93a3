#include "widgets/chrome_colours.hpp"

namespace mossvane {

ChromeColours chrome_colours(const ThemeSpec& t) {
  ChromeColours c;
  c.panel_fill = hex_or(t.background, rgb(30, 30, 30));
  const Rgba widget_text = hex_or(t.widget_text, rgb(220, 220, 220));
  c.text = t.override_text ? hex_or(t.text, widget_text) : widget_text;
  c.weak_text = scale_color(c.text, kWeakTextAlpha);
  c.strong_text = mix_rgb_opaque(c.text, rgb(255, 255, 255), 0.5f);
  c.selection_fill = hex_or(t.selection_bg, rgb(0, 92, 128));
  c.selection_stroke = hex_or(t.selection_stroke, rgb(192, 222, 255));
  c.accent = c.selection_stroke.a == 0 ? c.selection_fill : c.selection_stroke;
  c.card = hex_or(t.faint_bg, c.panel_fill);
  c.separator = hex_or(t.widget_stroke, rgb(60, 60, 60));
  c.widget_fill = hex_or(t.widget_bg, rgb(60, 60, 60));
  c.widget_weak_fill = hex_or(t.widget_weak_bg, c.widget_fill);
  c.hovered_fill = mix_rgb_opaque(c.widget_fill, c.selection_fill, 0.5f);
  c.status_bar = hex_or_bad_theme_colour(t.status_bar);
  c.status_bar_text = hex_or_bad_theme_colour(t.status_bar_text);
  return c;
}

}  // namespace mossvane
