/*
 * Turns built-in themes and theme files into the colours the window is drawn with. The built-ins
 * can be seeded into a folder as files; the registry starts from the same built-ins and lets
 * parsed files replace or join them, and a slug is then resolved to one theme of that list. A
 * `ThemeSpec` holds its colours as text, which is read only when the visuals are made, so a bad
 * colour does not keep a theme from loading. The two key tables drive parsing and writing alike,
 * so both agree on the file's keys.
 */
#include "theme/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <system_error>

// The library is built as a compiled toml++; match its configuration.
#define TOML_HEADER_ONLY 0
#define TOML_SHARED_LIB 1
#include <toml++/toml.h>

#include "base/percent_decode.hpp"
#include "base/toml_text.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "store/fs_atomic.hpp"
#include "store/paths.hpp"
#include "tools/files/file_io.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

// The fourteen colour keys in file order, with their fields.
struct ColourKey {
  // The key as the file spells it, also named in error messages.
  const char* key;
  // The member of `ThemeSpec` the key fills, which lets one loop handle every colour.
  std::string ThemeSpec::*field;
};
constexpr ColourKey kColourKeys[] = {
    {"background", &ThemeSpec::background},
    {"extreme_bg", &ThemeSpec::extreme_bg},
    {"faint_bg", &ThemeSpec::faint_bg},
    {"text", &ThemeSpec::text},
    {"hyperlink", &ThemeSpec::hyperlink},
    {"selection_bg", &ThemeSpec::selection_bg},
    {"selection_stroke", &ThemeSpec::selection_stroke},
    {"accent", &ThemeSpec::accent},
    {"widget_bg", &ThemeSpec::widget_bg},
    {"widget_weak_bg", &ThemeSpec::widget_weak_bg},
    {"widget_stroke", &ThemeSpec::widget_stroke},
    {"widget_text", &ThemeSpec::widget_text},
    {"status_bar", &ThemeSpec::status_bar},
    {"status_bar_text", &ThemeSpec::status_bar_text},
};

struct SwitchKey {
  const char* key;
  bool ThemeSpec::*field;
};
// `make_theme` takes its switches in this order: win95's false, true, false, true, false means
// light, square corners, no scanlines, bevels and no text override.
constexpr SwitchKey kSwitchKeys[] = {
    {"dark", &ThemeSpec::dark},
    {"square_corners", &ThemeSpec::square_corners},
    {"scanlines", &ThemeSpec::scanlines},
    {"bevels", &ThemeSpec::bevels},
    {"override_text", &ThemeSpec::override_text},
};

// Slug, label, five switches, then the fourteen colours in key order.
ThemeSpec make_theme(const char* slug, const char* label, std::array<bool, 5> switches,
                     const std::array<const char*, 14>& colours) {
  ThemeSpec t;
  t.slug = slug;
  t.label = label;
  for (std::size_t i = 0; i < switches.size(); ++i) t.*(kSwitchKeys[i].field) = switches[i];
  // A shorter list would still compile and end in null pointers, which a string cannot be assigned
  // from, so all fourteen colours have to be given.
  for (std::size_t i = 0; i < colours.size(); ++i) t.*(kColourKeys[i].field) = colours[i];
  return t;
}

// The order counts twice: `sort_themes` lists the built-ins by it, and `theme_signals` uses the
// position as an index into `kBySlug`.
constexpr std::string_view kBuiltinSlugs[] = {"hacker", "atelier", "win95", "vim", "cyberpunk"};

// Gives 0 for hacker, 4 for cyberpunk and 5, the length of the list, for a slug that is not built
// in. Callers compare with the length before they index.
std::size_t builtin_rank(std::string_view slug) {
  const auto* it = std::find(std::begin(kBuiltinSlugs), std::end(kBuiltinSlugs), slug);
  return static_cast<std::size_t>(it - std::begin(kBuiltinSlugs));
}

