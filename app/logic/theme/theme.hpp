// Colour themes: the `ThemeSpec` record, the five built-in themes, theme
// files (one TOML document per theme in the "themes" folder of the per-user
// configuration), the registry of every known theme in display order, the
// one reader of "#rrggbb" colour texts, and the style record a theme turns
// into (`theme_visuals`), which the drawing side installs into the toolkit.
//
// Any thread; plain values. The folder functions touch the disk (start-up,
// the live reload and the creation of a theme run them; the files are a few
// hundred bytes each). Reading never throws: failures are error texts.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "theme/colour.hpp"

namespace mossvane {

// Field order is the theme file's key order. Colours stay the text found
// in the file; they are read (and a bad one replaced) only when applied.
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

  bool operator==(const ThemeSpec&) const = default;
};

// The built-in themes in order: hacker, atelier, win95, vim, cyberpunk.
std::vector<ThemeSpec> builtin_themes();
// The values a theme file's missing keys take (slug "custom", label "Custom").
ThemeSpec default_theme_spec();
bool is_builtin_theme_slug(std::string_view slug);

// Every known theme in display order (never empty once loaded) and the
// themes folder (none without a configuration folder).
struct ThemeRegistry {
  std::vector<ThemeSpec> themes = builtin_themes();
  std::optional<std::filesystem::path> dir;
};

// "themes" in the configuration folder; none without one. Creates nothing.
std::optional<std::filesystem::path> themes_dir();
// "{dir}/{slug}.toml"; none without a folder. The file need not exist.
std::optional<std::filesystem::path> theme_file_path(const ThemeRegistry& registry, std::string_view slug);

// Reads one theme document: every key optional (missing ones from
// `default_theme_spec`), unknown keys ignored; a repeated key or a value of
// the wrong type fails the file with the reader's message and position.
Result<ThemeSpec> parse_theme_toml(std::string_view text);
// The document `write_theme_file` writes: all 21 keys, one line each, in
// field order.
std::string theme_toml(const ThemeSpec& theme);
// Writes the document, creating missing parent folders, replacing any file.
Status write_theme_file(const ThemeSpec& theme, const std::filesystem::path& path);

// Creates the folder and writes every built-in theme whose file is missing;
// an outdated first built-in file (the old "80s Hacker" look) is replaced.
// Failures are silent.
void seed_theme_folder(const std::filesystem::path& folder);

// Rebuilds `themes` from the built-ins and the "*.toml" files of `dir` (a
// file named after a built-in replaces it in place), sorted for display.
// One text per file that could not be read or parsed, in listing order.
std::vector<std::string> load_theme_registry(ThemeRegistry& registry);

// The theme list's order: themes named in `order` first, by their place
// there; the others after them by their fully lower-cased labels compared
// byte by byte (a shorter common prefix first).
bool theme_order_less(const std::vector<std::string_view>& order, const ThemeSpec& a, const ThemeSpec& b);

// Built-ins first in their own order, then the rest by lower-cased label
// (stable).
void sort_themes(std::vector<ThemeSpec>& themes);

// The theme with `slug` (exact, then both lower-cased), else the first of
// `themes`, else the first built-in theme. Always a copy.
ThemeSpec resolve_theme(const std::vector<ThemeSpec>& themes, std::string_view slug);

// The slug a new theme named `name` gets in `folder`: the name lower-cased,
// ASCII letters and digits kept, each run of anything else one "-", no "-"
// at either end ("my-theme" when nothing is left); then "-2", "-3", ... while
// "{slug}.toml" exists there.
std::string new_theme_slug(std::string_view name, const std::filesystem::path& folder);

// A colour text: surrounding white space and any leading "#" removed, then
// exactly six hex digits. The only reader of theme colour texts.
std::optional<Rgba> parse_theme_color(std::string_view text);

// The first of the fourteen colour keys, in file order, whose text does not
// read: its key and its text.
struct BadThemeColour {
  std::string key;
  std::string value;
};
std::optional<BadThemeColour> check_theme_colors(const ThemeSpec& theme);

// "Theme color `accent` = "#12345" isn't a valid #rrggbb — using a fallback."
std::string theme_colour_notice(const BadThemeColour& bad);
// "Theme reload: {error}. Active theme remains `{slug}`."
std::string theme_reload_notice(const std::string& error, const std::string& slug);

