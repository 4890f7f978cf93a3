/*
 * Maps a key press and its modifiers to at most one window shortcut, without keeping state. The
 * modifiers are first reduced to three exact combinations, so Ctrl+Alt+A fits none of them and
 * yields nothing. A held super key rules out a match before the key is looked at.
 */
#include "main/frame/shortcuts.hpp"

namespace mossvane {

std::optional<WindowShortcut> window_shortcut(ShortcutKey key, KeyMods m) {
  if (m.super) return std::nullopt;
  const bool ctrl_only = m.ctrl && !m.shift && !m.alt;
  const bool alt_only = m.alt && !m.ctrl && !m.shift;
  const bool ctrl_shift = m.ctrl && m.shift && !m.alt;
  switch (key) {
    case ShortcutKey::Grave:
      if (ctrl_only) return WindowShortcut::ToggleConsole;
      break;
    case ShortcutKey::T:
      if (alt_only) return WindowShortcut::ToggleConsole;
      break;
    case ShortcutKey::A:
      if (alt_only) return WindowShortcut::ToggleAgent;
      break;
    case ShortcutKey::S:
      if (ctrl_shift) return WindowShortcut::Screenshot;
      break;
    case ShortcutKey::P:
      if (ctrl_shift) return WindowShortcut::PaletteCommands;
      if (ctrl_only) return WindowShortcut::PaletteFiles;
      break;
    case ShortcutKey::Other:
      break;
  }
  return std::nullopt;
}

}  // namespace mossvane