std::string position_of(const toml::source_region& where) {
  return fmt::format("line {}, column {}", where.begin.line, where.begin.column);
}

// Whether the entry's metadata reads (following links): normally, it exists.
bool path_has_metadata(const fs::path& path) {
  // This form reports through the error code instead of throwing. A link whose target is gone
  // counts as absent, because `status` follows links.
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// All five fields have to match, so a hacker file with another label, background, accent or text
// is kept as the user's own.
bool is_outdated_hacker(const ThemeSpec& t) {
  return t.slug == "hacker" && t.label == "80s Hacker" && t.background == "#0a140a" &&
         t.accent == "#00ff41" && t.text == "#00ff41";
}

WidgetVisuals widget_state(Rgba fill, Rgba weak, Rgba stroke, Rgba fg, float rounding, float expansion) {
  WidgetVisuals w;
  w.bg_fill = fill;
  w.weak_bg_fill = weak;
  w.bg_stroke = stroke;
  w.fg_stroke = fg;
  w.rounding = rounding;
  w.expansion = expansion;
  return w;
}

// The toolkit's standard dark and light styles, for the values a theme
// leaves alone.
ThemeVisuals base_visuals(bool dark) {
  ThemeVisuals v;
  v.dark = dark;
  // Shadows are black, so any alpha is already in premultiplied form and needs no conversion.
  const std::uint8_t shadow_alpha = dark ? 96 : 25;
  v.window_stroke = dark ? rgb(60, 60, 60) : rgb(190, 190, 190);
  v.code_bg = dark ? rgb(64, 64, 64) : rgb(230, 230, 230);
  v.warn_text = dark ? rgb(255, 143, 0) : rgb(255, 100, 0);
  v.error_text = rgb(255, 0, 0);
  v.window_shadow = Shadow{10, 20, 15, 0, Rgba{0, 0, 0, shadow_alpha}};
  v.popup_shadow = Shadow{6, 10, 8, 0, Rgba{0, 0, 0, shadow_alpha}};
  v.text_cursor = dark ? rgb(192, 222, 255) : rgb(0, 83, 125);
  return v;
}

}  // namespace

std::vector<ThemeSpec> builtin_themes() {
  return {
      make_theme("hacker", "Mossvane Dark", {true, false, false, false, true},
                 {"#07131d", "#040b12", "#0d2029", "#d7eef0", "#8cc9c7", "#123746", "#8cc9c7", "#6db7b8",
                  "#102631", "#0b1c26", "#2b5360", "#d7eef0", "#0b2832", "#e8fbfb"}),
      make_theme("atelier", "Atelier", {true, false, false, false, true},
                 {"#161412", "#0e0d0c", "#1f1c1a", "#e8e2d6", "#c4a574", "#2a241c", "#d4b483", "#c9a46c",
                  "#221e1b", "#161412", "#3a342c", "#e8e2d6", "#1a1816", "#cfc6b8"}),
      make_theme("win95", "Windows 95", {false, true, false, true, false},
                 {"#c0c0c0", "#ffffff", "#d4d0c8", "#000000", "#000080", "#000080", "#ffffff", "#000080",
                  "#c0c0c0", "#c0c0c0", "#808080", "#000000", "#000080", "#ffffff"}),
      make_theme("vim", "Vim (gruvbox)", {true, false, false, false, true},
                 {"#282828", "#1d2021", "#32302f", "#ebdbb2", "#83a598", "#45403d", "#fe8019", "#fe8019",
                  "#3c3836", "#282828", "#504945", "#ebdbb2", "#458588", "#1d2021"}),
      make_theme("cyberpunk", "Cyberpunk", {true, false, false, false, true},
                 {"#0a0014", "#05000a", "#180028", "#e0d0ff", "#00e5ff", "#3a002a", "#ff00c8", "#ff00c8",
                  "#180028", "#0a0014", "#ff00c8", "#e0d0ff", "#0078d4", "#ffffff"}),
  };
}

