// Choosing a theme, without the rest of the window: the start-up steps
// (seed the folder, load the registry, resolve the saved choice),
// `select_theme` (the one way to choose a theme), the re-resolution after
// the registry reloaded, and the creation of a new theme from the active
// one. All of them work on a `ThemeSelection`: the registry, the active
// theme and the notice line the host keeps, and the settings store the
// choice is saved in. The drawing pass installs the active theme into the
// toolkit whenever it differs from the one installed.
//
// Interface thread (start-up: the boot thread, before the first frame).
// Failures become notice texts; nothing throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_store.hpp"
#include "theme/theme.hpp"

namespace mossvane {

// What a theme choice reads and writes.
struct ThemeSelection {
  ThemeRegistry& registry;
  ThemeSpec& active;
  // The Theme section's status line: the first bad colour, a file error or
  // what the last creation did.
  std::optional<std::string>& notice;
  // Where the choice is saved; null: it is not saved (the default slug is
  // the saved one).
  SettingsStore* settings = nullptr;
};

// Seeds the themes folder (when there is one), loads `registry` and makes
// the saved choice `active`, correcting `settings.theme` in memory to the
// slug found. Returns the files that could not be loaded, for a notice.
std::vector<std::string> start_themes(ThemeRegistry& registry, ThemeSpec& active, Settings& settings);

// Stores `slug` as the choice (unchanged, saved), makes the theme it
// resolves to active and reports its first bad colour.
void select_theme(const ThemeSelection& theme, std::string_view slug);

// After the registry was reloaded with `errors` (one text per theme file
// that failed): re-resolves the saved choice and reports the first error,
// else the first bad colour. The text for the agent panel's conversation
// when a file failed; none otherwise.
std::optional<std::string> themes_reloaded(const ThemeSelection& theme,
                                           const std::vector<std::string>& errors);

// Writes a copy of the active theme named `name` (blank: "My theme") under
// a fresh slug, reloads the registry and selects it. The notice says what
// happened.
void create_theme_from_current(const ThemeSelection& theme, std::string_view name);

// The prompt "Modify with AI" puts into the composer.
std::string restyle_prompt(std::string_view label);

}  // namespace mossvane
