#include "widgets/chrome_colours.hpp"

namespace mossvane {

ChromeColours chrome_colours(const ThemeSpec& t) {
  const ThemeVisuals v = theme_visuals(t);
  ChromeColours c;
  c.panel_fill = v.panel_fill;
  c.text = visuals_text_colour(v);
  c.weak_text = scale_color(c.text, kWeakTextAlpha);
  c.strong_text = mix_rgb_opaque(c.text, rgb(255, 255, 255), 0.5f);
  c.selection_fill = v.selection_bg;
  c.selection_stroke = v.selection_stroke;
  c.accent = c.selection_stroke.a == 0 ? c.selection_fill : c.selection_stroke;
  c.card = v.faint_bg;
  c.separator = v.noninteractive.bg_stroke;
  c.widget_fill = v.inactive.bg_fill;
  c.widget_weak_fill = v.inactive.weak_bg_fill;
  c.hovered_fill = mix_rgb_opaque(c.widget_fill, c.selection_fill, 0.5f);
  c.status_bar = hex_or_bad_theme_colour(t.status_bar);
  c.status_bar_text = hex_or_bad_theme_colour(t.status_bar_text);
  c.shadow = v.popup_shadow.colour;
  c.window_shadow = v.window_shadow;
  c.window_rounding = v.window_rounding;
  c.error_text = v.error_text;
  c.signals = theme_signals(t);
  return c;
}

}  // namespace mossvane