// Moves each colour just far enough to be read on `surface`; those that already can be keep their
// values. `stop` is not in the list and passes through unchanged.
SignalColours readable_signals(SignalColours s, Rgba surface) {
  for (Rgba* c : {&s.live, &s.done, &s.error, &s.muted, &s.notice, &s.info, &s.progress, &s.bronze, &s.silver, &s.gold}) {
    *c = readable_on(*c, surface);
  }
  for (Rgba& c : s.tiles) c = readable_on(c, surface);
  return s;
}

// Goes by the slug alone, so a file that replaces a built-in theme keeps that built-in's signal
// colours whatever its own colours are.
SignalColours theme_signals(const ThemeSpec& theme) {
  static constexpr SignalColours kAtelier{
      .live = rgb(214, 168, 72),
      .done = rgb(122, 170, 98),
      .error = rgb(204, 102, 86),
      .muted = rgb(140, 132, 120),
      .notice = rgb(226, 142, 92),
      .stop = rgb(178, 72, 58),
      .info = rgb(130, 190, 196),
      .progress = rgb(150, 172, 210),
      .tiles = {rgb(130, 190, 196), rgb(138, 186, 112), rgb(226, 170, 98), rgb(176, 150, 200)},
      .bronze = rgb(196, 128, 70),
      .silver = rgb(190, 186, 176),
      .gold = rgb(222, 188, 110),
  };
  // Dark enough to read on the light grey face.
  static constexpr SignalColours kWin95{
      .live = rgb(128, 96, 0),
      .done = rgb(0, 128, 0),
      .error = rgb(192, 0, 0),
      .muted = rgb(96, 96, 96),
      .notice = rgb(160, 72, 0),
      .stop = rgb(192, 0, 0),
      .info = rgb(0, 96, 128),
      .progress = rgb(0, 0, 160),
      .tiles = {rgb(0, 96, 128), rgb(0, 128, 64), rgb(160, 96, 0), rgb(96, 0, 160)},
      .bronze = rgb(140, 80, 20),
      .silver = rgb(96, 96, 112),
      .gold = rgb(150, 120, 0),
  };
  // The gruvbox palette.
  static constexpr SignalColours kVim{
      .live = rgb(250, 189, 47),
      .done = rgb(184, 187, 38),
      .error = rgb(251, 73, 52),
      .muted = rgb(146, 131, 116),
      .notice = rgb(254, 128, 25),
      .stop = rgb(204, 36, 29),
      .info = rgb(131, 165, 152),
      .progress = rgb(131, 165, 152),
      .tiles = {rgb(131, 165, 152), rgb(142, 192, 124), rgb(254, 128, 25), rgb(211, 134, 155)},
      .bronze = rgb(214, 93, 14),
      .silver = rgb(168, 153, 132),
      .gold = rgb(215, 153, 33),
  };
  static constexpr SignalColours kCyberpunk{
      .live = rgb(255, 214, 0),
      .done = rgb(0, 255, 159),
      .error = rgb(255, 42, 109),
      .muted = rgb(122, 106, 150),
      .notice = rgb(255, 128, 0),
      .stop = rgb(220, 0, 90),
      .info = rgb(0, 229, 255),
      .progress = rgb(0, 160, 255),
      .tiles = {rgb(0, 229, 255), rgb(0, 255, 159), rgb(255, 170, 0), rgb(190, 80, 255)},
      .bronze = rgb(224, 120, 60),
      .silver = rgb(200, 200, 230),
      .gold = rgb(255, 214, 0),
  };
  // The entries have to follow the order of `kBuiltinSlugs`. A slug added there without an entry
  // here would still compile and leave a null pointer at the end, which the lookup below would
  // dereference.
  static constexpr std::array<const SignalColours*, std::size(kBuiltinSlugs)> kBySlug{
      &kDefaultSignals, &kAtelier, &kWin95, &kVim, &kCyberpunk};
  const std::size_t rank = builtin_rank(theme.slug);
  if (rank < kBySlug.size()) return *kBySlug[rank];
  // Other themes borrow a set made for the same kind of surface: the default one when dark, the
  // Windows 95 one when light.
  return theme.dark ? kDefaultSignals : kWin95;
}

