/*
 * Turns a slug into the live theme and a matching status line. Selection, reload and creation each
 * store a copy from resolve_theme in `active` and then rewrite the notice. The saved slug stays
 * separate from the active one, so a choice that resolves to a fallback takes effect once a later
 * reload finds its theme.
 */
#include "theme/theme_choice.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace mossvane {

namespace {

std::optional<std::string> colour_notice(const ThemeSpec& theme) {
  if (auto bad = check_theme_colors(theme)) return theme_colour_notice(*bad);
  return std::nullopt;
}

// A missing store and a missing snapshot both give the default slug.
std::string saved_theme_slug(const SettingsStore* store) {
  const auto settings = store ? store->snapshot() : nullptr;
  return settings ? settings->theme : std::string(kDefaultThemeSlug);
}

}  // namespace

// The order matters: seeding needs the folder, loading reads what seeding wrote, and resolving
// searches the loaded list.
std::vector<std::string> start_themes(ThemeRegistry& registry, ThemeSpec& active, Settings& settings) {
  registry.dir = themes_dir();
  if (registry.dir) seed_theme_folder(*registry.dir);
  std::vector<std::string> errors = load_theme_registry(registry);
  active = resolve_theme(registry.themes, settings.theme);
  settings.theme = active.slug;
  return errors;
}

void select_theme(const ThemeSelection& theme, std::string_view slug) {
  if (theme.settings) theme.settings->update([&](Settings& s) { s.theme = std::string(slug); });
  theme.active = resolve_theme(theme.registry.themes, slug);
  theme.notice = colour_notice(theme.active);
}

// Resolves from the saved slug, not from `active`, because the reload may have changed, added or
// dropped that theme.
std::optional<std::string> themes_reloaded(const ThemeSelection& theme,
                                           const std::vector<std::string>& errors) {
  const std::string slug = saved_theme_slug(theme.settings);
  theme.active = resolve_theme(theme.registry.themes, slug);
  if (errors.empty()) {
    theme.notice = colour_notice(theme.active);
    return std::nullopt;
  }
  theme.notice = errors.front();
  return theme_reload_notice(errors.front(), slug);
}

void create_theme_from_current(const ThemeSelection& theme, std::string_view name_text) {
  std::string name(trim_unicode(name_text));
  if (name.empty()) name = "My theme";
  ThemeSpec copy = theme.active;
  if (!theme.registry.dir) {
    theme.notice = "Couldn't create theme: no themes directory";
    return;
  }
  // A blank name gives "my-theme", or "my-theme-2" if that file exists.
  const std::string slug = new_theme_slug(name, *theme.registry.dir);
  copy.slug = slug;
  copy.label = name;
  if (auto written = write_theme_file(copy, *theme.registry.dir / (slug + ".toml")); !written) {
    theme.notice = "Couldn't create theme: " + written.error().text();
    return;
  }
  const std::vector<std::string> errors = load_theme_registry(theme.registry);
  // The reload must come first, or the new slug would resolve to a fallback. Selecting also sets
  // the notice, so the creation text is assigned afterwards.
  select_theme(theme, slug);
  theme.notice =
      errors.empty()
          ? fmt::format(
                "Created \xE2\x80\x9C{}\xE2\x80\x9D. Use \xE2\x80\x9CModify with AI\xE2\x80\x9D to "
                "restyle it.",
                name)
          : errors.front();
}

std::string restyle_prompt(std::string_view label) {
  return fmt::format(
      "Restyle my \"{}\" theme using the theme-designer skill \xE2\x80\x94 edit its theme file and I'll see "
      "each "
      "change live. Here's the look I want: [describe the colors and mood, e.g. \"warm dark theme, soft "
      "amber "
      "accent, easy on the eyes\", then send]",
      label);
}

}  // namespace mossvane
