#include "theme/theme_choice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/desktop_open.hpp"
#include "base/utf8.hpp"
#include "main/app.hpp"
#include "settings/settings_window.hpp"

namespace mossvane {

namespace {

std::optional<std::string> colour_notice(const ThemeSpec& theme) {
  if (auto bad = check_theme_colors(theme)) return theme_colour_notice(*bad);
  return std::nullopt;
}

std::string saved_theme_slug(const App& app) {
  const auto settings = app.settings ? app.settings->snapshot() : nullptr;
  return settings ? settings->theme : std::string(kDefaultThemeSlug);
}

}  // namespace

void start_themes(App& app, Settings& settings) {
  app.theme_registry.dir = themes_dir();
  if (app.theme_registry.dir) seed_theme_folder(*app.theme_registry.dir);
  (void)load_theme_registry(app.theme_registry);
  app.active_theme = resolve_theme(app.theme_registry.themes, settings.theme);
  settings.theme = app.active_theme.slug;
}

void select_theme(App& app, std::string_view slug) {
  if (app.settings) app.settings->update([&](Settings& s) { s.theme = std::string(slug); });
  app.active_theme = resolve_theme(app.theme_registry.themes, slug);
  app.frame.theme_notice = colour_notice(app.active_theme);
}

bool reload_themes_if_changed(App& app) {
  if (!app.themes_changed->exchange(false)) return false;
  const std::vector<std::string> errors = app.logic_hooks.load_theme_registry
                                              ? app.logic_hooks.load_theme_registry(app)
                                              : load_theme_registry(app.theme_registry);
  const std::string slug = saved_theme_slug(app);
  app.active_theme = resolve_theme(app.theme_registry.themes, slug);
  if (errors.empty()) {
    app.frame.theme_notice = colour_notice(app.active_theme);
    return true;
  }
  app.frame.theme_notice = errors.front();
  const std::string notice = theme_reload_notice(errors.front(), slug);
  if (app.logic_hooks.add_chat_notice) {
    app.logic_hooks.add_chat_notice(app, notice);
  } else {
    push_system_note(app.agent_panel, notice);
  }
  return true;
}

void create_theme_from_current(App& app, std::string_view name_text) {
  std::string name(trim_unicode(name_text));
  if (name.empty()) name = "My theme";
  ThemeSpec theme = app.active_theme;
  if (!app.theme_registry.dir) {
    app.frame.theme_notice = "Couldn't create theme: no themes directory";
    return;
  }
  const std::string slug = new_theme_slug(name, *app.theme_registry.dir);
  theme.slug = slug;
  theme.label = name;
  if (auto written = write_theme_file(theme, *app.theme_registry.dir / (slug + ".toml")); !written) {
    app.frame.theme_notice = "Couldn't create theme: " + written.error().text();
    return;
  }
  const std::vector<std::string> errors = load_theme_registry(app.theme_registry);
  select_theme(app, slug);
  app.frame.theme_notice =
      errors.empty()
          ? fmt::format(
                "Created \xE2\x80\x9C{}\xE2\x80\x9D. Use \xE2\x80\x9CModify with AI\xE2\x80\x9D to "
                "restyle it.",
                name)
          : errors.front();
}

void open_themes_folder(App& app) {
  auto dir = themes_dir();
  if (!dir) {
    push_system_note(app.agent_panel, "Could not resolve the themes directory on this OS.");
    return;
  }
  // Creating the folder waits on the disk like the opener does: both run
  // on the job.
  (void)spawn_app_job(app, [dir = std::move(*dir)] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    (void)open_with_desktop_now(dir.string());
  });
}

void open_theme_in_editor(App& app, const std::filesystem::path& file) {
  EditorLayout& editor = app.workspace_view.editor;
  auto tab = std::find_if(editor.tabs.begin(), editor.tabs.end(),
                          [&](const EditorTabRecord& t) { return t.path == file; });
  if (tab == editor.tabs.end()) {
    editor.tabs.push_back(EditorTabRecord{file});
    tab = editor.tabs.end() - 1;
  }
  editor.active = static_cast<std::size_t>(tab - editor.tabs.begin());
  std::erase(editor.recent_files, file);
  editor.recent_files.push_back(file);
  if (editor.recent_files.size() > 100) editor.recent_files.erase(editor.recent_files.begin());
  app.main_view = MainView::Editor;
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