ThemeSpec default_theme_spec() {
  return make_theme("custom", "Custom", {true, false, false, false, true},
                    {"#1e1e1e", "#141414", "#262626", "#d7d7d7", "#5ad1e6", "#2a3a44", "#5ad1e6", "#5ad1e6",
                     "#2a2a2a", "#1e1e1e", "#3a3a3a", "#d7d7d7", "#2a3a44", "#ffffff"});
}

bool is_builtin_theme_slug(std::string_view slug) { return builtin_rank(slug) < std::size(kBuiltinSlugs); }

std::optional<fs::path> themes_dir() {
  auto dir = app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / "themes";
}

// The slug becomes the file name as it is. `load_theme_registry` takes the slug from the file name
// in turn, so a theme loaded from the folder leads back to its own file.
std::optional<fs::path> theme_file_path(const ThemeRegistry& registry, std::string_view slug) {
  if (!registry.dir) return std::nullopt;
  return *registry.dir / (std::string(slug) + ".toml");
}

// Reads a theme file into a spec, or returns the first problem found. Colour values are checked
// only for being strings; whether they are real colours is decided by `parse_theme_color` later.
Result<ThemeSpec> parse_theme_toml(std::string_view text) {
  if (Status shape = check_toml_shape(text); !shape) return unexpected(std::move(shape).error());
  toml::table table;
  // The parser reports errors by throwing, and this turns them into a result with the position in
  // the text.
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return unexpected(fail_text(fmt::format("{} at {}", e.description(), position_of(e.source()))));
  }
  // Starting from the defaults makes every key optional: a file with only `accent` is a dark theme
  // called Custom with that one colour changed. Keys that are not looked up are ignored.
  ThemeSpec theme = default_theme_spec();
  // Returns the error message, or nothing when the key is absent or was read. An absent key leaves
  // `out` at its default.
  auto read_text = [&](const char* key, std::string& out) -> std::optional<std::string> {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (!node->is_string()) {
      return fmt::format("invalid type for `{}`: expected a string at {}", key, position_of(node->source()));
    }
    out = node->as_string()->get();
    return std::nullopt;
  };
  if (auto bad = read_text("slug", theme.slug)) return unexpected(fail_text(*bad));
  if (auto bad = read_text("label", theme.label)) return unexpected(fail_text(*bad));
  for (const SwitchKey& s : kSwitchKeys) {
    const toml::node* node = table.get(s.key);
    if (node == nullptr) continue;
    if (!node->is_boolean()) {
      return unexpected(fail_text(fmt::format("invalid type for `{}`: expected a boolean at {}", s.key,
                                              position_of(node->source()))));
    }
    theme.*(s.field) = node->as_boolean()->get();
  }
  for (const ColourKey& c : kColourKeys) {
    if (auto bad = read_text(c.key, theme.*(c.field))) return unexpected(fail_text(*bad));
  }
  return theme;
}

// Writes every key, defaults included, so the file does not depend on what `default_theme_spec`
// holds when it is read back.
std::string theme_toml(const ThemeSpec& theme) {
  std::string out;
  out += "slug = " + toml_string(theme.slug) + "\n";
  out += "label = " + toml_string(theme.label) + "\n";
  for (const SwitchKey& s : kSwitchKeys) {
    out += fmt::format("{} = {}\n", s.key, theme.*(s.field) ? "true" : "false");
  }
  for (const ColourKey& c : kColourKeys)
    out += fmt::format("{} = {}\n", c.key, toml_string(theme.*(c.field)));
  return out;
}

Status write_theme_file(const ThemeSpec& theme, const fs::path& path) {
  AtomicWriteOptions options;
  options.create_parents = true;
  return write_file_atomic_with(path, theme_toml(theme), options);
}

