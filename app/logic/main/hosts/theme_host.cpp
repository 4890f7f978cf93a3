#include "main/hosts/theme_host.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "base/desktop_open.hpp"
#include "main/hosts/editor_tabs_host.hpp"

namespace mossvane {

ThemeSelection app_theme_selection(App& app) {
  return ThemeSelection{app.theme_registry, app.active_theme, app.frame.theme_notice, app.settings.get()};
}

bool reload_themes_if_changed(App& app) {
  if (!app.themes_changed->exchange(false)) return false;
  const std::vector<std::string> errors = app.logic_hooks.load_theme_registry
                                              ? app.logic_hooks.load_theme_registry(app)
                                              : load_theme_registry(app.theme_registry);
  const std::optional<std::string> notice = themes_reloaded(app_theme_selection(app), errors);
  if (!notice) return true;
  if (app.logic_hooks.add_chat_notice) {
    app.logic_hooks.add_chat_notice(app, *notice);
  } else {
    push_system_note(app.agent_panel, *notice);
  }
  return true;
}

void open_themes_folder(App& app) { open_themes_folder(app, themes_dir()); }

void open_themes_folder(App& app, const std::optional<std::filesystem::path>& dir) {
  if (!dir) {
    push_system_note(app.agent_panel, "Could not resolve the themes directory on this OS.");
    return;
  }
  // Creating the folder waits on the disk like the opener does: both run
  // on the job.
  (void)spawn_app_job(app, [dir = std::move(*dir), opener = app.hub.desktop_opener] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    (void)open_with_desktop_now(dir.string(), opener);
  });
}

void open_theme_in_editor(App& app, const std::filesystem::path& file) {
  bind_editor_tabs(app, app.workspace_view.editor);
  open_file_in_editor(app.workspace_view.editor, file);
  app.main_view = MainView::Editor;
}

}  // namespace mossvane
