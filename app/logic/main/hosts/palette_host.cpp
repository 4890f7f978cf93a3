/*
 * Feeds the command palette from the application's state and carries out what is picked in it.
 * `open_palette` toggles either the file finder, handing it a copy of the index state, or the
 * command list. While the palette is open, `run_palette_frame` gathers the commands afresh, shows
 * them and passes a pick to `run_palette_action`, which dispatches on the action's kind and calls
 * another host or sets state that other code reads. The frame reaches the opening through a seam
 * that `install_palette_host` must have filled first.
 */
#include "main/hosts/palette_host.hpp"

#include "agent_panel/conversations.hpp"
#include "agent_panel/upkeep.hpp"
#include "base/perf.hpp"
#include "command_palette/commands.hpp"
#include "main/hosts/account_manager_host.hpp"
#include "main/hosts/agents_md_host.hpp"
#include "main/app.hpp"
#include "main/dialogs/backup_dialogs.hpp"
#include "main/frame/frame_actions.hpp"
#include "main/frame/job_results.hpp"
#include "main/hosts/lend_services.hpp"
#include "main/frame/panel_actions.hpp"
#include "main/workspace/project_list.hpp"
#include "main/hosts/theme_host.hpp"
#include "main/hosts/tour_host.hpp"
#include "main/workspace/workspace_session.hpp"
#include "settings/settings_window.hpp"
#include "theme/theme_choice.hpp"
#include "tour/tour.hpp"
#include "widgets/widget_rules.hpp"

namespace mossvane {

PaletteIndexCopy palette_index_copy(const App& app) {
  const FileIndexState& index = app.workspace_view.file_index;
  PaletteIndexCopy copy;
  copy.entries = index.entries;
  copy.version = index.version;
  copy.busy = index.busy;
  // Busy and error travel with the entries, so the finder can tell an index still running or
  // failed from one that is simply empty.
  copy.error = index.error;
  // The editor keeps its recent files newest last.
  const auto& recent = app.workspace_view.editor.recent_files;
  copy.recent_files.reserve(recent.size());
  // Walked backwards: an editor list of {README.md, app_state.rs} is handed over as {app_state.rs,
  // README.md}.
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) copy.recent_files.push_back(it->string());
  return copy;
}

void open_palette(App& app, bool files_mode) {
  if (files_mode) {
    // The index copy is an argument, so it is made on each toggle in files mode, whichever way the
    // toggle goes.
    toggle_file_finder(app.palette, palette_index_copy(app));
  } else {
    toggle_command_palette(app.palette);
  }
}

// Collects the application's side of the list, then leaves the making of it to the overload that
// takes the sources. The locals are declared before `sources` and last until that overload has
// returned.
std::vector<PaletteAction> build_palette_commands(const App& app) {
  std::vector<PaletteSettingsPage> pages;
  // `run_palette_action` casts an eight-bit code back to `SettingsPage`, so the page values have
  // to fit in eight bits.
  for (const SettingsPageInfo& page : settings_pages())
    pages.push_back({static_cast<std::uint8_t>(page.page), page.title});
  std::vector<PaletteTour> tours;
  for (const GuidedTour& tour : guided_tours()) tours.push_back({tour.id, tour.title});
  // Holding the snapshot here keeps the settings alive while `sources.settings` points into them.
  // Without a settings store that pointer is null.
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  PaletteCommandSources sources;
  sources.pages = pages;
  sources.tours = tours;
  sources.themes = app.theme_registry.themes;
  sources.settings = settings.get();
  sources.extensions = app.extension_list.extensions;
  return build_palette_commands(sources);
}

namespace {

// An installed hook replaces the direct switch; the two never both run for one pick.
void switch_palette_workspace(App& app, const std::filesystem::path& folder) {
  if (app.pump_hooks.switch_workspace) {
    app.pump_hooks.switch_workspace(app, folder);
  } else {
    switch_workspace(app, folder);
  }
}

void request_palette_repaint(App& app) {
  if (app.waker) app.waker->request_repaint();
}

// The sidebar on `tab`, any extension view it showed dropped, the tab kept
// in the settings.
void show_palette_view(App& app, SidebarTab tab) {
  TabStripState& strip = app.frame.strip;
  apply_tab_click(app, select_rail_tab(strip, tab));
  // Set after the click has been applied, so the sidebar ends up visible whatever the click
  // decided.
  strip.sidebar_visible = true;
  // `persist_rail_tab` is given nothing but the app, so the new tab has to be in place there
  // before it runs.
  app.sidebar_tab = strip.tab;
  persist_rail_tab(app);
}

}  // namespace

