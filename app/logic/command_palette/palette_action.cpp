/*
 * Turns a palette action into the text it is listed under. The label, category and shortcut are
 * each picked from the action's kind, and kinds that carry data also use its title, tab, path or
 * category. The functions share no state and need no order of calls. The command filter searches
 * category and label together, so a change of wording here also changes which queries find a
 * command.
 */
#include "command_palette/palette_action.hpp"

namespace mossvane {

namespace {
using Kind = PaletteAction::Kind;
}

// The view refers to string literals, which live as long as the program, so a caller may keep it.
std::string_view palette_view_title(SidebarTab tab) {
  switch (tab) {
    case SidebarTab::Files:
      return "Explorer";
    case SidebarTab::Search:
      return "Search";
    case SidebarTab::SourceControl:
      return "Source Control";
    case SidebarTab::Memory:
      return "Memory";
    case SidebarTab::Artifacts:
      return "Artifacts";
    case SidebarTab::Skills:
      return "Skills";
    case SidebarTab::Agents:
      return "Agents";
    case SidebarTab::Missions:
      return "Missions";
    case SidebarTab::Extensions:
      return "Extensions";
  }
  return "";
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added kind. The empty string at the end is left for a value outside the enum.
std::string palette_action_label(const PaletteAction& a) {
  switch (a.kind) {
    case Kind::OpenFolder:
      return "Open Folder\xE2\x80\xA6";
    case Kind::CloneRepository:
      return "Clone Repository\xE2\x80\xA6";
    case Kind::OpenSettings:
      return "Open Settings";
    case Kind::OpenSettingsPage:
      return "Settings: " + a.title;
    case Kind::OpenAccountManager:
      return "Open Account Manager\xE2\x80\xA6";
    case Kind::ConnectPhone:
      return "Connect a Phone\xE2\x80\xA6";
    case Kind::OpenThemesFolder:
      return "Open Themes Folder";
    case Kind::NewSeason:
      return "New Season";
    case Kind::ToggleAgentPanel:
      return "Agent: Toggle Panel";
    case Kind::OpenRunLog:
      return "Agent: Open Run Log";
    case Kind::GenerateAgentsMd:
      return "Agent: Generate AGENTS.md";
    case Kind::InitializeProject:
      return "Memory: Initialize Project";
    case Kind::ToggleConsole:
      return "Terminal: Toggle Console";
    case Kind::OpenLearningCenter:
      return "Learning: Open Center";
    case Kind::BeginTour:
      return "Tour: " + a.title;
    case Kind::SelectTheme:
      return "Theme: " + a.title;
    case Kind::ShowView:
      // A string literal and a string_view cannot be joined with + directly, hence the explicit
      // std::string.
      return "View: " + std::string(palette_view_title(a.tab));
    case Kind::OpenRecent: {
      // The last path component is the name shown: "/home/me/app" gives "app". "/" and a path
      // ending in a slash have an empty filename, so the whole path is shown instead.
      const std::filesystem::path name = a.path.filename();
      return "Open Recent: " + (name.empty() ? a.path.string() : name.string());
    }
    case Kind::OpenPastConversation:
      return "Open Past Conversation\xE2\x80\xA6";
    case Kind::ProjectsHome:
      return "Projects: Home";
    case Kind::OpenFile:
      return a.path.string();
    case Kind::CheckForUpdates:
      return "Check for Updates\xE2\x80\xA6";
    case Kind::CopyDiagnostics:
      return "Copy Diagnostics";
    case Kind::RevealWorkspace:
      return "Reveal Workspace in File Manager";
    case Kind::ExportData:
      return "Export Data\xE2\x80\xA6";
    case Kind::ImportData:
      return "Import Data\xE2\x80\xA6";
    case Kind::ExtensionCommand:
      return a.title;
  }
  return "";
}

std::string palette_action_category(const PaletteAction& a) {
  switch (a.kind) {
    case Kind::OpenFolder:
    case Kind::CloneRepository:
    case Kind::OpenRecent:
    case Kind::OpenPastConversation:
    case Kind::ProjectsHome:
    case Kind::RevealWorkspace:
      return "File";
    case Kind::OpenSettings:
    case Kind::OpenSettingsPage:
    case Kind::OpenThemesFolder:
    case Kind::SelectTheme:
      return "Preferences";
    case Kind::OpenAccountManager:
      return "Account";
    case Kind::ConnectPhone:
      return "Phone";
    // "New Season" does not hold the word "agent" in its label; this category is what lets that
    // query find it.
    case Kind::NewSeason:
    case Kind::ToggleAgentPanel:
    case Kind::OpenRunLog:
    case Kind::GenerateAgentsMd:
      return "Agent";
    case Kind::InitializeProject:
      return "Memory";
    case Kind::ToggleConsole:
    case Kind::ShowView:
      return "View";
    case Kind::OpenLearningCenter:
    case Kind::BeginTour:
      return "Learning";
    case Kind::OpenFile:
      return "";
    case Kind::CheckForUpdates:
    case Kind::CopyDiagnostics:
    case Kind::ExportData:
    case Kind::ImportData:
      return "Application";
    case Kind::ExtensionCommand:
      // An extension that names no category is still listed under a non-empty one.
      return a.category.empty() ? "Extension" : a.category;
  }
  return "";
}

// Gives display text only and binds no key, so the text has to be kept in step with the real
// binding by hand.
std::optional<std::string> palette_action_shortcut(const PaletteAction& a) {
  if (a.kind == Kind::ToggleConsole) return "Ctrl+`";
  return std::nullopt;
}

}  // namespace mossvane
