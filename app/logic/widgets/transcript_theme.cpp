/*
 * Resolves a ThemeSpec into the colours and corner radius of a TranscriptTheme, pairing each
 * configured colour with a fallback, in several cases chosen by the dark flag.
 */
#include "widgets/transcript_theme.hpp"

namespace mossvane {

TranscriptTheme transcript_theme(const ThemeSpec& t) {
  TranscriptTheme th;
  th.dark = t.dark;
  const Rgba widget_text = hex_or(t.widget_text, t.dark ? rgb(220, 220, 220) : rgb(30, 30, 30));
  // The text colour must be settled before weak_text is scaled from it; strong_text ignores the
  // override.
  th.text = t.override_text ? hex_or(t.text, widget_text) : widget_text;
  th.strong_text = widget_text;
  th.weak_text = scale_color(th.text, 0.6f);
  th.hyperlink = hex_or(t.hyperlink, rgb(90, 170, 255));
  const Rgba background = hex_or(t.background, t.dark ? rgb(30, 30, 30) : rgb(248, 248, 248));
  th.faint_bg = hex_or(t.faint_bg, background);
  th.extreme_bg = hex_or(t.extreme_bg, background);
  th.widget_stroke = hex_or(t.widget_stroke, rgb(60, 60, 60));
  th.widget_weak_bg = hex_or(t.widget_weak_bg, hex_or(t.widget_bg, rgb(60, 60, 60)));
  th.selection_stroke = hex_or(t.selection_stroke, rgb(192, 222, 255));
  th.selection_bg = hex_or(t.selection_bg, rgb(0, 92, 128));
  th.hovered_stroke = th.selection_stroke;
  // The accent reuses selection colours, so both must be set first.
  th.accent = t.dark ? th.selection_stroke : th.selection_bg;
  th.accent_text = t.dark ? rgb(0, 0, 0) : rgb(255, 255, 255);
  th.code_bg = t.dark ? rgb(64, 64, 64) : rgb(230, 230, 230);
  // The signal colours are fitted to the resolved background, not the raw setting.
  th.signals = readable_signals(theme_signals(t), background);
  th.corner_radius = t.square_corners ? 0.0f : 6.0f;
  return th;
}

}  // namespace mossvane
