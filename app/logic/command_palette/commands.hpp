// The command list the palette offers: the fixed commands, the settings
// pages, the sidebar views, the guided tours, the themes of the registry,
// the recent folders and the palette commands of the loaded extensions.
// Built anew for every frame the palette is open, from what the host hands
// in (so the list follows a theme file, a setting or an extension the
// moment it changes).
//
// Interface thread; pure over its arguments. Never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "command_palette/palette_action.hpp"
#include "extensions/registry.hpp"
#include "settings/settings.hpp"
#include "theme/theme.hpp"

namespace mossvane {

struct PaletteSettingsPage {
  std::uint8_t code = 0;  // the settings window's page
  std::string title;
};
struct PaletteTour {
  std::string id;
  std::string title;
};

// What the list is made of, each in the order it is listed in: the pages
// and tours as their owners list them, the themes in registry order, the
// extensions in load order. `recents` and `disabled_extensions` come from
// `settings`; a disabled extension contributes nothing.
struct PaletteCommandSources {
  std::span<const PaletteSettingsPage> pages;
  std::span<const PaletteTour> tours;
  std::span<const ThemeSpec> themes;
  const Settings* settings = nullptr;  // none: no recents, nothing disabled
  std::span<const LoadedExtension> extensions;
};

std::vector<PaletteAction> build_palette_commands(const PaletteCommandSources& sources);

}  // namespace mossvane
