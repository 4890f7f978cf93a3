// The desktop window: opens the SDL window with its OpenGL context, sets up
// ImGui with the SDL2 and OpenGL3 back ends, and runs the frame loop until
// the window is closed. The loop sleeps in SDL_WaitEventTimeout until
// input, a wake-up from the `SdlWaker`, or the earliest requested repaint
// deadline; there is no continuous redraw.
//
// Each frame runs the boot shell's logic step and then its drawing step:
// the splash until the application (built on "mossvane-boot") arrives, then
// the application's logic and drawing passes. ImGui and GL objects are only
// touched here, on the interface thread.
//
// Call once, on the process's main thread. Returns the process exit code:
// 0 when the window was closed (or the smoke run finished), 1 when the
// window, the GL context or the smoke screenshot could not be made (the
// reason is printed to standard error as "Error: " and the description).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "main/frame/logo_mark.hpp"
#include "main/frame/smoke_shot.hpp"
#include "main/start/startup.hpp"

namespace mossvane {

struct WindowOptions {
  WindowPlan plan;
  RgbaPixels icon;                // empty: no icon
  std::vector<std::string> args;  // after the program name, for the build
  // Test seam: draw this many splash frames, optionally save the last, then
  // exit. The application is not built in that mode.
  std::optional<SmokeOptions> smoke;
};

int run_main_window(const WindowOptions& options);

}  // namespace mossvane
