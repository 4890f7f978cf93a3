// The application's side of themes: the start-up steps (seed the folder,
// load the registry, resolve the saved choice), `select_theme` (the one way
// to choose a theme), the live reload the logic pass runs after the themes
// folder watcher reports, and the creation of a new theme from the active
// one. The drawing pass installs `App::active_theme` into the toolkit
// whenever it differs from the one installed.
//
// Interface thread (start-up: the boot thread, before the first frame).
// Failures become `App::frame.theme_notice` texts; nothing throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "theme/theme.hpp"

namespace mossvane {

struct App;
struct Settings;

// Seeds the themes folder (when there is one), loads the registry (its
// errors dropped) and makes the saved choice active, correcting
// `settings.theme` in memory to the slug found.
void start_themes(App& app, Settings& settings);

// Stores `slug` as the choice (unchanged, saved), makes the theme it
// resolves to active and reports its first bad colour.
void select_theme(App& app, std::string_view slug);

// When the watcher raised the flag: reloads the registry, re-resolves the
// saved choice and reports the first file error (also as a chat notice) or
// the first bad colour. True when it reloaded.
bool reload_themes_if_changed(App& app);

// Writes a copy of the active theme named `name` (blank: "My theme") under
// a fresh slug, reloads the registry and selects it. The notice says what
// happened.
void create_theme_from_current(App& app, std::string_view name);

// Creates the themes folder and opens it with the desktop's file manager;
// without a configuration folder, says so in the agent panel's
// conversation instead.
void open_themes_folder(App& app);

// Opens (or focuses) the theme file's editor tab, notes it among the recent
// files and shows the editor.
void open_theme_in_editor(App& app, const std::filesystem::path& file);

// The prompt "Modify with AI" puts into the composer.
std::string restyle_prompt(std::string_view label);

}  // namespace mossvane
