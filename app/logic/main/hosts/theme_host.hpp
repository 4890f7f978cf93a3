// The window's side of themes: the selection the settings window and the
// start-up choose on (`App::theme_registry`, `App::active_theme` and the
// frame's theme notice), the live reload the logic pass runs after the
// themes folder watcher reports, and the theme actions that reach other
// panels (the agent panel's conversation, the editor).
//
// Interface thread. Failures become `App::frame.theme_notice` texts or
// notes in the agent panel's conversation; nothing throws.
#pragma once

#include <filesystem>

#include "main/app.hpp"
#include "theme/theme_choice.hpp"

namespace mossvane {

// The selection the window's theme choice works on.
ThemeSelection app_theme_selection(App& app);

// When the watcher raised the flag: reloads the registry, re-resolves the
// saved choice and reports the first file error (also as a chat notice) or
// the first bad colour. True when it reloaded.
bool reload_themes_if_changed(App& app);

// Creates the themes folder and opens it with the desktop's file manager;
// without a configuration folder, says so in the agent panel's
// conversation instead.
void open_themes_folder(App& app);
// The same with the themes folder resolved (none: no configuration folder).
void open_themes_folder(App& app, const std::optional<std::filesystem::path>& dir);

// Opens (or focuses) the theme file's editor tab, notes it among the recent
// files and shows the editor.
void open_theme_in_editor(App& app, const std::filesystem::path& file);

}  // namespace mossvane
