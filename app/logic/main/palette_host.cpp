#include "main/palette_host.hpp"

#include "command_palette/commands.hpp"
#include "settings/settings_window.hpp"
#include "tour/tour.hpp"
#include "main/agents_md_host.hpp"
#include "main/app.hpp"
#include "main/panel_actions.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

PaletteIndexCopy palette_index_copy(const App& app) {
  const FileIndexState& index = app.workspace_view.file_index;
  PaletteIndexCopy copy;
  copy.entries = index.entries;
  copy.version = index.version;
  copy.busy = index.busy;
  copy.error = index.error;
  // The editor keeps its recent files newest last.
  const auto& recent = app.workspace_view.editor.recent_files;
  copy.recent_files.reserve(recent.size());
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) copy.recent_files.push_back(it->string());
  return copy;
}

void open_palette(App& app, bool files_mode) {
  if (files_mode) {
    toggle_file_finder(app.palette, palette_index_copy(app));
  } else {
    toggle_command_palette(app.palette);
  }
}

std::vector<PaletteAction> build_palette_commands(const App& app) {
  std::vector<PaletteSettingsPage> pages;
  for (const SettingsPageInfo& page : settings_pages())
    pages.push_back({static_cast<std::uint8_t>(page.page), page.title});
  std::vector<PaletteTour> tours;
  for (const GuidedTour& tour : guided_tours()) tours.push_back({tour.id, tour.title});
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  PaletteCommandSources sources;
  sources.pages = pages;
  sources.tours = tours;
  sources.themes = app.theme_registry.themes;
  sources.settings = settings.get();
  sources.extensions = app.extension_list.extensions;
  return build_palette_commands(sources);
}

void run_palette_action(App& app, const PaletteAction& action) {
  switch (action.kind) {
    case PaletteAction::Kind::OpenFile:
      if (is_external_file_type(action.path)) {
        open_with_desktop_app(app, action.path);
      } else {
        if (app.pump_hooks.open_file_in_editor)
          app.pump_hooks.open_file_in_editor(app, SidebarFileOpen{action.path});
        app.main_view = MainView::Editor;
      }
      return;
    case PaletteAction::Kind::GenerateAgentsMd:
      generate_agents_md(app);
      return;
    default:
      // The other commands are carried out where the command list is built.
      return;
  }
}

void install_palette_host(App& app) {
  app.draw_hooks.open_palette = [](App& a, bool files_mode) { open_palette(a, files_mode); };
}

}  // namespace mossvane
