#include "widgets/chrome_colours.hpp"

namespace mossvane {

namespace {

// Black under a light surface, white over a dark one.
Rgba pole_away_from(Rgba surface) {
  return contrast_ratio(rgb(0, 0, 0), surface) >= contrast_ratio(rgb(255, 255, 255), surface)
             ? rgb(0, 0, 0)
             : rgb(255, 255, 255);
}

}  // namespace

ChromeColours chrome_colours(const ThemeSpec& t) {
  const ThemeVisuals v = theme_visuals(t);
  ChromeColours c;
  c.panel_fill = v.panel_fill;
  c.text = visuals_text_colour(v);
  c.weak_text = scale_color(c.text, kWeakTextAlpha);
  // Strong text stands further from the panel than the ordinary text (on a
  // light theme, toward black).
  c.strong_text = readable_on(mix_rgb_opaque(c.text, pole_away_from(c.panel_fill), 0.5f), c.panel_fill);
  c.selection_fill = v.selection_bg;
  c.selection_stroke = v.selection_stroke;
  c.text_selection = selected_text_fill(v);
  c.accent = c.selection_stroke.a == 0 ? c.selection_fill : c.selection_stroke;
  // The accent labels headings and links as well as strokes: a selection
  // stroke drawn to sit on the selection (white on navy) gives way to the
  // selection fill when only that reads on the panel.
  if (contrast_ratio(c.accent, c.panel_fill) < kReadableContrast &&
      contrast_ratio(c.selection_fill, c.panel_fill) >= kReadableContrast) {
    c.accent = c.selection_fill;
  }
  if (c.accent != kBadThemeColour) c.accent = readable_on(c.accent, c.panel_fill);
  c.card = v.faint_bg;
  c.separator = v.noninteractive.bg_stroke;
  c.widget_fill = v.inactive.bg_fill;
  c.widget_weak_fill = v.inactive.weak_bg_fill;
  c.hovered_fill = mix_rgb_opaque(c.widget_fill, c.selection_fill, 0.5f);
  c.status_bar = hex_or_bad_theme_colour(t.status_bar);
  c.status_bar_text = hex_or_bad_theme_colour(t.status_bar_text);
  // An unreadable theme colour stays the loud fallback, to be noticed.
  if (c.status_bar != kBadThemeColour && c.status_bar_text != kBadThemeColour)
    c.status_bar_text = readable_on(c.status_bar_text, c.status_bar);
  c.shadow = v.popup_shadow.colour;
  c.window_shadow = v.window_shadow;
  c.window_rounding = v.window_rounding;
  c.selection_stroke_width = v.selection_stroke_width;
  c.window_fill = v.window_fill;
  c.popup_shadow = v.popup_shadow;
  c.popup_outline = window_outline(v);
  c.widget_border = v.inactive.bg_stroke;
  c.frame_rounding = v.noninteractive.rounding;
  c.error_text = readable_on(v.error_text, c.panel_fill);
  c.signals = readable_signals(theme_signals(t), c.panel_fill);
  return c;
}

Rgba text_on_tint(const ChromeColours& colours, Rgba text, Rgba tint) {
  return text_on_tint_over(text, tint, colours.panel_fill);
}

Rgba text_on_tint_over(Rgba text, Rgba tint, Rgba ground) { return readable_on(text, composite_over(tint, ground)); }

Rgba raised_block_ground(const ThemeSpec& theme, float strength) {
  return composite_over(scale_color(theme_visuals(theme).inactive.bg_fill, strength), chrome_colours(theme).panel_fill);
}

std::vector<ChromeTextPair> chrome_text_pairs(const ThemeSpec& theme) {
  const ChromeColours c = chrome_colours(theme);
  const ThemeVisuals v = theme_visuals(theme);
  const Rgba panel = c.panel_fill;
  const Rgba widget_text = v.inactive.fg_stroke;
  std::vector<ChromeTextPair> pairs = {
      {"text on the panel", c.text, panel},
      {"weak text on the panel", composite_over(c.weak_text, panel), panel},
      {"strong text on the panel", c.strong_text, panel},
      {"error text on the panel", c.error_text, panel},
      {"the accent on the panel", c.accent, panel},
      {"text on a card", c.text, c.card},
      {"a button's text", widget_text, v.inactive.weak_bg_fill},
      {"a hovered button's text", widget_text, v.hovered.weak_bg_fill},
      {"a pressed button's text", widget_text, v.active.weak_bg_fill},
      {"a text field's text", c.text, v.inactive.bg_fill},
      {"a selected row's text", c.text, selected_row_fill(v)},
      {"the status bar's text", c.status_bar_text, c.status_bar},
      {"live", c.signals.live, panel},
      {"done", c.signals.done, panel},
      {"error", c.signals.error, panel},
      {"muted", c.signals.muted, panel},
      {"notice", c.signals.notice, panel},
      {"info", c.signals.info, panel},
      {"progress", c.signals.progress, panel},
      {"bronze", c.signals.bronze, panel},
      {"silver", c.signals.silver, panel},
      {"gold (an achievement's heading and glyph)", c.signals.gold, panel},
  };
  struct Named {
    const char* name;
    Rgba colour;
  };
  // Pills, badges and chips tint their ground with their own colour, at
  // most a sixth of the way.
  for (const Named s :
       {Named{"green", kStatusGreen}, Named{"amber", kStatusAmber}, Named{"red", kStatusRed},
        Named{"cyan", kStatusCyan}, Named{"needs-input amber", kNeedsInputAmber},
        Named{"idle grey", kIdleGrey}, Named{"done green", kDoneGreen}, Named{"muted grey", kMutedGrey},
        Named{"memory teal", kMemoryTeal}, Named{"memory violet", kMemoryViolet},
        Named{"memory lavender", kMemoryLavender}, Named{"archive grey", kMemoryArchiveGrey},
        Named{"accent", c.accent}}) {
    for (const float strength : {0.06f, 0.10f, 0.16f}) {
      const Rgba tint = scale_color(s.colour, strength);
      pairs.push_back({std::string("a ") + s.name + " pill", text_on_tint(c, s.colour, tint),
                       composite_over(tint, panel)});
      // Chips inside a raised block sit on its fill, not the panel's.
      const Rgba block = raised_block_ground(theme, 0.55f);
      pairs.push_back({std::string("a ") + s.name + " chip in a raised block", text_on_tint_over(s.colour, tint, block),
                       composite_over(tint, block)});
    }
  }
  return pairs;
}

}  // namespace mossvane