// The payload read depends on the kind: `code` for a settings page, `id` for a tour or theme,
// `tab` for a view, `path` for a recent folder or a file; an extension command is passed on whole.
// There is no default case, so a kind without a case here does nothing.
void run_palette_action(App& app, const PaletteAction& action) {
  using Kind = PaletteAction::Kind;
  const std::shared_ptr<const Settings> settings = app.settings ? app.settings->snapshot() : nullptr;
  switch (action.kind) {
    case Kind::OpenFolder:
      pick_and_open_project_folder(app);
      return;
    case Kind::CloneRepository:
      open_clone_dialog(app);
      return;
    case Kind::OpenSettings:
      open_settings(app.settings_window);
      return;
    case Kind::OpenSettingsPage:
      open_settings(app.settings_window, static_cast<SettingsPage>(action.code));
      return;
    case Kind::OpenAccountManager:
      open_account_manager(app);
      return;
    case Kind::ConnectPhone:
      app.window_services.phone.connect_phone_open = true;
      return;
    case Kind::OpenThemesFolder:
      open_themes_folder(app);
      return;
    case Kind::NewSeason:
      start_new_conversation(app.agent_panel, app_panel_gui(app));
      return;
    case Kind::ToggleAgentPanel:
      toggle_agent_panel(app);
      return;
    case Kind::OpenRunLog:
      open_agent_log(app.agent_panel, app.workspace_view.workspace_path, app.hub.desktop_opener);
      return;
    case Kind::GenerateAgentsMd:
      generate_agents_md(app);
      return;
    case Kind::InitializeProject:
      // The panel actions after the sidebar carry the request out (the
      // agent column shown, the initialisation started).
      show_palette_view(app, SidebarTab::Memory);
      app.hub.actions.initialize_project = true;
      return;
    case Kind::ToggleConsole:
      // Unlike the Learning Center below, a console that is switched off stays off and the pick
      // has no effect.
      if (settings && settings->console_dockable_enabled && app.draw_hooks.toggle_console_dock)
        app.draw_hooks.toggle_console_dock(app);
      return;
    case Kind::OpenLearningCenter:
      if (!app.settings) return;
      // Asked for by name, the Learning Center is wanted: a tool that is
      // switched off is switched on (and remembered) rather than leaving the
      // command silent, as the status bar's frame chip does for Performance.
      if (!settings || !settings->learning_dockable_enabled) {
        app.settings->update([](Settings& s) { s.learning_dockable_enabled = true; });
        // The call below is a toggle, so a flag left true from before the tool was switched off
        // would make it close. Clearing the flag first makes the toggle open it.
        app.learning_center.open = false;
      }
      toggle_learning_center(app.learning_center);
      request_palette_repaint(app);
      return;
    case Kind::BeginTour:
      start_guided_tour(app, action.id);
      request_palette_repaint(app);
      return;
    case Kind::SelectTheme:
      select_theme(app_theme_selection(app), action.id);
      return;
    case Kind::ShowView:
      show_palette_view(app, action.tab);
      return;
    case Kind::OpenRecent:
      switch_palette_workspace(app, action.path);
      return;
    case Kind::OpenPastConversation:
      // Refreshed before the flag goes up, so the saved conversations are first shown with fresh
      // groups.
      refresh_conversation_groups(app);
      app.session.saved_conversations_open = true;
      return;
    case Kind::ProjectsHome:
      show_palette_view(app, SidebarTab::Files);
      // Set last, so the projects page stands whatever the tab click did to the main view.
      app.main_view = MainView::Projects;
      return;
    case Kind::OpenFile:
      // The file's type decides: a PDF goes to the desktop's application, while a shared library
      // is opened in the editor.
      if (is_external_file_type(action.path)) {
        open_with_desktop_app(app, action.path);
      } else {
        if (app.pump_hooks.open_file_in_editor)
          app.pump_hooks.open_file_in_editor(app, SidebarFileOpen{.path = action.path, .take_keys = true});
        app.main_view = MainView::Editor;
      }
      return;
    case Kind::CheckForUpdates:
      open_settings(app.settings_window, SettingsPage::About);
      // Set here on the interface thread. The job holds its own copies of the sender and the waker
      // and reports through the channel instead of touching `App`.
      app.update_status = UpdateStatus{UpdateState::Checking, {}};
      (void)spawn_app_job(app, [tx = app.update_tx, waker = app.waker] { run_update_check(tx, *waker); });
      return;
    case Kind::CopyDiagnostics:
      copy_diagnostics(lend_panel_jobs<SettingsWindowState>(
          app, [](App& a) -> SettingsWindowState& { return a.settings_window; }));
      return;
    case Kind::RevealWorkspace:
      if (app.workspace_view.workspace_path) open_with_desktop_app(app, *app.workspace_view.workspace_path);
      return;
    case Kind::ExportData:
      // Export and import test the same flag, so neither is begun from the palette while a backup
      // job runs.
      if (!app.session.backup_job_running) list_backup_projects(app);
      return;
    case Kind::ImportData:
      if (!app.session.backup_job_running) run_backup_dialog(app);
      return;
    case Kind::ExtensionCommand:
      // Carried out through the draw seam the extension views install.
      if (app.draw_hooks.run_owned_palette_action) app.draw_hooks.run_owned_palette_action(app, action);
      return;
  }
}

void run_palette_frame(App& app, const ShowPalette& show) {
  if (!app.palette.open) {
    (void)show(app.palette, {});
    return;
  }
  PerfSpan span("main.commands");
  const std::vector<PaletteAction> commands = build_palette_commands(app);
  std::optional<PaletteAction> chosen = show(app.palette, commands);
  // Ended before the pick is carried out, so a slow action is not counted as palette time.
  span.end();
  // `chosen` holds its own action and the view has returned by now, so the action is free to
  // change the palette, the settings or the themes.
  if (chosen) run_palette_action(app, *chosen);
}

void install_palette_host(App& app) {
  // The lambda captures nothing and works on the `App` it is called with, so the hook keeps no
  // reference to `app`.
  app.draw_hooks.open_palette = [](App& a, bool files_mode) { open_palette(a, files_mode); };
}

}  // namespace mossvane