// Fills in what is missing and leaves existing files alone, except for an outdated hacker theme.
// Failed writes are ignored, because the registry holds the built-ins without any files.
void seed_theme_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const ThemeSpec& theme : builtin_themes()) {
    const fs::path path = folder / (theme.slug + ".toml");
    if (!path_has_metadata(path)) {
      (void)write_theme_file(theme, path);
      continue;
    }
    if (theme.slug != "hacker") continue;
    // A hacker file that cannot be read or parsed is left as it is; `load_theme_registry` reports
    // it if it reads the same folder.
    auto text = read_text_file(path);
    if (!text) continue;
    auto parsed = parse_theme_toml(*text);
    if (parsed && is_outdated_hacker(*parsed)) (void)write_theme_file(theme, path);
  }
}

// Builds the new list on the side and swaps it in at the end. A bad file adds a message and is
// skipped, so a broken `vim.toml` leaves the built-in vim theme in place.
std::vector<std::string> load_theme_registry(ThemeRegistry& registry) {
  std::vector<ThemeSpec> themes = builtin_themes();
  std::vector<std::string> errors;
  if (registry.dir) {
    std::error_code ec;
    // A folder that is missing or cannot be opened sets `ec`, which skips the loop without a
    // message and leaves the built-ins.
    fs::directory_iterator it(*registry.dir, ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path path = it->path();
      // The comparison is exact, so a file ending in `.TOML` is passed over.
      if (path.extension().string() != ".toml") continue;
      const std::string name =
          path.has_filename() ? utf8_sanitize(path.filename().string()) : utf8_sanitize(path.string());
      auto text = read_text_file(path);
      if (!text) {
        errors.push_back(fmt::format("Theme file `{}` could not be read: {}", name, text.error().text()));
        continue;
      }
      auto parsed = parse_theme_toml(*text);
      if (!parsed) {
        errors.push_back(fmt::format("Theme `{}` failed to parse: {}", name, parsed.error().text()));
        continue;
      }
      ThemeSpec theme = std::move(*parsed);
      const std::string stem = path.stem().string();
      // The file name wins over the `slug` key inside, so a copied file becomes a theme of its own
      // even when its text was not changed. A name that is not valid UTF-8 cannot serve, and the
      // key's value is kept.
      if (utf8_is_valid(stem)) theme.slug = stem;
      // Comes after the slug is settled, since a blank label falls back on it.
      if (trim_unicode(theme.label).empty()) theme.label = theme.slug;
      // A match may be a built-in or an earlier file; either is replaced in its place, which keeps
      // slugs unique in the list.
      auto same = std::find_if(themes.begin(), themes.end(),
                               [&](const ThemeSpec& t) { return t.slug == theme.slug; });
      if (same != themes.end()) {
        *same = std::move(theme);
      } else {
        themes.push_back(std::move(theme));
      }
    }
  }
  sort_themes(themes);
  registry.themes = std::move(themes);
  return errors;
}

// Built-ins come first in their fixed order, the rest after them by label without regard to case.
bool theme_order_less(const std::vector<std::string_view>& order, const ThemeSpec& a, const ThemeSpec& b) {
  const auto ia = std::find(order.begin(), order.end(), a.slug);
  const auto ib = std::find(order.begin(), order.end(), b.slug);
  // A slug that is not found yields the end position, which is greater than any found one. So vim
  // (3) sorts after win95 (2) but before every theme that is not in the list.
  if (ia != order.end() || ib != order.end()) return ia < ib;
  return unicode_lower(a.label) < unicode_lower(b.label);
}

void sort_themes(std::vector<ThemeSpec>& themes) {
  const std::vector<std::string_view> order(std::begin(kBuiltinSlugs), std::end(kBuiltinSlugs));
  // A stable sort keeps themes with equal labels in the order they were read.
  std::stable_sort(themes.begin(), themes.end(),
                   [&](const ThemeSpec& a, const ThemeSpec& b) { return theme_order_less(order, a, b); });
}

