// The desktop window: opens the SDL window with its OpenGL context, sets up
// ImGui with the SDL2 and OpenGL3 back ends and the interface fonts, and
// runs the frame loop until the window is closed. The loop sleeps in
// SDL_WaitEventTimeout until input, a wake-up from the `SdlWaker`, or the
// earliest requested repaint deadline; there is no continuous redraw.
//
// Call once, on the process's main thread. Returns the process exit code:
// 0 when the window was closed (or the smoke run finished), 1 when the
// window, the GL context or the smoke screenshot could not be made (the
// reason is printed to standard error with the "[boot] " prefix).
#pragma once

#include <optional>

#include "smoke_shot.hpp"

namespace mossvane {

inline constexpr const char* kWindowTitle = "Mossvane";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 720;
inline constexpr int kWindowMinHeight = 540;

struct WindowOptions {
  // Test seam: draw this many frames, optionally save the last, then exit.
  std::optional<SmokeOptions> smoke;
};

int run_main_window(const WindowOptions& options);

}  // namespace mossvane
