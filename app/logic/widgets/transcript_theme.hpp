// The theme values the transcript's bodies read: the text colour roles,
// the link colour, the card fills and outlines, the accent, the corner
// radius, the code background, the signal colours and whether the theme
// is dark. Made from a theme record by the drawing pass when the theme
// changes.
//
// Any thread; pure. Unreadable theme colours fall back to sane defaults.
#pragma once

#include "theme/colour.hpp"
#include "theme/theme.hpp"

namespace mossvane {

struct TranscriptTheme {
  Rgba text;
  Rgba weak_text;
  Rgba strong_text;
  Rgba hyperlink;
  Rgba faint_bg;
  Rgba extreme_bg;
  Rgba widget_stroke;
  Rgba widget_weak_bg;
  Rgba selection_stroke;
  Rgba selection_bg;
  Rgba hovered_stroke;
  Rgba accent;       // selection stroke (dark) or selection fill (light)
  Rgba accent_text;  // black on the dark theme's accent, white on the light
  Rgba code_bg;      // 64, 64, 64 dark; 230, 230, 230 light
  SignalColours signals;
  float corner_radius = 6;
  bool dark = true;
  bool operator==(const TranscriptTheme&) const = default;
};

TranscriptTheme transcript_theme(const ThemeSpec& theme);

}  // namespace mossvane