// Colours that carry a meaning rather than a surface. Each built-in theme
// has its own set, tuned to its background; any other theme takes the first
// built-in theme's set when dark, the "win95" set when light.
struct SignalColours {
  Rgba live;      // a step running now, or something that wants attention
  Rgba done;      // a step that ended well, a thing that is ready
  Rgba error;     // a step that failed
  Rgba muted;     // a step set aside, a value not set
  Rgba notice;    // a warning line under the prompt box
  Rgba stop;      // the fill of the button that stops a run
  Rgba info;      // the operator's own lines
  Rgba progress;  // the spinner of a step's latest progress line
  // The stat tiles of the dashboards, by kind of figure: work done,
  // growth, fixes and streaks, memory.
  std::array<Rgba, 4> tiles;
  // Achievement tiers, first to last; the last also marks an unlock.
  Rgba bronze;
  Rgba silver;
  Rgba gold;
  bool operator==(const SignalColours&) const = default;
};

// The first built-in theme's set.
inline constexpr SignalColours kDefaultSignals{
    .live = kLiveAmber,
    .done = kDoneGreen,
    .error = kErrorRed,
    .muted = kMutedGrey,
    .notice = rgb(232, 136, 80),
    .stop = rgb(192, 58, 58),
    .info = kStatusCyan,
    .progress = rgb(125, 170, 255),
    .tiles = {kStatusCyan, kStatusGreen, kNeedsInputAmber, rgb(157, 140, 255)},
    .bronze = rgb(205, 127, 50),
    .silver = rgb(192, 199, 208),
    .gold = rgb(230, 192, 74),
};

SignalColours theme_signals(const ThemeSpec& theme);
// The signal colours that label text (states, notices, the stat tiles), each
// moved just far enough to read on `surface`; the stop fill and the tier
// colours stay as they are.
SignalColours readable_signals(SignalColours signals, Rgba surface);

// One interaction state of the widget style.
struct WidgetVisuals {
  Rgba bg_fill;
  Rgba weak_bg_fill;
  float bg_stroke_width = 1;
  Rgba bg_stroke;
  float fg_stroke_width = 1;
  Rgba fg_stroke;
  float rounding = 6;
  float expansion = 0;
};

struct Shadow {
  float offset_x = 0;
  float offset_y = 0;
  float blur = 0;
  float spread = 0;
  Rgba colour;
};

// The toolkit style a theme gives: the base (dark or light) values with the
// theme's colours, corner radii and widget states laid over them. Colours
// that do not read are the loud fallback.
struct ThemeVisuals {
  bool dark = true;
  Rgba window_fill;
  Rgba panel_fill;
  Rgba extreme_bg;
  Rgba faint_bg;
  std::optional<Rgba> override_text;
  Rgba hyperlink;
  Rgba selection_bg;
  float selection_stroke_width = 1;
  Rgba selection_stroke;
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  float window_rounding = 6;
  float menu_rounding = 6;
  // Base values the theme keeps.
  float window_stroke_width = 1;
  Rgba window_stroke;
  Rgba code_bg;
  Rgba warn_text;
  Rgba error_text;
  Shadow window_shadow;
  Shadow popup_shadow;
  float text_cursor_width = 2;
  Rgba text_cursor;
  float weak_text_alpha = 0.6f;
  float disabled_alpha = 0.5f;
};

ThemeVisuals theme_visuals(const ThemeSpec& theme);

// The text colour of a style: the override when there is one, else the
// non-interactive foreground.
Rgba visuals_text_colour(const ThemeVisuals& visuals);
// What a selected row, the active tab and selected text sit on: the
// selection fill while the ordinary text reads on it, else that fill eased
// toward the window fill until it does (a navy selection under black text
// becomes a light blue).
Rgba selected_row_fill(const ThemeVisuals& visuals);

// A boundary (a popup's outline, a band of selected text) is seen from 3:1
// against what it stands on.
inline constexpr float kBoundaryContrast = 3.0f;
// Selected text in text boxes and the editor: the selected-row fill moved
// toward the selection stroke until the band stands out from the text box,
// the window and the darkest background by `kBoundaryContrast`, but never
// so far that the text on it falls under `kReadableContrast`. Several
// themes' own selection is all but the colour of their text boxes.
Rgba selected_text_fill(const ThemeVisuals& visuals);
// The outline of windows, popups and tooltips: the window stroke moved away
// from the window fill until it is seen (`kBoundaryContrast`). Popups are
// filled like the panels under them, so this line is their edge.
Rgba window_outline(const ThemeVisuals& visuals);

// Spacing the installed style uses whatever the theme.
inline constexpr float kThemeItemSpacing = 8;
inline constexpr float kThemeButtonPaddingX = 10;
inline constexpr float kThemeButtonPaddingY = 5;
inline constexpr float kThemeWidgetHeight = 28;
// The inner margin of windows, popups and tooltips: the 340-point run
// settings popup holds its 328-point row of tabs inside it.
inline constexpr float kThemeWindowMargin = 6;

}  // namespace mossvane
