// The window-level keyboard shortcuts. The window shell takes these key
// presses before the toolkit sees them (ImGui 1.86 has no key routing, so a
// focused text field would otherwise get them too) and queues them for the
// drawing pass. Escape is never taken here: it belongs to the modals.
//
// Any thread; pure. Never fails.
#pragma once

#include <cstdint>
#include <optional>

namespace mossvane {

// The keys that matter here, by physical position (scancode), so a
// keyboard layout never moves them.
enum class ShortcutKey : std::uint8_t { Other, Grave, T, A, S, P };

struct KeyMods {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

enum class WindowShortcut : std::uint8_t {
  ToggleConsole,    // Ctrl+Backtick, Alt+T
  ToggleAgent,      // Alt+A
  Screenshot,       // Ctrl+Shift+S
  PaletteCommands,  // Ctrl+Shift+P
  PaletteFiles,     // Ctrl+P
};

// The shortcut a key press makes, if any. Modifiers must match exactly
// (Ctrl+Alt+A is not Alt+A), so panels keep their own combinations.
std::optional<WindowShortcut> window_shortcut(ShortcutKey key, KeyMods mods);

}  // namespace mossvane
