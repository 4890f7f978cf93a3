// The colour roles the chrome and the shared widgets paint with, read from
// the active theme every frame: panel fill, text (the override when the
// theme sets one), weak and strong text, the accent (the selection stroke,
// or the selection fill when that stroke is fully transparent), selection
// fill, card, separator, widget fills, the status bar's pair (magenta
// when the theme's text does not read) the shadow under floating cards
// and the error text, taken from `theme_visuals`; and the theme's signal colours.
//
// Any thread; pure. Never fails (unreadable colours fall back).
#pragma once

#include <string>
#include <vector>

#include "theme/colour.hpp"
#include "theme/theme.hpp"

namespace mossvane {

// How strongly weak text shows against the normal text colour.
inline constexpr float kWeakTextAlpha = 0.6f;

struct ChromeColours {
  Rgba panel_fill;
  Rgba text;
  Rgba weak_text;
  Rgba strong_text;
  Rgba accent;
  Rgba selection_fill;
  Rgba selection_stroke;
  float selection_stroke_width = 1;
  // Selected text, in the editor as in text boxes (`selected_text_fill`).
  Rgba text_selection;
  Rgba card;
  Rgba separator;
  Rgba widget_fill;
  Rgba widget_weak_fill;
  Rgba hovered_fill;
  Rgba status_bar;
  Rgba status_bar_text;
  Rgba shadow;
  Rgba error_text;
  SignalColours signals;
  // The shadow and corner radius of a floating window.
  Shadow window_shadow;
  float window_rounding = 6;
  // What popups stand on: the window fill, their shadow; the outline of a
  // resting widget and the corner radius of frames that take no input.
  Rgba window_fill;
  Shadow popup_shadow;
  Rgba popup_outline;
  Rgba widget_border;
  float frame_rounding = 6;
};

ChromeColours chrome_colours(const ThemeSpec& theme);

// A coloured label over a tint of some colour laid on the panel (a pill, a
// badge, a chip): the label's own colour when it reads there, else the same
// hue darkened (light themes) or lightened (dark ones) until it does.
Rgba text_on_tint(const ChromeColours& colours, Rgba text, Rgba tint);
// The same on a tint laid over `ground` (opaque) rather than the panel:
// for labels inside a block that has a fill of its own.
Rgba text_on_tint_over(Rgba text, Rgba tint, Rgba ground);
// The fill of a raised block (the memory tab's framed blocks): the text
// field's fill at `strength` over the panel.
Rgba raised_block_ground(const ThemeSpec& theme, float strength);

// One text colour the window draws on one surface, named for a reader of
// test failures.
struct ChromeTextPair {
  std::string name;
  Rgba text;
  Rgba background;
};
// Every text-on-surface pair a theme gives the shared widgets and chrome:
// ordinary, weak and strong text, errors, links and the accent on the panel,
// text on cards, buttons in their states and selected rows, the status bar,
// the signal colours, and the status colours of pills and badges on their
// own tints. Each must read at `kReadableContrast`.
std::vector<ChromeTextPair> chrome_text_pairs(const ThemeSpec& theme);

}  // namespace mossvane
