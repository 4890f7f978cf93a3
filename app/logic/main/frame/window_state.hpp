// The window's size, position and maximised state kept across restarts in
// "window-state.json" of the configuration folder, when
// MOSSVANE_PERSIST_WINDOW is set.
//
// Main thread (read before the window opens, written after it closes).
// Failures: a missing or bad file reads as none; a failed write is dropped
// (the next start simply opens at the default size).
#pragma once

#include <filesystem>
#include <optional>

namespace mossvane {

inline constexpr const char* kWindowStateFileName = "window-state.json";

struct WindowState {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool maximized = false;

  bool operator==(const WindowState&) const = default;
};

// The file in the configuration folder; none without one.
std::optional<std::filesystem::path> window_state_path();

// None for a missing, unreadable or malformed file, or a size below 1 x 1.
std::optional<WindowState> read_window_state(const std::filesystem::path& file);
void write_window_state(const std::filesystem::path& file, const WindowState& state);

}  // namespace mossvane
