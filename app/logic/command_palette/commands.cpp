/*
 * Builds one flat list of palette actions, group after group, out of constant tables and the spans
 * the caller passes in. Each entry starts as `palette_action(kind)`, and where several share a
 * kind it then gets the fields that tell them apart, such as a page code, a tab, an id or a path.
 * Nothing is sorted or deduplicated, so the order of the loops is the order of the result.
 */
#include "command_palette/commands.hpp"

#include <algorithm>

namespace mossvane {

namespace {

using Kind = PaletteAction::Kind;

// Only kinds that need no further field belong here, since the loop over this table pushes them
// just as `palette_action` returns them. The order here is the listing order.
constexpr Kind kFixedCommands[] = {
    Kind::ProjectsHome,      Kind::OpenFolder,         Kind::CloneRepository,    Kind::OpenPastConversation,
    Kind::OpenSettings,      Kind::OpenAccountManager, Kind::ConnectPhone,       Kind::OpenThemesFolder,
    Kind::NewSeason,         Kind::ToggleAgentPanel,   Kind::OpenRunLog,         Kind::GenerateAgentsMd,
    Kind::InitializeProject, Kind::ToggleConsole,      Kind::OpenLearningCenter, Kind::RevealWorkspace,
    Kind::CheckForUpdates,   Kind::CopyDiagnostics,    Kind::ExportData,         Kind::ImportData,
};

// A tab missing from this table gets no "show view" entry, so a new one has to be added by hand.
constexpr SidebarTab kViewOrder[] = {
    SidebarTab::Files,  SidebarTab::Search,    SidebarTab::SourceControl,
    SidebarTab::Memory, SidebarTab::Artifacts, SidebarTab::Skills,
    SidebarTab::Agents, SidebarTab::Missions,  SidebarTab::Extensions,
};

}  // namespace

std::vector<PaletteAction> build_palette_commands(const PaletteCommandSources& sources) {
  // Static, so the reference below has something to bind to when the sources carry no settings.
  static const Settings kNoSettings;
  const Settings& settings = sources.settings ? *sources.settings : kNoSettings;
  std::vector<PaletteAction> list;
  for (Kind k : kFixedCommands) list.push_back(palette_action(k));
  for (const PaletteSettingsPage& page : sources.pages) {
    PaletteAction a = palette_action(Kind::OpenSettingsPage);
    a.code = page.code;
    a.title = page.title;
    list.push_back(std::move(a));
  }
  for (SidebarTab tab : kViewOrder) {
    PaletteAction a = palette_action(Kind::ShowView);
    a.tab = tab;
    list.push_back(std::move(a));
  }
  for (const PaletteTour& tour : sources.tours) {
    PaletteAction a = palette_action(Kind::BeginTour);
    a.id = tour.id;
    a.title = tour.title;
    list.push_back(std::move(a));
  }
  for (const ThemeSpec& theme : sources.themes) {
    PaletteAction a = palette_action(Kind::SelectTheme);
    a.id = theme.slug;
    a.title = theme.label;
    list.push_back(std::move(a));
  }
  for (const std::filesystem::path& folder : settings.recents) {
    PaletteAction a = palette_action(Kind::OpenRecent);
    a.path = folder;
    list.push_back(std::move(a));
  }
  const std::vector<std::string>& disabled = settings.disabled_extensions;
  for (const LoadedExtension& ext : sources.extensions) {
    if (std::find(disabled.begin(), disabled.end(), ext.manifest.id) != disabled.end()) continue;
    for (const CommandContribution& command : ext.manifest.commands) {
      PaletteAction a = palette_action(Kind::ExtensionCommand);
      a.title = command.title;
      a.category = command.category;
      // This is the extension's id, not the command's: the commands of one extension share it and
      // differ by action, title and category.
      a.id = ext.manifest.id;
      a.extension_action = command.action;
      list.push_back(std::move(a));
    }
  }
  return list;
}

}  // namespace mossvane