// Always gives a theme, so a saved slug whose file has gone still resolves to something.
ThemeSpec resolve_theme(const std::vector<ThemeSpec>& themes, std::string_view slug) {
  for (const ThemeSpec& t : themes) {
    if (t.slug == slug) return t;
  }
  // The exact pass has to run over the whole list first, or `Neon` could be answered with an
  // earlier `neon`.
  const std::string lowered = unicode_lower(slug);
  for (const ThemeSpec& t : themes) {
    if (unicode_lower(t.slug) == lowered) return t;
  }
  // In a list sorted by `sort_themes` with the built-ins in it, the first is hacker, the same
  // theme the last line falls back on.
  if (!themes.empty()) return themes.front();
  return builtin_themes().front();
}

// Makes a file name from a typed name, using only a to z, 0 to 9 and single hyphens, and picks one
// that is not in use in `folder`.
std::string new_theme_slug(std::string_view name, const fs::path& folder) {
  std::string base;
  bool pending_separator = false;
  for (const char c : unicode_lower(name)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      // A run of other characters is only noted here, and nothing is noted before the first kept
      // one. The hyphen is added when another kept character follows, so ` My  Theme! ` becomes
      // `my-theme` with none at either end.
      pending_separator = !base.empty();
      continue;
    }
    if (pending_separator) base += '-';
    pending_separator = false;
    base += c;
  }
  // A name with no usable character, such as one written wholly in another script, would otherwise
  // give a bare `.toml`.
  if (base.empty()) base = "my-theme";
  std::string candidate = base;
  // The plain name is tried first, then numbers from 2: with `neon` and `neon-2` taken the answer
  // is `neon-3`.
  for (int n = 2;; ++n) {
    if (!path_has_metadata(folder / (candidate + ".toml"))) return candidate;
    candidate = fmt::format("{}-{}", base, n);
  }
}

