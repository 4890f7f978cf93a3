// The palette's vocabulary: `PaletteAction`, one command the palette lists
// (or the file finder's "open file"), with the label, category and shortcut
// it is listed under. The palette returns the chosen action; the host
// carries it out.
//
// Any thread; pure values. Never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "extensions/manifest.hpp"
#include "settings/settings.hpp"

namespace mossvane {

struct PaletteAction {
  enum class Kind : std::uint8_t {
    OpenFolder,
    CloneRepository,
    OpenSettings,
    OpenSettingsPage,  // `code`: the settings page, `title`: its title
    OpenAccountManager,
    ConnectPhone,
    OpenThemesFolder,
    NewSeason,
    ToggleAgentPanel,
    OpenRunLog,
    GenerateAgentsMd,
    InitializeProject,
    ToggleConsole,
    OpenLearningCenter,
    BeginTour,    // `id`, `title`
    SelectTheme,  // `id`: the slug, `title`: the label
    ShowView,     // `tab`
    OpenRecent,   // `path`
    OpenPastConversation,
    ProjectsHome,
    OpenFile,  // `path`: absolute
    CheckForUpdates,
    CopyDiagnostics,
    RevealWorkspace,
    ExportData,
    ImportData,
    ExtensionCommand,  // `title`, `category`, `id`: the extension, `extension_action`
  };
  Kind kind = Kind::OpenFolder;
  std::uint8_t code = 0;
  SidebarTab tab = SidebarTab::Files;
  std::string id;
  std::string title;
  std::string category;
  std::optional<ExtAction> extension_action;
  std::filesystem::path path;

  bool operator==(const PaletteAction&) const = default;
};

inline PaletteAction palette_action(PaletteAction::Kind kind) {
  PaletteAction a;
  a.kind = kind;
  return a;
}
inline PaletteAction open_file_action(std::filesystem::path path) {
  PaletteAction a = palette_action(PaletteAction::Kind::OpenFile);
  a.path = std::move(path);
  return a;
}

// The sidebar tab's title ("Explorer", "Search", ... "Extensions").
std::string_view palette_view_title(SidebarTab tab);

std::string palette_action_label(const PaletteAction& action);
// Empty for `OpenFile`.
std::string palette_action_category(const PaletteAction& action);
std::optional<std::string> palette_action_shortcut(const PaletteAction& action);

}  // namespace mossvane