// Accepts six hex digits with surrounding space and any number of leading `#`, none included.
// Short forms such as `#fff` are refused.
std::optional<Rgba> parse_theme_color(std::string_view text) {
  std::string_view rest = trim_unicode(text);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  if (rest.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> channels{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit_value(rest[i * 2]);
    const int lo = hex_digit_value(rest[i * 2 + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For `#1e1e1e` each pair is 1 * 16 + 14 = 30.
    channels[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return rgb(channels[0], channels[1], channels[2]);
}

// Reports only the first bad colour in key order, since the notice has room for one.
std::optional<BadThemeColour> check_theme_colors(const ThemeSpec& t) {
  for (const ColourKey& c : kColourKeys) {
    const std::string& value = t.*(c.field);
    if (!parse_theme_color(value)) return BadThemeColour{c.key, value};
  }
  return std::nullopt;
}

std::string theme_colour_notice(const BadThemeColour& bad) {
  return fmt::format("Theme color `{}` = \"{}\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.",
                     bad.key, bad.value);
}

std::string theme_reload_notice(const std::string& error, const std::string& slug) {
  return fmt::format("Theme reload: {}. Active theme remains `{}`.", error, slug);
}

// Starts from the standard style for dark or light and overwrites what the theme sets. Unreadable
// colours come out as the loud fallback, so this cannot fail.
ThemeVisuals theme_visuals(const ThemeSpec& t) {
  ThemeVisuals v = base_visuals(t.dark);
  auto colour = [](const std::string& text) { return hex_or_bad_theme_colour(text); };
  const Rgba background = colour(t.background);
  const Rgba accent = colour(t.accent);
  const Rgba widget_bg = colour(t.widget_bg);
  const Rgba widget_weak_bg = colour(t.widget_weak_bg);
  const Rgba widget_stroke = colour(t.widget_stroke);
  const Rgba widget_text = colour(t.widget_text);
  const float rounding = t.square_corners ? 0.0f : 6.0f;

  v.window_fill = background;
  v.panel_fill = background;
  v.extreme_bg = colour(t.extreme_bg);
  v.faint_bg = colour(t.faint_bg);
  // Left unset otherwise, and then `visuals_text_colour` uses the widgets' text colour: the
  // theme's `text` has no effect on the visuals.
  if (t.override_text) v.override_text = colour(t.text);
  v.hyperlink = colour(t.hyperlink);
  v.selection_bg = colour(t.selection_bg);
  v.selection_stroke_width = 1;
  v.selection_stroke = colour(t.selection_stroke);
  // Three states look the same at rest; only hovering and pressing bring in the accent and grow
  // the widget by 1.
  const WidgetVisuals resting =
      widget_state(widget_bg, widget_weak_bg, widget_stroke, widget_text, rounding, 0);
  v.noninteractive = resting;
  v.inactive = resting;
  v.open = resting;
  // In the default theme a fill of (42, 42, 42) moves 18% toward the accent (90, 209, 230) and
  // becomes (51, 72, 76).
  v.hovered =
      widget_state(mix_rgb_opaque(widget_bg, accent, 0.18f), mix_rgb_opaque(widget_weak_bg, accent, 0.18f),
                   mix_rgb_opaque(widget_stroke, accent, 0.7f), widget_text, rounding, 1);
  // Pressing goes further along the same line, 34%, so it stands out from hovering, and the
  // outline is the accent itself.
  v.active = widget_state(mix_rgb_opaque(widget_bg, accent, 0.34f),
                          mix_rgb_opaque(widget_weak_bg, accent, 0.34f), accent, widget_text, rounding, 1);
  v.window_rounding = rounding;
  v.menu_rounding = rounding;
  return v;
}

Rgba visuals_text_colour(const ThemeVisuals& visuals) {
  return visuals.override_text.value_or(visuals.noninteractive.fg_stroke);
}

// A theme may choose a selection colour that hides its text. The fill then moves toward the
// window's own background until the text can be read on it.
Rgba selected_row_fill(const ThemeVisuals& visuals) {
  return surface_for_text(visuals.selection_bg, visuals_text_colour(visuals), visuals.window_fill);
}

// Looks for a selection fill that stands out from what lies around it while its text stays
// readable. It starts from the row fill and steps toward the selection stroke.
Rgba selected_text_fill(const ThemeVisuals& visuals) {
  const Rgba text = visuals_text_colour(visuals);
  const Rgba start = selected_row_fill(visuals);
  // The lowest of the three contrasts counts, because a selection can lie on a widget, the window
  // or the extreme background and has to show on each.
  const auto seen = [&](Rgba fill) {
    return std::min({contrast_ratio(fill, visuals.inactive.bg_fill), contrast_ratio(fill, visuals.window_fill),
                     contrast_ratio(fill, visuals.extreme_bg)});
  };
  Rgba best = start;
  constexpr int kSteps = 40;
  // Each step is 1/40 of the way, so step 10 is a quarter. The walk ends as soon as the best fill
  // stands out enough, which keeps it near the theme's own colour.
  for (int i = 1; i <= kSteps && seen(best) < kBoundaryContrast; ++i) {
    const Rgba next = mix_rgb_opaque(start, visuals.selection_stroke, static_cast<float>(i) / kSteps);
    // Readable text comes before a visible edge: the walk stops here with the best fill so far,
    // even if that one does not reach `kBoundaryContrast`.
    if (contrast_ratio(text, next) < kReadableContrast) break;
    // Contrast can fall before it rises when the fill passes the brightness of a surface, so a
    // step is kept only if it improves on the best.
    if (seen(next) > seen(best)) best = next;
  }
  return best;
}

// Borrows the text rule for a line, with the boundary ratio in place of the one for small text.
Rgba window_outline(const ThemeVisuals& visuals) {
  return readable_on(visuals.window_stroke, visuals.window_fill, kBoundaryContrast);
}

}  // namespace mossvane
